/*
 * Thin global wrapper; the ovix_base:: qualifier keeps it from calling itself.
 */
#include "core/ovixcast2/cast_text_field.h"

#include "shared_base/field_text.h"

void copyFieldText(char* field, size_t size, const std::string& text) {
  ovix_base::copyFieldText(field, size, text);
}
