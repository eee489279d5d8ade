/*
 * Tests the category logger and its registry against real log files: thresholds, line format,
 * rotation and the choice of the log folder. Tests set environment variables or prepare files
 * first and then call registry(), which builds the registry on first use, so that order matters.
 * Written lines are read back from disk, and a Qt message handler collects what goes to the debug
 * output. Rotation tests set the file size directly instead of writing megabytes of text.
 */
#include "common/category_logger.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "common/log_registry.h"
#include "receiver_test_env.h"

using ovix_receivers::common::CategoryLogger;
using ovix_receivers::common::LogLevel;
using ovix_receivers::common::LogRegistry;

namespace {

// Debug output of the current test, filled by capture_messages and emptied in SetUp.
QStringList g_debug_lines;

void capture_messages(QtMsgType, const QMessageLogContext&, const QString& message) {
  g_debug_lines << message;
}

QByteArray read_bytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// Bytes that are not valid UTF-8 are replaced in the result, so checks of exact bytes use
// read_bytes.
QString read_all(const QString& path) { return QString::fromUtf8(read_bytes(path)); }

void write_file(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

// Sets the file to exactly this size, creating it if needed but not its folder. Growing fills the
// gap with zero bytes and adds no line break, so the next log line continues after them.
void truncate_to(const QString& path, qint64 size) {
  if (!QFile::exists(path)) write_file(path, QByteArray());
  ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), size), 0);
}

// Each test gets its own registry, log folder and environment.
class CategoryLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    dir_ = receiver_test::temp_path(QStringLiteral("logs_%1").arg(++counter));
    QDir(dir_).removeRecursively();
    // Variables from the shell that runs the tests would otherwise change the thresholds and
    // folders expected here.
    qunsetenv("OVIX_RECEIVERS_LOG_LEVEL");
    qunsetenv("OVIXCAST_LOG_LEVEL");
    qunsetenv("OVIX_RECEIVERS_LOG_DIR");
    g_debug_lines.clear();
    previous_handler_ = qInstallMessageHandler(capture_messages);
  }
  void TearDown() override {
    // Later tests in the process must not write into g_debug_lines, so the former handler comes
    // back.
    qInstallMessageHandler(previous_handler_);
    qunsetenv("OVIX_RECEIVERS_LOG_LEVEL");
    qunsetenv("OVIXCAST_LOG_LEVEL");
    qunsetenv("OVIX_RECEIVERS_LOG_DIR");
  }

  // Created on the first call, not in SetUp, so that a test can set variables, place files or
  // install its own registry_ beforehand.
  LogRegistry& registry() {
    if (!registry_) {
      registry_ = std::make_unique<LogRegistry>();
      registry_->initialize(dir_);
    }
    return *registry_;
  }
  QString log_path() const { return dir_ + QStringLiteral("/ovix_receivers_win.log"); }
  // The rotated copies carry the numbers 1 to 5 after the full file name, with 1 the newest.
  QString copy_path(int n) const { return log_path() + QStringLiteral(".%1").arg(n); }
  QStringList file_lines() const { return read_all(log_path()).split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

  // The levels that reach the file when one line is written at each level 0 to 6.
  std::vector<int> written_levels() {
    auto logger = registry().get(QStringLiteral("levels"));
    for (int level = 0; level <= 6; ++level) logger->write(level, QStringLiteral("level %1").arg(level));
    std::vector<int> levels;
    for (const QString& line : file_lines()) {
      // Six is the length of "level ", so a line ending in "level 3" yields 3. The category
      // "[levels]" does not match, because an s follows instead of a space.
      const int at = line.indexOf(QStringLiteral("level "));
      if (at >= 0) levels.push_back(line.mid(at + 6).toInt());
    }
    return levels;
  }

  QString dir_;
  std::unique_ptr<LogRegistry> registry_;
  QtMessageHandler previous_handler_ = nullptr;
};

// Case and surrounding blanks do not matter. A word that is not a level gives Info, and so do a
// digit and an empty text: "3" is not read as a level number.
TEST(CategoryLoggerParse, LevelWords) {
  const struct {
    const char* text;
    LogLevel level;
  } cases[] = {
      {"trace", LogLevel::Trace},
      {"debug", LogLevel::Debug},
      {"info", LogLevel::Info},
      {"warn", LogLevel::Warn},
      {"  WARNING ", LogLevel::Warn},
      {"error", LogLevel::Error},
      {"Critical", LogLevel::Critical},
      {"off", LogLevel::Off},
      {"verbose", LogLevel::Info},
      {"3", LogLevel::Info},
      {"", LogLevel::Info},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CategoryLogger::parse_level(QString::fromUtf8(c.text)), c.level) << c.text;
}

