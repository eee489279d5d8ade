/*
 * Checks the renaming of the old per-user data folder on real folders below the AppDataLocation of
 * the test process. The single test runs the migration twice: first with the old folder alone,
 * which is moved with its contents, then with both folders present, where both must stay as they
 * are. The second half builds on the state left by the first.
 */
#include "app/data_folder_migration.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

QString data_parent() {
  QDir dir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  dir.cdUp();
  return dir.absolutePath();
}

// A failed ASSERT here returns from this helper only; the calling test runs on.
void make_folder_with(const QString& folder, const char* file) {
  QDir().mkpath(folder);
  QFile f(folder + QLatin1Char('/') + QLatin1String(file));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(DataFolderMigration, OnlyTheOldFolderIsRenamed) {
  const QString parent = data_parent();
  const QString old_folder = parent + QStringLiteral("/ovix_receivers_win");
  const QString new_folder = parent + QStringLiteral("/OvixReceiver");
  ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), new_folder);

  // A new folder left by an earlier run would block the rename.
  QDir(new_folder).removeRecursively();
  make_folder_with(old_folder + QStringLiteral("/config"), "config.ini");
  ovix_receivers::migrate_data_folder();
  EXPECT_FALSE(QDir(old_folder).exists());
  EXPECT_TRUE(QFile::exists(new_folder + QStringLiteral("/config/config.ini")));

  // Both present: neither moves.
  make_folder_with(old_folder, "old.txt");
  ovix_receivers::migrate_data_folder();
  EXPECT_TRUE(QFile::exists(old_folder + QStringLiteral("/old.txt")));
  EXPECT_TRUE(QFile::exists(new_folder + QStringLiteral("/config/config.ini")));
  EXPECT_FALSE(QFile::exists(new_folder + QStringLiteral("/old.txt")));
}

}  // namespace
