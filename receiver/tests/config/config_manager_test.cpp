/*
 * Tests the settings store on real ini files, each test with its own path. A test writes a file or
 * leaves it absent, calls load() to construct the manager, and then checks both the values it
 * returns and what is stored afterwards. The network interfaces come from a function passed to the
 * constructor, so the derived address does not depend on the machine. The static helpers for
 * addresses and the default name are tested directly.
 */
#include "config/config_manager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <map>
#include <optional>

#include "receiver_test_env.h"

using ovix_receivers::config::ConfigManager;
using ovix_receivers::config::NetworkInterfaceEntry;
using ovix_receivers::config::ReceiverSettings;

namespace {

NetworkInterfaceEntry iface(const char* mac, QNetworkInterface::InterfaceType type, bool loopback = false,
                            bool p2p = false) {
  NetworkInterfaceEntry e;
  e.hardware_address = QString::fromLatin1(mac);
  e.type = type;
  e.loopback = loopback;
  e.point_to_point = p2p;
  return e;
}

const auto kEth = QNetworkInterface::Ethernet;
const auto kWifi = QNetworkInterface::Wifi;
// Stands for a type that is neither Ethernet nor Wi-Fi and so comes last in the choice of an
// address.
const auto kOther = QNetworkInterface::Virtual;

class ConfigManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    path_ = receiver_test::temp_path(QStringLiteral("config_%1/config.ini").arg(++counter));
    // Writing the ini file by hand needs the folder, as QFile does not create one.
    QDir().mkpath(QFileInfo(path_).absolutePath());
    // The default device name is taken from USER first, so this fixes it for all tests that do not
    // change it.
    qputenv("USER", "alice");
    // The loopback entry comes first and must be skipped; the address of the second is the one
    // expected in most checks.
    interfaces_ = {iface("00:00:00:00:00:00", kEth, true), iface("aa:bb:cc:dd:ee:01", kEth)};
  }

  void write_ini(const QByteArray& text) {
    QFile file(path_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
  }
  std::unique_ptr<ConfigManager> load() {
    // A copy goes into the function, so a manager does not see later changes to interfaces_.
    const auto list = interfaces_;
    return std::make_unique<ConfigManager>(path_, [list] { return list; });
  }
  // Opens the file with a QSettings of its own and returns no value for a missing key, which tells
  // "never written" from "written as empty text".
  std::optional<QString> stored(const QString& key) {
    QSettings settings(path_, QSettings::IniFormat);
    // Without the codec Qt 5 would not read plain UTF-8 text in an ini file correctly.
    settings.setIniCodec("UTF-8");
    if (!settings.contains(key)) return std::nullopt;
    return settings.value(key).toString();
  }

  QString path_;
  QList<NetworkInterfaceEntry> interfaces_;
};

// Only the address, the id and the name are written on a first load, as they were worked out on
// this machine. Plain defaults stay out of the file, as the missing keys at the end show.
TEST_F(ConfigManagerTest, AbsentFileTakesDefaultsAndWritesTheDerivedValues) {
  auto config = load();
  EXPECT_EQ(config->macAddress(), QStringLiteral("AA:BB:CC:DD:EE:01"));
  EXPECT_EQ(config->deviceId(), QStringLiteral("AABBCCDDEE01"));
  EXPECT_EQ(config->deviceName(), QStringLiteral("alice"));
  EXPECT_TRUE(config->floatingWindowVisible());
  const ReceiverSettings defaults;
  const ReceiverSettings& s = config->receiverSettings();
  EXPECT_FALSE(s.takeover_mode_enabled);
  EXPECT_EQ(s.display_aspect_ratio, 0);
  EXPECT_EQ(s.decoder_mode, 0);
  EXPECT_TRUE(s.watermark_enabled);
  EXPECT_EQ(s.watermark_vertical_spacing, QStringLiteral("72 px"));
  EXPECT_EQ(s.watermark_opacity, QStringLiteral("25%"));
  EXPECT_EQ(s.watermark_text_color, QStringLiteral("#FFFFFF"));
  EXPECT_EQ(stored("mac_address"), QStringLiteral("AA:BB:CC:DD:EE:01"));
  EXPECT_EQ(stored("uuid"), QStringLiteral("AABBCCDDEE01"));
  EXPECT_EQ(stored("device_name"), QStringLiteral("alice"));
  EXPECT_EQ(stored("floating_window_visible"), std::nullopt);
  EXPECT_EQ(stored("receiver_settings/decoder_mode"), std::nullopt);
  EXPECT_EQ(config->configFilePath(), path_);
}

