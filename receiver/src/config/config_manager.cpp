/*
 * Keeps the receiver's identity and settings in an INI file, with a copy in members. The
 * constructor opens the store and load fills the members, writing back an address, id, name or
 * choice it had to derive or repair. Later changes go through the setters, which update the member
 * first, then the store, then sync, and last emit a signal where there is one. The takeover and
 * decoder modes are also mirrored in members of their own, which must be updated together with
 * settings_.
 */
#include "config/config_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator64>
#include <QStandardPaths>

#include "common/category_logger.h"
#include "common/log_helpers.h"

namespace ovix_receivers::config {

namespace {

using common::CategoryLogger;

// The slash makes QSettings keep these keys in a section of their own, apart from the identity
// keys, which have no prefix.
const QString kGroup = QStringLiteral("receiver_settings/");

common::CategoryLoggerPtr logger() { return CategoryLogger::get(QStringLiteral("ConfigManager")); }

// Reads a 0/1 choice; any other stored number is repaired to its 0/1 value and written back.
int read_choice(QSettings& store, const QString& key, int fallback, bool& repaired) {
  // Text that is not a number reads as 0 and is not repaired. A stored 7 becomes 1 and is saved at
  // once. `repaired` is overwritten by each call, so it tells only about the latest key.
  const int stored = store.value(key, fallback).toInt();
  const int value = stored != 0 ? 1 : 0;
  repaired = stored != 0 && stored != 1;
  if (repaired) {
    store.setValue(key, value);
    store.sync();
  }
  return value;
}

}  // namespace

ConfigManager& ConfigManager::instance() {
  static ConfigManager manager;
  return manager;
}

// An empty path selects the default file and an empty interface source the system's adapters.
// Tests or callers can pass their own list, and interfaces_ is then callable when load needs it.
ConfigManager::ConfigManager(const QString& config_path, InterfaceSource interfaces)
    : QObject(nullptr), interfaces_(interfaces ? std::move(interfaces) : InterfaceSource(&systemInterfaces)) {
  const QString path = config_path.isEmpty() ? defaultConfigFilePath() : config_path;
  QDir().mkpath(QFileInfo(path).absolutePath());
  store_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
  // Set before load reads the first value, so that names and watermark texts outside ASCII are
  // decoded and saved as UTF-8.
  store_->setIniCodec("UTF-8");
  load();
}

ConfigManager::~ConfigManager() = default;

// Runs from the constructor and emits no signals. The order counts: the device id is derived from
// the address settled just before it.
void ConfigManager::load() {
  QSettings& store = *store_;

  mac_address_ = store.value(QStringLiteral("mac_address")).toString().trimmed();
  // A stored address is kept as written if it has 12 hexadecimal digits, with or without
  // separators. Otherwise one is taken from the adapters and saved, so that the identity no longer
  // depends on which adapters are present at the next start. If none is found nothing is saved,
  // and the next start tries again.
  if (normalizeMacAddress(mac_address_).isEmpty()) {
    mac_address_ = resolveMacAddress();
    if (mac_address_.isEmpty()) {
      common::log_error(logger(), "Unable to resolve a MAC address");
    } else {
      store.setValue(QStringLiteral("mac_address"), mac_address_);
      store.sync();
    }
  }

  // "0a-1b-2c-3d-4e-5f" gives the id "0A1B2C3D4E5F". The address is the source and "uuid" only a
  // copy: a different value in the file is overwritten here.
  device_id_ = normalizeMacAddress(mac_address_);
  if (device_id_.isEmpty()) {
    common::log_error(logger(), "Unable to resolve a MAC address for device ID");
  } else if (store.value(QStringLiteral("uuid")).toString() != device_id_) {
    store.setValue(QStringLiteral("uuid"), device_id_);
    store.sync();
  }

  floating_window_visible_ = store.value(QStringLiteral("floating_window_visible"), true).toBool();

  device_name_ = store.value(QStringLiteral("device_name")).toString().trimmed();
  if (device_name_.isEmpty()) {
    device_name_ = defaultDeviceName();
    // Saving the default keeps the name stable, since it may come from the environment or from a
    // random number.
    store.setValue(QStringLiteral("device_name"), device_name_);
    store.sync();
  }

  // A default-constructed struct supplies the value of each missing key, so the defaults are kept
  // in one place. Missing keys are not written here.
  const ReceiverSettings defaults;
  ReceiverSettings& s = settings_;
  bool repaired = false;
  s.takeover_mode_enabled =
      store.value(kGroup + "takeover_mode_enabled", defaults.takeover_mode_enabled).toBool();
  s.display_aspect_ratio =
      read_choice(store, kGroup + "display_aspect_ratio", defaults.display_aspect_ratio, repaired);
  s.decoder_mode = read_choice(store, kGroup + "decoder_mode", defaults.decoder_mode, repaired);
  s.watermark_enabled = store.value(kGroup + "watermark_enabled", defaults.watermark_enabled).toBool();
  // The spacing, rotation, font size and opacity are kept as text; no range is checked here.
  s.watermark_vertical_spacing =
      store.value(kGroup + "watermark_vertical_spacing", defaults.watermark_vertical_spacing).toString();
  s.watermark_horizontal_spacing =
      store.value(kGroup + "watermark_horizontal_spacing", defaults.watermark_horizontal_spacing).toString();
  s.watermark_rotation = store.value(kGroup + "watermark_rotation", defaults.watermark_rotation).toString();
  s.watermark_font_size =
      store.value(kGroup + "watermark_font_size", defaults.watermark_font_size).toString();
  s.watermark_opacity = store.value(kGroup + "watermark_opacity", defaults.watermark_opacity).toString();
  s.watermark_include_cast_time =
      store.value(kGroup + "watermark_include_cast_time", defaults.watermark_include_cast_time).toBool();
  s.watermark_include_sender_name =
      store.value(kGroup + "watermark_include_sender_name", defaults.watermark_include_sender_name).toBool();
  s.watermark_include_receiver_name =
      store.value(kGroup + "watermark_include_receiver_name", defaults.watermark_include_receiver_name)
          .toBool();
  s.watermark_include_custom_text =
      store.value(kGroup + "watermark_include_custom_text", defaults.watermark_include_custom_text).toBool();
  s.watermark_custom_text =
      store.value(kGroup + "watermark_custom_text", defaults.watermark_custom_text).toString();
  s.watermark_text_color =
      store.value(kGroup + "watermark_text_color", defaults.watermark_text_color).toString();

  // Copied only after read_choice, so the mirror holds a 0/1 decoder mode.
  takeover_mode_enabled_.store(s.takeover_mode_enabled);
  decoder_mode_.store(s.decoder_mode);
}

// A blank or unchanged name is ignored, without a write or a signal. Otherwise the signal comes
// last, when the member already holds the new name and it has been handed to the store.
void ConfigManager::setDeviceName(const QString& name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty() || trimmed == device_name_) return;
  device_name_ = trimmed;
  store_->setValue(QStringLiteral("device_name"), device_name_);
  store_->sync();
  emit deviceNameChanged(device_name_);
}

