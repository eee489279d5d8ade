/*
 * Filters log lines by level, echoes them through qInfo and appends them to one file that is
 * rotated by size. The first call that needs the settings runs configure, which picks threshold
 * and directory and opens the file; a directory passed to initialize after that is ignored. From
 * then on write checks the file size before each line and rotates when rotate_at_ is reached. The
 * private methods take no lock: they count on the caller holding lock_, and calling a locking
 * method from one of them would deadlock.
 */
#include "common/log_registry.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include "common/category_logger.h"

namespace ovix_receivers::common {

namespace {

// Empty when the platform offers no data location; the callers test for that.
QString app_data_logs() {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (data.isEmpty()) return QString();
  return QDir(data).filePath(QStringLiteral("logs"));
}

// Trimming makes " net " and "net" share one logger.
QString category_key(const QString& category) {
  const QString key = category.trimmed();
  return key.isEmpty() ? QStringLiteral("app") : key;
}

}  // namespace

const char* const LogRegistry::kFileName = "ovix_receivers_win.log";

LogRegistry::LogRegistry()
    : rename_([](const QString& from, const QString& to) { return QFile::rename(from, to); }) {}

// The stream is flushed before the file closes, since text still buffered in it would otherwise
// have no open file to go to.
LogRegistry::~LogRegistry() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_.isOpen()) {
    stream_.flush();
    file_.close();
  }
}

// Built on first use; the language makes this initialization thread-safe.
LogRegistry& LogRegistry::instance() {
  static LogRegistry registry;
  return registry;
}

// Repeated requests return the same object. Each logger keeps a plain pointer to this registry, so
// it must not be written to after the registry is gone.
std::shared_ptr<CategoryLogger> LogRegistry::get(const QString& category) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!configured_) configure(QString());
  const QString key = category_key(category);
  auto it = loggers_.find(key);
  if (it != loggers_.end()) return it.value();
  auto logger = std::make_shared<CategoryLogger>(this, key);
  loggers_.insert(key, logger);
  return logger;
}

void LogRegistry::initialize(const QString& directory) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!configured_) configure(directory);
}

QString LogRegistry::log_directory() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!configured_) configure(QString());
  return log_directory_;
}

void LogRegistry::flush() {
  std::lock_guard<std::mutex> guard(lock_);
  if (file_.isOpen()) {
    stream_.flush();
    file_.flush();
  }
}

void LogRegistry::set_rename_function(RenameFunction rename) {
  std::lock_guard<std::mutex> guard(lock_);
  rename_ = std::move(rename);
}

QString LogRegistry::level_name(int level) {
  switch (level) {
    case 0:
      return QStringLiteral("trace");
    case 1:
      return QStringLiteral("debug");
    case 2:
      return QStringLiteral("info");
    case 3:
      return QStringLiteral("warn");
    case 4:
      return QStringLiteral("error");
    case 5:
      return QStringLiteral("critical");
    default:
      return QStringLiteral("off");
  }
}

QString LogRegistry::build_line(const QString& category, int level, const QString& text) {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) +
         QStringLiteral(" [") + category_key(category) + QStringLiteral("] [") + level_name(level) +
         QStringLiteral("] ") + text;
}

// Runs once, with lock_ held. A level variable that is set but blank or unknown still counts: it
// gives Info, and the second variable is not consulted.
void LogRegistry::configure(const QString& directory) {
  if (qEnvironmentVariableIsSet("OVIX_RECEIVERS_LOG_LEVEL")) {
    threshold_ =
        static_cast<int>(CategoryLogger::parse_level(qEnvironmentVariable("OVIX_RECEIVERS_LOG_LEVEL")));
  } else if (qEnvironmentVariableIsSet("OVIXCAST_LOG_LEVEL")) {
    threshold_ = static_cast<int>(CategoryLogger::parse_level(qEnvironmentVariable("OVIXCAST_LOG_LEVEL")));
  } else {
    threshold_ = static_cast<int>(LogLevel::Info);
  }

  // Order of choice: the caller's directory, the environment, the application data folder, then
  // "logs" under the current directory.
  const QString env_dir = qEnvironmentVariable("OVIX_RECEIVERS_LOG_DIR").trimmed();
  if (!directory.trimmed().isEmpty()) {
    log_directory_ = directory;
  } else if (!env_dir.isEmpty()) {
    log_directory_ = env_dir;
  } else if (!app_data_logs().isEmpty()) {
    log_directory_ = app_data_logs();
  } else {
    log_directory_ = QDir::current().filePath(QStringLiteral("logs"));
  }
  QDir().mkpath(log_directory_);

  // Rotation comes before opening, while the file is still closed. A missing file has size 0 and
  // is not rotated. A failure is reported only after opening, so that the message can reach the
  // file.
  const bool rotation_failed = QFileInfo(base_path()).size() >= kRotateSize && !rotate_log_files();
  open_log_file();
  if (rotation_failed) note_rotation_failure();
  // Set even when no file could be opened, so configuration is not repeated for every line.
  configured_ = true;
}