// Two rules run through the table. A stored address counts when it has twelve hex digits, with or
// without separators, and is then kept as written; otherwise one is taken from the interfaces. The
// id is always that address without separators in upper case, so a differing uuid is overwritten.
// Settings are written back only if loading changed them: aspect 5 becomes 1 and is stored, while
// "wide" reads as 0, which is allowed, and stays.
TEST_F(ConfigManagerTest, LoadTable) {
  const struct {
    const char* name;
    QByteArray ini;
    QString mac;
    QString id;
    std::map<QString, std::optional<QString>> after;  // key -> stored text afterwards (nullopt: absent)
  } cases[] = {
      {"stored with dashes and lower case stays",
       "mac_address=aa-bb-cc-dd-ee-0f\nuuid=AABBCCDDEE0F\n",
       QStringLiteral("aa-bb-cc-dd-ee-0f"),
       QStringLiteral("AABBCCDDEE0F"),
       {{"mac_address", QStringLiteral("aa-bb-cc-dd-ee-0f")}}},
      {"twelve zeros pass",
       "mac_address=000000000000\n",
       QStringLiteral("000000000000"),
       QStringLiteral("000000000000"),
       {{"uuid", QStringLiteral("000000000000")}}},
      {"eleven digits are replaced",
       "mac_address=AABBCCDDEE0\n",
       QStringLiteral("AA:BB:CC:DD:EE:01"),
       QStringLiteral("AABBCCDDEE01"),
       {{"mac_address", QStringLiteral("AA:BB:CC:DD:EE:01")}}},
      {"non-hex is replaced",
       "mac_address=GGBBCCDDEE01\n",
       QStringLiteral("AA:BB:CC:DD:EE:01"),
       QStringLiteral("AABBCCDDEE01"),
       {}},
      {"a stale uuid is rewritten",
       "mac_address=AA:BB:CC:DD:EE:02\nuuid=OLD\n",
       QStringLiteral("AA:BB:CC:DD:EE:02"),
       QStringLiteral("AABBCCDDEE02"),
       {{"uuid", QStringLiteral("AABBCCDDEE02")}}},
      {"aspect 5 becomes 1 and is written back",
       "[receiver_settings]\ndisplay_aspect_ratio=5\n",
       QStringLiteral("AA:BB:CC:DD:EE:01"),
       QStringLiteral("AABBCCDDEE01"),
       {{"receiver_settings/display_aspect_ratio", QStringLiteral("1")}}},
      {"non-numeric aspect reads 0 and stays",
       "[receiver_settings]\ndisplay_aspect_ratio=wide\n",
       QStringLiteral("AA:BB:CC:DD:EE:01"),
       QStringLiteral("AABBCCDDEE01"),
       {{"receiver_settings/display_aspect_ratio", QStringLiteral("wide")}}},
      {"decoder -2 becomes 1 and is written back",
       "[receiver_settings]\ndecoder_mode=-2\n",
       QStringLiteral("AA:BB:CC:DD:EE:01"),
       QStringLiteral("AABBCCDDEE01"),
       {{"receiver_settings/decoder_mode", QStringLiteral("1")}}},
      {"blank name is replaced and written",
       "device_name=\"   \"\n",
       QStringLiteral("AA:BB:CC:DD:EE:01"),
       QStringLiteral("AABBCCDDEE01"),
       {{"device_name", QStringLiteral("alice")}}},
      {"floating flag is never written",
       "floating_window_visible=false\n",
       QStringLiteral("AA:BB:CC:DD:EE:01"),
       QStringLiteral("AABBCCDDEE01"),
       {{"floating_window_visible", QStringLiteral("false")}}},
  };
  for (const auto& c : cases) {
    // Truncates the file, so no key of an earlier case is left over.
    write_ini(c.ini);
    auto config = load();
    EXPECT_EQ(config->macAddress(), c.mac) << c.name;
    EXPECT_EQ(config->deviceId(), c.id) << c.name;
    // Lists only the keys that matter for the case; other keys may have been written too.
    for (const auto& [key, value] : c.after)
      EXPECT_EQ(stored(key), value) << c.name << " " << key.toStdString();
  }
}