// Writes only on a real change, and emits no signal.
void ConfigManager::setFloatingWindowVisible(bool visible) {
  if (visible == floating_window_visible_) return;
  floating_window_visible_ = visible;
  store_->setValue(QStringLiteral("floating_window_visible"), visible);
  store_->sync();
}

// Replaces the whole set, so a caller changing one value should start from the current settings.
// There is no comparison with the old values: each call writes the file and emits the signal.
void ConfigManager::setReceiverSettings(const ReceiverSettings& settings) {
  settings_ = settings;
  // The two choices are reduced differently: a 2 becomes 0 for the aspect ratio but 1 for the
  // decoder mode.
  settings_.display_aspect_ratio = settings.display_aspect_ratio == 1 ? 1 : 0;
  settings_.decoder_mode = settings.decoder_mode != 0 ? 1 : 0;
  takeover_mode_enabled_.store(settings_.takeover_mode_enabled);
  decoder_mode_.store(settings_.decoder_mode);
  writeReceiverSettings();
  store_->sync();
  emit receiverSettingsChanged();
}

// The keys must match those in load, or a value would fall back to its default at the next start.
// The caller syncs, so the group is saved in one go.
void ConfigManager::writeReceiverSettings() {
  QSettings& store = *store_;
  const ReceiverSettings& s = settings_;
  store.setValue(kGroup + "takeover_mode_enabled", s.takeover_mode_enabled);
  store.setValue(kGroup + "display_aspect_ratio", s.display_aspect_ratio);
  store.setValue(kGroup + "decoder_mode", s.decoder_mode);
  store.setValue(kGroup + "watermark_enabled", s.watermark_enabled);
  store.setValue(kGroup + "watermark_vertical_spacing", s.watermark_vertical_spacing);
  store.setValue(kGroup + "watermark_horizontal_spacing", s.watermark_horizontal_spacing);
  store.setValue(kGroup + "watermark_rotation", s.watermark_rotation);
  store.setValue(kGroup + "watermark_font_size", s.watermark_font_size);
  store.setValue(kGroup + "watermark_opacity", s.watermark_opacity);
  store.setValue(kGroup + "watermark_include_cast_time", s.watermark_include_cast_time);
  store.setValue(kGroup + "watermark_include_sender_name", s.watermark_include_sender_name);
  store.setValue(kGroup + "watermark_include_receiver_name", s.watermark_include_receiver_name);
  store.setValue(kGroup + "watermark_include_custom_text", s.watermark_include_custom_text);
  store.setValue(kGroup + "watermark_custom_text", s.watermark_custom_text);
  store.setValue(kGroup + "watermark_text_color", s.watermark_text_color);
}

// When the default path is returned, its folder is created as a side effect.
QString ConfigManager::configFilePath() const {
  const QString name = store_ ? store_->fileName() : QString();
  return name.isEmpty() ? defaultConfigFilePath() : name;
}

