#pragma once

#include <QString>

namespace ReceiverUi {

// Levels of the program's category logger.
enum UiLogLevel { kUiLogInfo = 2, kUiLogWarn = 3, kUiLogError = 4 };

// Writes one line under a category of the program's log.
void ui_log(const char* category, int level, const QString& text);

}  // namespace ReceiverUi