TEST_F(ConfigManagerTest, StoredValuesAreRead) {
  // Booleans appear both as words and as 0 or 1, and both forms must be understood. The quotes
  // keep the blanks around the name in the file, so the trimming is done by the manager and not by
  // the ini reader.
  write_ini(
      "device_name=\"  Meeting room "
      "\"\nfloating_window_visible=0\n[receiver_settings]\ntakeover_mode_enabled=true\n"
      "decoder_mode=1\ndisplay_aspect_ratio=1\nwatermark_enabled=false\nwatermark_rotation=-45\n"
      "watermark_include_receiver_name=1\nwatermark_custom_text=\xe5\x86\x85\xe9\x83\xa8\nwatermark_text_"
      "color=#FF0000\n");
  auto config = load();
  EXPECT_EQ(config->deviceName(), QStringLiteral("Meeting room"));
  EXPECT_FALSE(config->floatingWindowVisible());
  const ReceiverSettings& s = config->receiverSettings();
  EXPECT_TRUE(s.takeover_mode_enabled);
  EXPECT_TRUE(config->takeoverModeEnabled());
  EXPECT_EQ(s.decoder_mode, 1);
  EXPECT_EQ(config->decoderMode(), 1);
  EXPECT_EQ(s.display_aspect_ratio, 1);
  EXPECT_FALSE(s.watermark_enabled);
  // Kept as text with its sign, like the other watermark measures, and not turned into a number.
  EXPECT_EQ(s.watermark_rotation, QStringLiteral("-45"));
  EXPECT_TRUE(s.watermark_include_receiver_name);
  EXPECT_EQ(s.watermark_custom_text, QString::fromUtf8("\xe5\x86\x85\xe9\x83\xa8"));
  EXPECT_EQ(s.watermark_text_color, QStringLiteral("#FF0000"));
}

