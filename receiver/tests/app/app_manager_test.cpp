// AppManager with the real engine and the AirPlay stand-in, as the program runs it.
#include "app/app_manager.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>

#include "common/category_logger.h"

namespace {

// Flushes first, so that lines logged just before the call are in the file. A file that cannot be
// opened reads as empty, which fails the checks for expected lines.
QByteArray program_log() {
  ovix_receivers::common::CategoryLogger::flush();
  QFile file(ovix_receivers::common::CategoryLogger::log_directory() +
             QStringLiteral("/ovix_receivers_win.log"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(AppManager, StartsTheProtocolsOnceAndStopsOnce) {
  AppManager manager;
  QSignalSpy inited(&manager, &AppManager::sig_cast_protocol_inited);
  ASSERT_EQ(manager.init(), 0);
  EXPECT_EQ(inited.count(), 1);
  EXPECT_TRUE(program_log().contains("[CastProtocolManager] [info] Initialized"));
  EXPECT_TRUE(program_log().contains("[OvixcastServer] [info] init success"));

  // init() has already started the protocols, so this call still reports success but only logs,
  // and the signal count stays at 1.
  EXPECT_TRUE(manager.slot_init_cast_protocol());
  EXPECT_EQ(inited.count(), 1);
  EXPECT_EQ(program_log().count("[AppManager] [info] Cast protocol is already initialized"), 1);

  manager.show();
  manager.uninit();
  // The second call must leave no trace: both uninit lines are counted below and may appear once.
  manager.uninit();
  EXPECT_EQ(program_log().count("[AppManager] [info] uninit started"), 1);
  EXPECT_EQ(program_log().count("[AppManager] [info] uninit completed"), 1);
  EXPECT_TRUE(program_log().contains("[CastProtocolManager] [info] uninit"));
}

}  // namespace