TEST_F(CategoryLoggerTest, ThresholdFromTheEnvironment) {
  qputenv("OVIX_RECEIVERS_LOG_LEVEL", " WARNING ");
  qputenv("OVIXCAST_LOG_LEVEL", "trace");
  // " WARNING " is read as warn, level 3, and wins over the engine's trace, which would have let
  // levels 0 to 2 through as well.
  EXPECT_EQ(written_levels(), (std::vector<int>{3, 4, 5}));
}

TEST_F(CategoryLoggerTest, EngineVariableWhenTheProgramOneIsAbsent) {
  qputenv("OVIXCAST_LOG_LEVEL", "error");
  EXPECT_EQ(written_levels(), (std::vector<int>{4, 5}));
}

// A variable that is set but empty still counts as present: it gives info, level 2, and the
// engine's "error" is not consulted.
TEST_F(CategoryLoggerTest, EmptyVariableMeansInfoWithoutLookingFurther) {
  qputenv("OVIX_RECEIVERS_LOG_LEVEL", "");
  qputenv("OVIXCAST_LOG_LEVEL", "error");
  EXPECT_EQ(written_levels(), (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(CategoryLoggerTest, TraceThresholdStillNeverWritesLevelSix) {
  qputenv("OVIX_RECEIVERS_LOG_LEVEL", "trace");
  EXPECT_EQ(written_levels(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(CategoryLoggerTest, OffSilencesFileAndDebugOutput) {
  qputenv("OVIX_RECEIVERS_LOG_LEVEL", "off");
  EXPECT_TRUE(written_levels().empty());
  // Checked apart from the file, since a line goes to two places and both must stay silent.
  EXPECT_TRUE(g_debug_lines.isEmpty());
}

TEST_F(CategoryLoggerTest, BelowThresholdReachesNeitherFileNorDebugOutput) {
  qputenv("OVIX_RECEIVERS_LOG_LEVEL", "warn");
  auto logger = registry().get(QStringLiteral("Player"));
  logger->write(LogLevel::Info, QStringLiteral("quiet"));
  EXPECT_TRUE(file_lines().isEmpty());
  EXPECT_TRUE(g_debug_lines.isEmpty());
  logger->write(LogLevel::Error, QStringLiteral("loud"));
  ASSERT_EQ(file_lines().size(), 1);
  ASSERT_EQ(g_debug_lines.size(), 1);
  // Both outputs get the same complete line, with time, category and level.
  EXPECT_EQ(g_debug_lines[0], file_lines()[0]);
}

TEST_F(CategoryLoggerTest, LineFormatAndAppend) {
  // The folder is made by hand here because the old file has to exist before the registry does.
  QDir().mkpath(dir_);
  write_file(log_path(), "earlier line\n");
  auto logger = registry().get(QStringLiteral("  MainWindow "));
  logger->write(LogLevel::Warn, QString::fromUtf8("name \xe6\x8a\x95\xe5\xb1\x8f"));
  // A null category name ends up as "app", as the third line shows.
  registry().get(QString())->write(LogLevel::Critical, QStringLiteral("x"));
  const QStringList lines = file_lines();
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("earlier line"));
  // Date and time with milliseconds, then the trimmed category and the level word. The pattern is
  // anchored at the start only, and the text after "name " is checked separately.
  const QRegularExpression format(QStringLiteral(
      "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[MainWindow\\] \\[warn\\] name "));
  EXPECT_TRUE(format.match(lines[1]).hasMatch()) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].endsWith(QString::fromUtf8("\xe6\x8a\x95\xe5\xb1\x8f")));
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" [app] [critical] x"))) << lines[2].toStdString();
  // Flushed per line: the bytes are on disk before the registry goes.
  EXPECT_TRUE(read_all(log_path()).endsWith(QStringLiteral("x\n")));
}

