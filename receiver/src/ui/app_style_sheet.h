#pragma once

namespace ReceiverUi {

// The one application-wide style sheet; MainWindow installs it before any window is shown.
extern const char* const kAppStyleSheet;

}  // namespace ReceiverUi
