/*
 * Renames the old data folder in place, beside the current application data location. If the new
 * folder exists, both stay as they are.
 */
#include "app/data_folder_migration.h"

#include <QDir>
#include <QStandardPaths>

namespace ovix_receivers {

void migrate_data_folder() {
  const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (location.isEmpty()) return;
  QDir parent(location);
  if (!parent.cdUp()) return;
  const QString old_name = QStringLiteral("ovix_receivers_win");
  const QString new_name = QStringLiteral("OvixReceiver");
  if (parent.exists(old_name) && !parent.exists(new_name)) parent.rename(old_name, new_name);
}

}  // namespace ovix_receivers
