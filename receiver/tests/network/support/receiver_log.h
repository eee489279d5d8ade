#pragma once
// Reads what the program's log file holds, for tests that check logged lines.
#include <QByteArray>
#include <QFile>

#include "common/category_logger.h"

namespace receiver_test {

inline QByteArray program_log() {
  ovix_receivers::common::CategoryLogger::flush();
  QFile file(ovix_receivers::common::CategoryLogger::log_directory() +
             QStringLiteral("/ovix_receivers_win.log"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lines written since `mark` (a size of the log taken earlier).
inline QByteArray program_log_since(int mark) { return program_log().mid(mark); }

}  // namespace receiver_test
