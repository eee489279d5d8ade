#pragma once
// The program's one settings object over config.ini: loads and repairs the values at first
// use, writes every change at once and announces name and receiver-settings changes.
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QSettings>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "config/receiver_settings.h"

namespace ovix_receivers::config {

// What address resolution needs of one network interface.
struct NetworkInterfaceEntry {
  QString name;
  QString hardware_address;
  QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
  bool loopback = false;
  bool point_to_point = false;
};

class ConfigManager : public QObject {
  Q_OBJECT

 public:
  using InterfaceSource = std::function<QList<NetworkInterfaceEntry>()>;

  // The process-wide manager, loaded on first call.
  static ConfigManager& instance();

  // A manager over `config_path` (the default file when empty) with `interfaces` as the
  // system's interface list; instance() uses both defaults.
  explicit ConfigManager(const QString& config_path = QString(),
                         InterfaceSource interfaces = InterfaceSource());
  ~ConfigManager() override;

  QString deviceId() const { return device_id_; }
  QString deviceName() const { return device_name_; }
  QString macAddress() const { return mac_address_; }
  bool floatingWindowVisible() const { return floating_window_visible_; }
  // GUI thread only; other threads use the two getters below.
  const ReceiverSettings& receiverSettings() const { return settings_; }
  // Safe from any thread.
  bool takeoverModeEnabled() const { return takeover_mode_enabled_.load(); }
  int decoderMode() const { return decoder_mode_.load(); }

  void setDeviceName(const QString& name);
  void setFloatingWindowVisible(bool visible);
  void setReceiverSettings(const ReceiverSettings& settings);

  QString configFilePath() const;
  static QString defaultConfigFilePath();

  static QString normalizeMacAddress(const QString& text);
  static QString formatMacAddress(const QString& text);
  static bool isUsableInterface(const QNetworkInterface& interface);
  static bool isUsableInterface(const NetworkInterfaceEntry& interface);
  QString resolveMacAddress() const;
  static QString resolveMacAddress(const QList<NetworkInterfaceEntry>& interfaces);
  static QList<NetworkInterfaceEntry> systemInterfaces();
  static QString defaultDeviceName();

 signals:
  void deviceNameChanged(QString deviceName);
  void receiverSettingsChanged();

 private:
  void load();
  void writeReceiverSettings();

  InterfaceSource interfaces_;
  std::unique_ptr<QSettings> store_;
  QString device_id_;
  bool floating_window_visible_ = true;
  QString device_name_;
  QString mac_address_;
  ReceiverSettings settings_;
  std::atomic<bool> takeover_mode_enabled_{false};
  std::atomic<int> decoder_mode_{0};
};

}  // namespace ovix_receivers::config
