#pragma once
// Host records hold NUL-terminated texts in fixed arrays; read up to the NUL, never past the array.
#include <cstddef>
#include <cstring>
#include <string>

#include "shared_base/field_text.h"

namespace ovix_conn {

using ovix_base::fieldText;

// Cuts to N - 1 bytes (never inside a UTF-8 character) and always terminates.
template <size_t N>
void copyToField(char (&field)[N], const std::string& text) {
  ovix_base::copyFieldText(field, text);
}

}  // namespace ovix_conn