TEST_F(CategoryLoggerTest, BlankCategoryIsApp) {
  // Compares what get() returns, not the names: equal names after trimming must share one logger.
  EXPECT_EQ(registry().get(QStringLiteral("  ")), registry().get(QStringLiteral("app")));
  EXPECT_EQ(registry().get(QStringLiteral(" a ")), registry().get(QStringLiteral("a")));
  EXPECT_NE(registry().get(QStringLiteral("a")), registry().get(QStringLiteral("b")));
}

// The limit is 10 * 1024 * 1024 = 10485760 bytes, compared with the size before the line is
// written. One byte less still appends; the exact limit rotates first.
TEST_F(CategoryLoggerTest, RotationBoundary) {
  const struct {
    qint64 size;
    bool rotates;
  } cases[] = {{10485759, false}, {10485760, true}};
  for (const auto& c : cases) {
    QDir(dir_).removeRecursively();
    // The folder was just removed, so the next registry() call builds a new registry for this
    // size.
    registry_.reset();
    // Must come before truncate_to, which needs the folder that the registry creates.
    auto logger = registry().get(QStringLiteral("r"));
    truncate_to(log_path(), c.size);
    logger->write(LogLevel::Info, QStringLiteral("next"));
    EXPECT_EQ(QFile::exists(copy_path(1)), c.rotates) << c.size;
    if (c.rotates) {
      // The old file moved as a whole, and the new line went into a fresh file.
      EXPECT_EQ(QFileInfo(copy_path(1)).size(), c.size);
      ASSERT_EQ(file_lines().size(), 1);
      EXPECT_TRUE(file_lines()[0].endsWith(QStringLiteral("next")));
    } else {
      EXPECT_GT(QFileInfo(log_path()).size(), c.size);
    }
  }
}

TEST_F(CategoryLoggerTest, RotationAtStartShiftsEveryCopy) {
  QDir().mkpath(dir_);
  // The file is full before the registry opens it, so the first line already triggers the
  // rotation.
  truncate_to(log_path(), LogRegistry::kRotateSize);
  for (int n = 1; n <= 5; ++n) write_file(copy_path(n), QByteArray("copy ") + QByteArray::number(n));
  registry().get(QStringLiteral("r"))->write(LogLevel::Info, QStringLiteral("fresh"));
  EXPECT_EQ(QFileInfo(copy_path(1)).size(), LogRegistry::kRotateSize);
  // Each copy moves up by one: "copy 1" is now in .2 and "copy 4" in .5, while the former "copy 5"
  // is gone.
  for (int n = 2; n <= 5; ++n) EXPECT_EQ(read_all(copy_path(n)), QStringLiteral("copy %1").arg(n - 1)) << n;
  EXPECT_FALSE(QFile::exists(copy_path(6)));
  ASSERT_EQ(file_lines().size(), 1);
  EXPECT_TRUE(file_lines()[0].endsWith(QStringLiteral("fresh")));
}

TEST_F(CategoryLoggerTest, FailedRenameOfTheLogFileKeepsTheCopies) {
  QDir().mkpath(dir_);
  truncate_to(log_path(), LogRegistry::kRotateSize);
  for (int n = 1; n <= 5; ++n) write_file(copy_path(n), QByteArray("copy ") + QByteArray::number(n));
  // Captured by reference below, so that the test can let the rename succeed later.
  bool base_rename_fails = true;
  registry_ = std::make_unique<LogRegistry>();
  const QString base = log_path();
  registry_->set_rename_function([&](const QString& from, const QString& to) {
    // Only moving the log file itself fails; the renames between numbered copies really happen,
    // which leaves a gap at .1.
    if (from == base && base_rename_fails) return false;
    return QFile::rename(from, to);
  });
  registry_->initialize(dir_);
  auto logger = registry_->get(QStringLiteral("r"));
  // Ten lines on a file over the limit: without a pause between attempts, each line would shift
  // the copies again until none was left.
  for (int i = 0; i < 10; ++i) logger->write(LogLevel::Info, QStringLiteral("line %1").arg(i));

  // One shift at the start, then none while the file grows by less than the retry step.
  for (int n = 2; n <= 5; ++n) EXPECT_EQ(read_all(copy_path(n)), QStringLiteral("copy %1").arg(n - 1)) << n;
  EXPECT_FALSE(QFile::exists(copy_path(1)));
  EXPECT_EQ(read_bytes(log_path()).count("log rotation failed"), 1);
  EXPECT_TRUE(read_bytes(log_path()).endsWith("line 9\n"));

  // A further step of text: one more attempt, which fails again and is logged once more.
  truncate_to(log_path(), QFileInfo(log_path()).size() + LogRegistry::kRotateRetryStep);
  // This line makes the second attempt; the next one is too soon after it and must not make a
  // third.
  logger->write(LogLevel::Info, QStringLiteral("after step"));
  logger->write(LogLevel::Info, QStringLiteral("after step 2"));
  EXPECT_EQ(read_bytes(log_path()).count("log rotation failed"), 2);
  // The second shift moved "copy 3" from .4 to .5, pushing out "copy 4".
  EXPECT_EQ(read_all(copy_path(5)), QStringLiteral("copy 3"));

  // Once the rename works again the next attempt rotates and starts a small file.
  base_rename_fails = false;
  // The file must grow by another step, since a working rename alone does not bring the next
  // attempt forward.
  truncate_to(log_path(), QFileInfo(log_path()).size() + LogRegistry::kRotateRetryStep);
  logger->write(LogLevel::Info, QStringLiteral("rotated"));
  ASSERT_EQ(file_lines().size(), 1);
  // Larger than the limit, because the file kept growing while its rename failed.
  EXPECT_GT(QFileInfo(copy_path(1)).size(), LogRegistry::kRotateSize);
  // The third shift moved "copy 2" from .4 to .5 and filled the gap at .1 with the log file.
  EXPECT_EQ(read_all(copy_path(5)), QStringLiteral("copy 2"));
}

