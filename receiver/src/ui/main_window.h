/*
 * Declares the home window together with the address selection it relies on. The selection
 * functions are static and take InterfaceInfo values, so they can be called without a window or
 * real network hardware. Widget pointers start null and are filled while the constructor runs,
 * except settings_page and floating_window, which may stay null for the window's whole life.
 * Slots, timer and settings callback all work on this shared state without locks, so they belong
 * on the GUI thread.
 */
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMainWindow>
#include <QNetworkInterface>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace ReceiverUi {
class FloatingWindow;
class ProtocolButton;
class QrCodeWidget;
class SettingsWindow;
}  // namespace ReceiverUi

// The receiver's home window: device name, the address a sender connects to, the connection QR
// code, the connection methods and the uptime; hosts the settings page and the floating window.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // What address selection needs to know of one network interface.
  struct InterfaceInfo {
    // The two names can differ, and matching looks at both: this is the display name, name is the
    // system's identifier.
    QString human_name;
    QString name;
    QNetworkInterface::InterfaceFlags flags;
    QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
    // Kept in the order the system reports; the first usable IPv4 entry wins.
    QList<QHostAddress> addresses;
  };
  using InterfaceSource = std::function<QList<InterfaceInfo>()>;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Stores the flag in the configuration as well as showing or hiding the card.
  void set_floating_window_enabled(bool visible);

  static QString select_local_ip();
  static QString select_local_ip_from(const QList<InterfaceInfo>& interfaces);
  static QString interface_ipv4_address(const InterfaceInfo& iface);
  static bool is_virtual_interface(const InterfaceInfo& iface);
  static bool is_wireless_interface(const InterfaceInfo& iface);
  static InterfaceInfo describe(const QNetworkInterface& iface);
  static QString format_uptime(qint64 elapsed_ms);
  // Replaces the system's interface list (tests); an empty source restores it.
  static void set_interface_source(InterfaceSource source);

  // Empty when there is no address to connect to.
  QString build_connection_qr_payload();

  ReceiverUi::FloatingWindow* floating_window_for_test() const { return floating_window; }
  ReceiverUi::QrCodeWidget* qr_code_for_test() const { return qr_code; }
  const QSet<uint32_t>& active_players() const { return active_player_ids; }
  void refresh_connection_info();

 signals:
  void sig_all_kickout();

 public slots:
  void slot_player_ui_created(uint32_t playerId);
  void slot_player_ui_destroyed(uint32_t playerId);
  void slot_player_window_brought_to_front();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_ui();
  static QFrame* build_info_item(const QString& caption, QLabel** value_label);
  void toggle_settings_page();
  void show_settings_page();
  void switch_protocol_tab(int id);
  void update_protocol_tab_styles();
  void on_device_name_changed(const QString& name);
  void report_casting();
  QString own_protocol_instruction() const;
  QString airplay_instruction() const;

  // Owned without a Qt parent and deleted in the destructor; null until first enabled, so each use
  // checks it.
  ReceiverUi::FloatingWindow* floating_window = nullptr;
  ReceiverUi::QrCodeWidget* qr_code = nullptr;
  ReceiverUi::SettingsWindow* settings_page = nullptr;
  QStackedWidget* content_stack = nullptr;
  QFrame* receiver_body = nullptr;
  // Ids of players whose UI exists; the card shows casting while this is not empty.
  QSet<uint32_t> active_player_ids;
  QLabel* device_name_label = nullptr;
  QLabel* cast_address_label = nullptr;
  QLabel* method_description_label = nullptr;
  QLabel* info_ip_label = nullptr;
  QLabel* info_uptime_label = nullptr;
  QPushButton* settings_button = nullptr;
  ReceiverUi::ProtocolButton* own_tab = nullptr;
  ReceiverUi::ProtocolButton* airplay_tab = nullptr;
  QTimer* refresh_timer = nullptr;
  QElapsedTimer uptime_clock;
  QString device_name;
  // Address from the latest refresh, or the "not connected" text; empty until the first refresh.
  QString local_ip;
  // Last payload logged, kept to avoid repeating the log line.
  QString last_qr_payload;
  bool own_protocol_selected = true;
};