QString ConfigManager::defaultConfigFilePath() {
  QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // Without a data location the folder goes under the home directory.
  if (base.isEmpty()) base = QDir::homePath();
  const QString folder = QDir(base).filePath(QStringLiteral("config"));
  QDir().mkpath(folder);
  return QDir(folder).filePath(QStringLiteral("config.ini"));
}

// Doubles as the validity test: an empty result means no usable address text. Separators are
// removed wherever they stand, but blanks are not, so " 0A1B2C3D4E5F" has 13 characters and is
// rejected.
QString ConfigManager::normalizeMacAddress(const QString& text) {
  QString digits = text;
  digits.remove(QLatin1Char(':')).remove(QLatin1Char('-'));
  digits = digits.toUpper();
  if (digits.size() != 12) return QString();
  for (const QChar c : digits) {
    const bool hex =
        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    if (!hex) return QString();
  }
  return digits;
}

// Gives the one stored form, upper case with colons: "0a1b2c3d4e5f" becomes "0A:1B:2C:3D:4E:5F".
// Invalid text gives an empty string.
QString ConfigManager::formatMacAddress(const QString& text) {
  const QString digits = normalizeMacAddress(text);
  if (digits.isEmpty()) return QString();
  QStringList groups;
  for (int i = 0; i < 12; i += 2) groups << digits.mid(i, 2);
  return groups.join(QLatin1Char(':'));
}

// The address has to tell this device from others, so all zeros and the broadcast address of all
// ones are refused along with loopback and point-to-point links.
bool ConfigManager::isUsableInterface(const NetworkInterfaceEntry& interface) {
  if (interface.loopback || interface.point_to_point) return false;
  const QString digits = normalizeMacAddress(interface.hardware_address);
  return !digits.isEmpty() && digits != QStringLiteral("000000000000") &&
         digits != QStringLiteral("FFFFFFFFFFFF");
}

// Fills only the fields the other overload checks; name and type stay at their defaults.
bool ConfigManager::isUsableInterface(const QNetworkInterface& interface) {
  NetworkInterfaceEntry entry;
  entry.hardware_address = interface.hardwareAddress();
  entry.loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
  entry.point_to_point = interface.flags().testFlag(QNetworkInterface::IsPointToPoint);
  return isUsableInterface(entry);
}

QString ConfigManager::resolveMacAddress() const { return resolveMacAddress(interfaces_()); }

// Each pass goes through the whole list, so type outranks position: with Wi-Fi listed first and
// Ethernet second, the Ethernet address is chosen. Among adapters of one type the first usable one
// wins.
QString ConfigManager::resolveMacAddress(const QList<NetworkInterfaceEntry>& interfaces) {
  const QNetworkInterface::InterfaceType preferred[] = {QNetworkInterface::Ethernet, QNetworkInterface::Wifi};
  for (const auto type : preferred) {
    for (const NetworkInterfaceEntry& entry : interfaces) {
      if (entry.type == type && isUsableInterface(entry)) return formatMacAddress(entry.hardware_address);
    }
  }
  // Reached when no Ethernet or Wi-Fi adapter is usable; accepts the remaining types. An empty
  // result tells load that there is no address.
  for (const NetworkInterfaceEntry& entry : interfaces) {
    if (isUsableInterface(entry)) return formatMacAddress(entry.hardware_address);
  }
  return QString();
}

QList<NetworkInterfaceEntry> ConfigManager::systemInterfaces() {
  QList<NetworkInterfaceEntry> entries;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    NetworkInterfaceEntry entry;
    entry.name = interface.name();
    entry.hardware_address = interface.hardwareAddress();
    entry.type = interface.type();
    // Linux reports wireless adapters as Ethernet; the kernel marks them with a "wireless" entry.
    if (entry.type == QNetworkInterface::Ethernet &&
        QFileInfo::exists(QStringLiteral("/sys/class/net/%1/wireless").arg(entry.name))) {
      // Without this a wireless adapter listed first would be chosen ahead of a wired one in
      // resolveMacAddress.
      entry.type = QNetworkInterface::Wifi;
    }
    entry.loopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
    entry.point_to_point = interface.flags().testFlag(QNetworkInterface::IsPointToPoint);
    entries << entry;
  }
  return entries;
}

// Tries USER, then LOGNAME, then the last part of the home path, so "/home/receiver" gives
// "receiver". The random name at the end ensures that the result is never empty.
QString ConfigManager::defaultDeviceName() {
  QString name = qEnvironmentVariable("USER").trimmed();
  if (name.isEmpty()) name = qEnvironmentVariable("LOGNAME").trimmed();
  if (!name.isEmpty()) return name;
  name = QFileInfo(QDir::homePath()).fileName().trimmed();
  if (!name.isEmpty()) return name;
  const quint32 value = QRandomGenerator64::global()->generate();
  // The upper 16 bits become four hexadecimal digits, zero-padded: 0x00AB1234 gives "00ab".
  // toUpper applies to the whole name, so the result is "OVIXCASTRECEIVER00AB".
  return QStringLiteral("OvixCastReceiver%1").arg(value >> 16, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace ovix_receivers::config
