#pragma once
// The process-wide state behind the category loggers: the log file, its directory and
// rotation, the threshold and the loggers by name, all under one non-recursive lock.
#include <QFile>
#include <QHash>
#include <QString>
#include <QTextStream>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/log_level.h"

namespace ovix_receivers::common {

class CategoryLogger;

class LogRegistry {
 public:
  static constexpr qint64 kRotateSize = 10 * 1024 * 1024;
  // After a failed rotation of the log file the next attempt waits for this much more text,
  // so the copies are not shifted away one line at a time.
  static constexpr qint64 kRotateRetryStep = 1024 * 1024;
  static constexpr int kCopies = 5;
  static const char* const kFileName;

  // Renames a file; tests replace it to make a rename fail.
  using RenameFunction = std::function<bool(const QString& from, const QString& to)>;

  LogRegistry();
  ~LogRegistry();
  LogRegistry(const LogRegistry&) = delete;
  LogRegistry& operator=(const LogRegistry&) = delete;

  static LogRegistry& instance();

  std::shared_ptr<CategoryLogger> get(const QString& category);
  void initialize(const QString& directory);
  QString log_directory();
  void flush();
  void write(const QString& category, int level, const QString& text);

  void set_rename_function(RenameFunction rename);

  static QString level_name(int level);
  // "yyyy-MM-dd HH:mm:ss.zzz [category] [level] text"
  static QString build_line(const QString& category, int level, const QString& text);

 private:
  void configure(const QString& directory);
  void open_log_file();
  bool rotate_log_files();
  void rotate_and_reopen();
  void note_rotation_failure();
  QString base_path() const;
  void write_to_file(const QString& line);

  std::mutex lock_;
  QHash<QString, std::shared_ptr<CategoryLogger>> loggers_;
  QFile file_;
  QTextStream stream_;
  QString log_directory_;
  int threshold_ = static_cast<int>(LogLevel::Info);
  bool configured_ = false;
  // Size from which the next rotation is tried; raised after a failed rotation.
  qint64 rotate_at_ = kRotateSize;
  RenameFunction rename_;
};

}  // namespace ovix_receivers::common
