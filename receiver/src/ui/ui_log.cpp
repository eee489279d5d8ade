/*
 * Forwards a line to the category logger, reading the category name as Latin-1.
 */
#include "ui/ui_log.h"

#include "common/category_logger.h"

namespace ReceiverUi {

void ui_log(const char* category, int level, const QString& text) {
    ovix_receivers::common::CategoryLogger::get(QString::fromLatin1(category))->write(level, text);
}

}  // namespace ReceiverUi