// The type decides before the position in the list: in the first case the Ethernet entry wins
// although it stands last. Addresses of all zeros or all F are passed over, even on Ethernet, and
// the result is in upper case with colons whatever the input used. Without a usable entry the
// result is empty. A stored address of zeros is treated differently and accepted, as the load
// table shows.
TEST_F(ConfigManagerTest, MacPriority) {
  const struct {
    const char* name;
    QList<NetworkInterfaceEntry> list;
    QString want;
  } cases[] = {
      {"ethernet first",
       {iface("02:00:00:00:00:0A", kWifi), iface("000000000000", kEth), iface("02:00:00:00:00:0B", kOther),
        iface("02:00:00:00:00:0C", kEth)},
       QStringLiteral("02:00:00:00:00:0C")},
      {"then wi-fi",
       {iface("02-00-00-00-00-0b", kOther), iface("02:00:00:00:00:0a", kWifi)},
       QStringLiteral("02:00:00:00:00:0A")},
      {"then any",
       {iface("ffffffffffff", kEth), iface("02:00:00:00:00:0B", kOther)},
       QStringLiteral("02:00:00:00:00:0B")},
      {"loopback and point-to-point never",
       {iface("02:00:00:00:00:01", kEth, true), iface("02:00:00:00:00:02", kEth, false, true)},
       QString()},
      {"nothing", {}, QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigManager::resolveMacAddress(c.list), c.want) << c.name;
}

TEST_F(ConfigManagerTest, NoUsableInterfaceWritesNoAddress) {
  // Leaves only the loopback entry, so no address can be derived.
  interfaces_ = {iface("00:00:00:00:00:00", kEth, true)};
  auto config = load();
  EXPECT_TRUE(config->macAddress().isEmpty());
  EXPECT_TRUE(config->deviceId().isEmpty());
  // Neither key is written empty, so the next load finds nothing stored and searches the
  // interfaces again.
  EXPECT_EQ(stored("mac_address"), std::nullopt);
  EXPECT_EQ(stored("uuid"), std::nullopt);
}

TEST_F(ConfigManagerTest, NormalizeAndFormat) {
  EXPECT_EQ(ConfigManager::normalizeMacAddress(QStringLiteral("aa:bb-cc:dd:ee:ff")),
            QStringLiteral("AABBCCDDEEFF"));
  // Colons and dashes are the only separators removed; a space makes the address invalid, and so
  // does a thirteenth digit below.
  EXPECT_EQ(ConfigManager::normalizeMacAddress(QStringLiteral("aa bb cc dd ee ff")), QString());
  EXPECT_EQ(ConfigManager::normalizeMacAddress(QStringLiteral("AABBCCDDEEFF0")), QString());
  EXPECT_EQ(ConfigManager::formatMacAddress(QStringLiteral("aabbccddeeff")),
            QStringLiteral("AA:BB:CC:DD:EE:FF"));
  // Text that does not normalize to an address formats as empty and is not passed through.
  EXPECT_EQ(ConfigManager::formatMacAddress(QStringLiteral("x")), QString());
}

TEST_F(ConfigManagerTest, ReceiverSettingsRoundTrip) {
  auto config = load();
  QSignalSpy changed(config.get(), &ConfigManager::receiverSettingsChanged);
  // A copy, so the changes below reach the manager only through setReceiverSettings.
  ReceiverSettings s = config->receiverSettings();
  s.takeover_mode_enabled = true;
  // Both 2s are out of range, but the results differ: the aspect ratio becomes 0 and the decoder
  // mode 1. The two fields are not corrected by the same rule.
  s.display_aspect_ratio = 2;
  s.decoder_mode = 2;
  s.watermark_custom_text = QString::fromUtf8("\xe5\x86\x85\xe9\x83\xa8 only");
  s.watermark_include_custom_text = true;
  s.watermark_opacity = QStringLiteral("40%");
  config->setReceiverSettings(s);
  // One signal for the whole record, however many fields changed.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(config->receiverSettings().display_aspect_ratio, 0);
  EXPECT_EQ(config->receiverSettings().decoder_mode, 1);
  EXPECT_TRUE(config->takeoverModeEnabled());
  EXPECT_EQ(config->decoderMode(), 1);
  // Every key is written, also the unchanged ones.
  EXPECT_EQ(stored("receiver_settings/watermark_text_color"), QStringLiteral("#FFFFFF"));
  EXPECT_EQ(stored("receiver_settings/display_aspect_ratio"), QStringLiteral("0"));

  // An unchanged record still writes and signals.
  config->setReceiverSettings(config->receiverSettings());
  EXPECT_EQ(changed.count(), 2);

  // The first manager is destroyed before the second is built, so the values below come from the
  // settings file and not from its memory.
  config.reset();
  auto reloaded = load();
  const ReceiverSettings& r = reloaded->receiverSettings();
  EXPECT_TRUE(r.takeover_mode_enabled);
  EXPECT_EQ(r.decoder_mode, 1);
  EXPECT_EQ(r.display_aspect_ratio, 0);
  EXPECT_EQ(r.watermark_custom_text, QString::fromUtf8("\xe5\x86\x85\xe9\x83\xa8 only"));
  EXPECT_TRUE(r.watermark_include_custom_text);
  EXPECT_EQ(r.watermark_opacity, QStringLiteral("40%"));
}

TEST_F(ConfigManagerTest, DeviceNameAndFloatingFlagSetters) {
  auto config = load();
  QSignalSpy renamed(config.get(), &ConfigManager::deviceNameChanged);
  config->setDeviceName(QStringLiteral("  Hall  "));
  ASSERT_EQ(renamed.count(), 1);
  // The signal carries the trimmed name, the same text that is stored.
  EXPECT_EQ(renamed.at(0).at(0).toString(), QStringLiteral("Hall"));
  EXPECT_EQ(stored("device_name"), QStringLiteral("Hall"));
  // A blank name is ignored and the current one kept; setting the same name again is no change.
  // Neither may emit the signal.
  config->setDeviceName(QStringLiteral("   "));
  config->setDeviceName(QStringLiteral("Hall"));
  EXPECT_EQ(renamed.count(), 1);
  EXPECT_EQ(config->deviceName(), QStringLiteral("Hall"));

  // The flag is true by default, so this changes nothing and writes no key; only the change to
  // false does.
  config->setFloatingWindowVisible(true);
  EXPECT_EQ(stored("floating_window_visible"), std::nullopt);
  config->setFloatingWindowVisible(false);
  EXPECT_EQ(stored("floating_window_visible"), QStringLiteral("false"));
}

// Walks down the sources one by one: USER, then LOGNAME, then the last part of HOME, then a fixed
// word with four random hex digits. Each step removes the source that the previous one used.
TEST_F(ConfigManagerTest, DefaultDeviceName) {
  const QByteArray home = qgetenv("HOME");
  qunsetenv("USER");
  qputenv("LOGNAME", "bob");
  EXPECT_EQ(ConfigManager::defaultDeviceName(), QStringLiteral("bob"));
  qunsetenv("LOGNAME");
  // The last part of the HOME path that the test environment sets up.
  EXPECT_EQ(ConfigManager::defaultDeviceName(), QStringLiteral("home"));
  // The root folder has no last part, which leaves only the random name.
  qputenv("HOME", "/");
  const QRegularExpression random(QStringLiteral("^OVIXCASTRECEIVER[0-9A-F]{4}$"));
  EXPECT_TRUE(random.match(ConfigManager::defaultDeviceName()).hasMatch())
      << ConfigManager::defaultDeviceName().toStdString();
  // Put back for the tests that follow. Nothing above can leave the test early, as EXPECT does not
  // return.
  qputenv("HOME", home);
  // USER comes first again once it is set, and its blanks are trimmed.
  qputenv("USER", " carol ");
  EXPECT_EQ(ConfigManager::defaultDeviceName(), QStringLiteral("carol"));
}

}  // namespace