TEST_F(CategoryLoggerTest, GivenDirectoryBeatsTheEnvironment) {
  qputenv("OVIX_RECEIVERS_LOG_DIR", receiver_test::temp_path(QStringLiteral("env_logs")).toUtf8());
  EXPECT_EQ(registry().log_directory(), dir_);
  registry().get(QStringLiteral("x"))->write(LogLevel::Info, QStringLiteral("here"));
  EXPECT_EQ(file_lines().size(), 1);
}

TEST_F(CategoryLoggerTest, DirectoryFallbacks) {
  const QString app_logs = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                               .filePath(QStringLiteral("logs"));
  // A plain file, so no folder can be created below it; this makes a path uncreatable.
  const QString blocker = receiver_test::temp_path(QStringLiteral("a_file"));
  write_file(blocker, "not a folder");
  const QString env_dir = receiver_test::temp_path(QStringLiteral("env_logs"));
  const struct {
    const char* name;
    QString given;
    // No value means that the variable is unset, which is a different case from a blank one.
    std::optional<QString> env;
    QString want;
  } cases[] = {
      {"environment", QStringLiteral("   "), env_dir, env_dir},
      {"blank environment", QString(), QStringLiteral("  "), app_logs},
      {"no environment", QString(), std::nullopt, app_logs},
      {"uncreatable environment", QString(), blocker + QStringLiteral("/sub"), app_logs},
      {"uncreatable given", blocker + QStringLiteral("/sub"), std::nullopt, app_logs},
  };
  for (const auto& c : cases) {
    if (c.env) {
      qputenv("OVIX_RECEIVERS_LOG_DIR", c.env->toUtf8());
    } else {
      qunsetenv("OVIX_RECEIVERS_LOG_DIR");
    }
    // A local registry, since the one of the fixture would be initialized with dir_.
    LogRegistry registry;
    registry.initialize(c.given);
    EXPECT_EQ(registry.log_directory(), c.want) << c.name;
    // Several cases end in the same file, so the name of the case is logged to tell its line from
    // theirs.
    registry.get(QStringLiteral("x"))->write(LogLevel::Info, QString::fromUtf8(c.name));
    EXPECT_TRUE(
        read_all(c.want + QStringLiteral("/ovix_receivers_win.log")).contains(QString::fromUtf8(c.name)))
        << c.name;
  }
}

TEST_F(CategoryLoggerTest, InitializeAfterFirstUseChangesNothing) {
  qputenv("OVIX_RECEIVERS_LOG_DIR", dir_.toUtf8());
  LogRegistry registry;
  // The first get() settles the folder from the environment; the later initialize() cannot move
  // it.
  registry.get(QStringLiteral("x"));
  registry.initialize(receiver_test::temp_path(QStringLiteral("late")));
  EXPECT_EQ(registry.log_directory(), dir_);
}

}  // namespace
