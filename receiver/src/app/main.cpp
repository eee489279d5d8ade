// Entry of the receiver program.
#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QTranslator>

#include "app/app_manager.h"
#include "app/data_folder_migration.h"
#include "app/quit_signal_handler.h"
#include "app/single_instance_guard.h"
#include "common/category_logger.h"
#include "common/log_helpers.h"
#include "media/ffmpeg_log_router.h"

using ovix_receivers::common::CategoryLogger;
using ovix_receivers::common::LogLevel;

// Sets up in a fixed order: the instance guard, the Qt application and its name, the data folder,
// logging, translations and finally the manager. The guard is the first local, so its lock is
// released last.
int main(int argc, char** argv) {
  // Tested before anything else, so a second copy leaves no trace at all.
  ovix_receivers::SingleInstanceGuard guard;
  if (guard.state() == ovix_receivers::SingleInstanceGuard::State::Failed) return -1;
  if (guard.state() == ovix_receivers::SingleInstanceGuard::State::AnotherInstance) return 0;

  QApplication app(argc, argv);
  // Created after the application, whose event loop its notifier needs, and destroyed before it.
  ovix_receivers::QuitSignalHandler quit_handler;
  // The per-user data locations derive from this name.
  QApplication::setApplicationName(QStringLiteral("OvixReceiver"));
  // Comes before logging starts, since a new folder that already exists would stop the move.
  ovix_receivers::migrate_data_folder();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/ovix_logo.png")));

  CategoryLogger::initialize(QString());
  ovix_receivers::media::FFmpegLogRouter::install();  // FFmpeg's lines go to our log, not stderr
  const auto logger = CategoryLogger::get(QStringLiteral("main"));
  ovix_receivers::common::log_at(logger, LogLevel::Info, "log dir: %s", CategoryLogger::log_directory());

  QTranslator translator;
  // The first of the user's languages with a translation wins; de-DE is looked up as de_DE. If
  // none loads, the source texts stay.
  for (const QString& language : QLocale::system().uiLanguages()) {
    const QString name = QLocale(language).name();
    if (translator.load(QStringLiteral(":/i18n/ovix_receivers_win_") + name)) {
      QApplication::installTranslator(&translator);
      break;
    }
  }

  ovix_receivers::common::log_info(logger, " start");

  AppManager manager;
  if (manager.init() != 0) {
    manager.uninit();
    return -1;
  }
  manager.show();
  const int result = QApplication::exec();
  // Shuts down while the application object still exists, rather than leaving it to the manager's
  // destructor.
  manager.uninit();
  return result;
}