QString LogRegistry::base_path() const {
  return QDir(log_directory_).filePath(QString::fromLatin1(kFileName));
}

// If the chosen directory can't be written, the application data folder replaces it in
// log_directory_ too, so base_path and log_directory follow the file. If that fails as well, file_
// stays closed and write_to_file does nothing.
void LogRegistry::open_log_file() {
  file_.setFileName(base_path());
  if (file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    stream_.setDevice(&file_);
    stream_.setCodec("UTF-8");
    return;
  }
  const QString fallback = app_data_logs();
  if (fallback.isEmpty()) return;
  log_directory_ = fallback;
  QDir().mkpath(log_directory_);
  file_.setFileName(base_path());
  if (file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    stream_.setDevice(&file_);
    stream_.setCodec("UTF-8");
  }
}

// Works from the oldest copy down: .5 is deleted, .4 becomes .5, and so on to .1 becoming .2,
// which frees .1 for the current file. The order matters because QFile::rename refuses an existing
// target. Only the last rename decides the result.
bool LogRegistry::rotate_log_files() {
  const QString base = base_path();
  const auto copy = [&base](int n) { return QStringLiteral("%1.%2").arg(base).arg(n); };
  QFile::remove(copy(kCopies));
  for (int n = kCopies - 1; n >= 1; --n) {
    if (QFileInfo::exists(copy(n))) rename_(copy(n), copy(n + 1));
  }
  return rename_(base, QStringLiteral("%1.1").arg(base));
}

// The file is closed first because Windows may refuse to rename an open one. It is reopened
// whether or not the rename worked, so logging goes on.
void LogRegistry::rotate_and_reopen() {
  if (file_.isOpen()) {
    stream_.flush();
    file_.flush();
    file_.close();
  }
  const bool rotated = rotate_log_files();
  open_log_file();
  if (rotated) {
    // Drops a limit raised by an earlier failure.
    rotate_at_ = kRotateSize;
    return;
  }
  note_rotation_failure();
}

void LogRegistry::note_rotation_failure() {
  // The file stays in use; say so once, and wait for more text before shifting the copies again.
  const qint64 size = file_.isOpen() ? file_.size() : QFileInfo(base_path()).size();
  // For example, a file of 10485760 bytes is next tried at 11534336.
  rotate_at_ = size + kRotateRetryStep;
  const QString line =
      build_line(QStringLiteral("CategoryLogger"), static_cast<int>(LogLevel::Error),
                 QStringLiteral("log rotation failed: cannot rename %1, next attempt at %2 bytes")
                     .arg(base_path())
                     .arg(rotate_at_));
  qInfo().noquote() << line;
  // Written directly, because write would lock again and could start another rotation.
  write_to_file(line);
}

// Both flushes are needed: the first moves text from the stream to the file object, the second
// from there to the system. This also keeps file_.size() current for the rotation check.
void LogRegistry::write_to_file(const QString& line) {
  if (!file_.isOpen()) return;
  stream_ << line << '\n';
  stream_.flush();
  file_.flush();
}

void LogRegistry::write(const QString& category, int level, const QString& text) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!configured_) configure(QString());
  const int off = static_cast<int>(LogLevel::Off);
  // With the threshold at Warn (3), level 2 is dropped and 3 is written.
  if (threshold_ == off || level >= off || level < threshold_) return;

  const QString line = build_line(category, level, text);
  qInfo().noquote() << line;

  if (!log_directory_.isEmpty()) {
    // The new line is not counted, so the file can pass the limit by one line.
    const qint64 size = file_.isOpen() ? file_.size() : QFileInfo(base_path()).size();
    if (size >= rotate_at_) rotate_and_reopen();
  }
  write_to_file(line);
}

}  // namespace ovix_receivers::common
