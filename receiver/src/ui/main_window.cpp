/*
 * Builds the receiver's home window and keeps its address, QR code and uptime current. The
 * constructor creates the widget tree, then a one-second timer runs refresh_connection_info, which
 * picks an address anew from the network interfaces and pushes it to the labels, the floating card
 * and the QR code. Address selection is static and works on plain InterfaceInfo copies, so it runs
 * the same on a replaced interface list as on the system's. The player slots keep a set of ids
 * from which the card's casting state is derived. The floating card is a separate top-level
 * window, created on demand and deleted by this class.
 */
#include "ui/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <mutex>

#include "common/log_helpers.h"
#include "config/config_manager.h"
#include "ui/app_style_sheet.h"
#include "ui/components/draggable_title_bar.h"
#include "ui/components/panel_frames.h"
#include "ui/components/protocol_button.h"
#include "ui/components/qr_code_widget.h"
#include "ui/components/window_components.h"
#include "ui/components/window_control_button.h"
#include "ui/floating_window.h"
#include "ui/settings/settings_window.h"

namespace {

using ovix_receivers::config::ConfigManager;

constexpr const char* kCategory = "MainWindow";
// Both the text shown to the user and the sentinel for "no address": selection returns it instead
// of an empty string, and build_connection_qr_payload compares against it. Both uses must keep
// sharing this one constant.
const QString kNotConnected = QStringLiteral("未连接");

// One source for the whole process, handed out by reference so that the setter can assign through
// it. It starts as an empty function, which select_local_ip takes to mean the system's list.
// Access is not locked.
MainWindow::InterfaceSource& interface_source() {
  static MainWindow::InterfaceSource source;
  return source;
}

// Takes a fresh snapshot on each call, so a cable pulled or a network joined shows up at the next
// refresh.
QList<MainWindow::InterfaceInfo> system_interfaces() {
  QList<MainWindow::InterfaceInfo> result;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    result.append(MainWindow::describe(iface));
  }
  return result;
}

// Joins both names into one lower-case string, so that a lower-case keyword is found in either of
// them with a single search.
QString names_text(const MainWindow::InterfaceInfo& iface) {
  return (iface.human_name + QLatin1Char(' ') + iface.name).toLower();
}

// The gate each selection pass applies first. IsUp is the administrative state, while IsRunning
// typically also means a live link, so an enabled adapter with no cable is passed over. Loopback,
// point-to-point and virtual interfaces are left out because a sender on the local network is not
// expected to reach the receiver through them.
bool eligible(const MainWindow::InterfaceInfo& iface) {
  const auto flags = iface.flags;
  return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
         !flags.testFlag(QNetworkInterface::IsLoopBack) &&
         !flags.testFlag(QNetworkInterface::IsPointToPoint) && !MainWindow::is_virtual_interface(iface);
}

// The effect is parented to owner and becomes owned by the widget it is set on, so callers never
// delete it. A widget holds one graphics effect at a time; setting another replaces it.
QGraphicsDropShadowEffect* make_shadow(QWidget* owner, int blur, QPointF offset, QColor colour) {
  auto* effect = new QGraphicsDropShadowEffect(owner);
  effect->setBlurRadius(blur);
  effect->setOffset(offset);
  effect->setColor(colour);
  return effect;
}

// The style sheet names the Windows font; the installed CJK font stands in for it.
void install_font_substitute() {
  // call_once keeps the registration to one per process, even if several windows are constructed.
  static std::once_flag once;
  std::call_once(once, [] {
    QFont::insertSubstitution(QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"));
  });
}

}  // namespace

// Copies out just the fields that selection reads, which lets the rest of the code run on
// hand-made interface lists.
MainWindow::InterfaceInfo MainWindow::describe(const QNetworkInterface& iface) {
  InterfaceInfo info;
  info.human_name = iface.humanReadableName();
  info.name = iface.name();
  info.flags = iface.flags();
  info.type = iface.type();
  for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
    info.addresses.append(entry.ip());
  }
  return info;
}

// Takes effect at the next selection; a window that is already open picks it up on its next timer
// tick.
void MainWindow::set_interface_source(InterfaceSource source) { interface_source() = std::move(source); }

// The order of steps matters. build_ui reads device_name, so the name is loaded first;
// refresh_connection_info writes to labels and the QR widget without null checks, so it runs after
// build_ui; the floating card is given local_ip, so it comes after the first refresh.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  device_name = ConfigManager::instance().deviceName();
  own_protocol_selected = true;
  ovix_receivers::common::log_at(kCategory, ovix_receivers::common::LogLevel::Info, " created");

  install_font_substitute();
  // Set on the application rather than on this window, so it also reaches the floating card, which
  // has no parent to inherit a style from.
  qApp->setStyleSheet(QString::fromUtf8(ReceiverUi::kAppStyleSheet));

  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  // Lets the corners outside the rounded main surface show what lies behind the window. The
  // central widget gets the same attribute in build_ui.
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(ReceiverUi::window_title());
  setWindowIcon(QIcon(QStringLiteral(":/images/ovix_logo.png")));
  setMinimumSize(960, 680);
  resize(1040, 700);

  // The displayed uptime counts from here, the construction of the window, and must be started
  // before the first refresh reads it.
  uptime_clock.start();
  build_ui();

  refresh_timer = new QTimer(this);
  refresh_timer->setInterval(1000);
  connect(refresh_timer, &QTimer::timeout, this, &MainWindow::refresh_connection_info);
  refresh_timer->start();
  // Fills the address and uptime labels at once; build_ui leaves them empty, and the timer would
  // first fire a second later.
  refresh_connection_info();

  connect(&ConfigManager::instance(), &ConfigManager::deviceNameChanged, this,
          &MainWindow::on_device_name_changed);
  // Applies the stored flag at startup. The call also writes the same value back to the
  // configuration.
  set_floating_window_enabled(ConfigManager::instance().floatingWindowVisible());
}

MainWindow::~MainWindow() {
  ovix_receivers::common::log_at(kCategory, ovix_receivers::common::LogLevel::Info, "Destroyed");
  // The card was created without a parent, so Qt's parent-child cleanup does not cover it and it
  // has to be deleted here.
  delete floating_window;
  floating_window = nullptr;
}

// Creates the widgets once, from the constructor. local_ip is still empty at this point, so the
// address shown in the instruction text is filled in by the refresh that follows. Widgets made
// without a parent are adopted when they are added to a layout or to the stack.
void MainWindow::build_ui() {
  auto* central = new QWidget(this);
  central->setAttribute(Qt::WA_TranslucentBackground);
  auto* central_layout = new QVBoxLayout(central);
  central_layout->setContentsMargins(0, 0, 0, 0);
  setCentralWidget(central);

  auto* surface = new ReceiverUi::RoundedFrame(central);
  surface->setObjectName(QStringLiteral("mainSurface"));
  central_layout->addWidget(surface);
  auto* surface_layout = new QVBoxLayout(surface);
  surface_layout->setContentsMargins(0, 0, 0, 12);
  surface_layout->setSpacing(0);

  // The window has no system frame, so this bar and the two buttons on it take over moving,
  // minimising and closing.
  auto* title_bar = new ReceiverUi::DraggableTitleBar(surface);
  auto* title_layout = new QHBoxLayout(title_bar);
  title_layout->setContentsMargins(24, 0, 16, 0);
  title_layout->setSpacing(10);
  title_layout->addWidget(ReceiverUi::build_brand_header(ReceiverUi::window_title(), QString()));
  title_layout->addStretch();
  settings_button = new QPushButton(QStringLiteral("设置"), title_bar);
  settings_button->setObjectName(QStringLiteral("settingsButton"));
  connect(settings_button, &QPushButton::clicked, this, &MainWindow::toggle_settings_page);
  title_layout->addWidget(settings_button);
  title_layout->addSpacing(4);
  auto* minimise = ReceiverUi::make_window_control_button(0, QStringLiteral("最小化"));
  connect(minimise, &QPushButton::clicked, this, &QWidget::showMinimized);
  title_layout->addWidget(minimise);
  auto* close_button = ReceiverUi::make_window_control_button(1, QStringLiteral("关闭"));
  // Goes through QWidget::close and so through closeEvent, which hides the card and quits the
  // application.
  connect(close_button, &QPushButton::clicked, this, &QWidget::close);
  title_layout->addWidget(close_button);
  surface_layout->addWidget(title_bar);

  content_stack = new QStackedWidget(surface);
  content_stack->setObjectName(QStringLiteral("contentStack"));
  // The stretch of 1 gives the stack all the height that the title bar leaves over.
  surface_layout->addWidget(content_stack, 1);

  receiver_body = new QFrame;
  receiver_body->setObjectName(QStringLiteral("receiverBody"));
  // The first page added to a QStackedWidget becomes the current one, so the window opens on the
  // receiver page and not on the settings.
  content_stack->addWidget(receiver_body);
  auto* body_layout = new QVBoxLayout(receiver_body);
  body_layout->setContentsMargins(36, 24, 36, 24);
  body_layout->setSpacing(0);

  auto* header = new QWidget(receiver_body);
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(12, 0, 0, 0);
  device_name_label = new QLabel(device_name, header);
  device_name_label->setObjectName(QStringLiteral("deviceName"));
  header_layout->addWidget(device_name_label);
  header_layout->addStretch();
  body_layout->addWidget(header);
  body_layout->addSpacing(14);

  auto* connect_section = new QWidget(receiver_body);
  connect_section->setObjectName(QStringLiteral("connectSection"));
  auto* section_layout = new QVBoxLayout(connect_section);
  section_layout->setContentsMargins(0, 0, 16, 16);
  section_layout->setSpacing(0);
  auto* card = new ReceiverUi::ConnectCardFrame(connect_section);
  card->setObjectName(QStringLiteral("connectCard"));
  card->setFixedHeight(280);
  card->setGraphicsEffect(make_shadow(card, 14, QPointF(4, 5), QColor(22, 103, 165, 22)));
  section_layout->addWidget(card);
  auto* card_layout = new QHBoxLayout(card);
  card_layout->setContentsMargins(1, 1, 1, 1);
  card_layout->setSpacing(0);

  auto* code_area = new ReceiverUi::AccentCodeArea(card);
  auto* code_layout = new QVBoxLayout(code_area);
  code_layout->setContentsMargins(32, 30, 28, 26);
  auto* caption_row = new QWidget(code_area);
  auto* caption_layout = new QHBoxLayout(caption_row);
  caption_layout->setContentsMargins(0, 0, 0, 0);
  auto* caption = new QLabel(QStringLiteral("本机 IP"), caption_row);
  caption->setObjectName(QStringLiteral("codeCaption"));
  caption_layout->addWidget(caption);
  caption_layout->addStretch();
  code_layout->addWidget(caption_row);
  cast_address_label = new QLabel(code_area);
  cast_address_label->setObjectName(QStringLiteral("castAddress"));
  cast_address_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  code_layout->addWidget(cast_address_label);
  code_layout->addStretch();
  // The address area takes the spare width, while the QR area added below without a stretch stays
  // near its own size.
  card_layout->addWidget(code_area, 1);

  auto* qr_area = new QFrame(card);
  qr_area->setObjectName(QStringLiteral("qrArea"));
  qr_area->setAttribute(Qt::WA_StyledBackground, true);
  qr_area->setGraphicsEffect(make_shadow(qr_area, 9, QPointF(-3, 0), QColor(16, 82, 128, 38)));
  auto* qr_layout = new QVBoxLayout(qr_area);
  qr_layout->setContentsMargins(29, 29, 29, 29);
  // Runs a selection of its own to get the first payload. It is an empty string while no address
  // is available.
  qr_code = new ReceiverUi::QrCodeWidget(build_connection_qr_payload(), qr_area);
  qr_code->setGraphicsEffect(make_shadow(qr_code, 20, QPointF(0, 8), QColor(30, 93, 139, 42)));
  qr_layout->addWidget(qr_code, 0, Qt::AlignCenter);
  card_layout->addWidget(qr_area);
  body_layout->addWidget(connect_section);

  auto* gap = new QWidget(receiver_body);
  gap->setObjectName(QStringLiteral("sectionGap"));
  gap->setFixedHeight(18);
  body_layout->addWidget(gap);

  auto* guide = new ReceiverUi::MethodGuideFrame(receiver_body);
  guide->setObjectName(QStringLiteral("methodGuide"));
  guide->setMinimumHeight(110);
  auto* guide_layout = new QVBoxLayout(guide);
  guide_layout->setContentsMargins(10, 10, 10, 8);
  guide_layout->setSpacing(6);
  auto* tabs = new QWidget(guide);
  tabs->setObjectName(QStringLiteral("protocolTabs"));
  auto* tabs_layout = new QHBoxLayout(tabs);
  tabs_layout->setContentsMargins(0, 0, 0, 0);
  tabs_layout->setSpacing(8);
  own_tab = new ReceiverUi::ProtocolButton(tabs);
  own_tab->setText(QStringLiteral("●  OvixCast"));
  own_tab->setCheckable(true);
  own_tab->setChecked(true);
  airplay_tab = new ReceiverUi::ProtocolButton(tabs);
  airplay_tab->setText(QStringLiteral("●  AirPlay"));
  airplay_tab->setCheckable(true);
  tabs_layout->addWidget(own_tab, 1);
  tabs_layout->addWidget(airplay_tab, 1);
  auto* tab_group = new QButtonGroup(tabs);
  // Exclusive, so checking one tab unchecks the other and at least one stays checked. The ids
  // given below are what switch_protocol_tab receives: 0 for own_tab, 1 for airplay_tab.
  tab_group->setExclusive(true);
  tab_group->addButton(own_tab, 0);
  tab_group->addButton(airplay_tab, 1);
  guide_layout->addWidget(tabs);
  method_description_label = new QLabel(own_protocol_instruction(), guide);
  method_description_label->setObjectName(QStringLiteral("methodDescription"));
  method_description_label->setWordWrap(true);
  guide_layout->addWidget(method_description_label);
  // Called by hand for the initial state, since idClicked fires on user clicks and not on the
  // setChecked call above.
  update_protocol_tab_styles();
  connect(tab_group, &QButtonGroup::idClicked, this, &MainWindow::switch_protocol_tab);
  // By the time idClicked arrives the group has already moved the check mark, so the styles can be
  // derived from isChecked.
  connect(tab_group, &QButtonGroup::idClicked, this, [this](int) { update_protocol_tab_styles(); });
  body_layout->addWidget(guide);
  body_layout->addSpacing(14);

  auto* strip = new QFrame(receiver_body);
  strip->setObjectName(QStringLiteral("infoStrip"));
  auto* strip_layout = new QHBoxLayout(strip);
  strip_layout->setContentsMargins(0, 0, 0, 0);
  strip_layout->setSpacing(0);
  strip_layout->addWidget(build_info_item(QStringLiteral("本机 IP"), &info_ip_label), 1);
  auto* separator = new QFrame(strip);
  separator->setFrameShape(QFrame::VLine);
  separator->setStyleSheet(QStringLiteral("color: #E4E9F2;"));
  strip_layout->addWidget(separator);
  strip_layout->addWidget(build_info_item(QStringLiteral("运行时长"), &info_uptime_label), 1);
  body_layout->addWidget(strip);
}

// Returns a parentless cell that the caller must add to a layout. The label for the value is
// handed back through value_label, which must not be null, so that refresh_connection_info can
// update it later.
QFrame* MainWindow::build_info_item(const QString& caption, QLabel** value_label) {
  auto* cell = new QFrame;
  auto* layout = new QVBoxLayout(cell);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(5);
  auto* name = new QLabel(caption);
  name->setObjectName(QStringLiteral("infoName"));
  auto* value = new QLabel;
  value->setObjectName(QStringLiteral("infoValue"));
  layout->addWidget(name);
  layout->addWidget(value);
  *value_label = value;
  return cell;
}

QString MainWindow::own_protocol_instruction() const {
  return QStringLiteral("连接说明：打开corvane投屏发射端，输入本机 IP %1，或扫描二维码发起连接。")
      .arg(local_ip);
}

QString MainWindow::airplay_instruction() const {
  return QStringLiteral("连接说明：在 Apple 设备打开屏幕镜像，选择设备名称 %1 完成连接。").arg(device_name);
}

void MainWindow::toggle_settings_page() {
  // The null check covers the first click, before the page exists. The button text names the page
  // that a click leads to, so it changes together with the current page.
  if (settings_page != nullptr && content_stack->currentWidget() == settings_page) {
    content_stack->setCurrentWidget(receiver_body);
    settings_button->setText(QStringLiteral("设置"));
    return;
  }
  show_settings_page();
}

void MainWindow::show_settings_page() {
  // Built on first use and then kept, so later visits show the same page object. Its callback
  // routes the visibility switch through set_floating_window_enabled, the same path the
  // constructor takes.
  if (settings_page == nullptr) {
    settings_page = new ReceiverUi::SettingsWindow(
        content_stack, [this](bool visible) { set_floating_window_enabled(visible); });
    content_stack->addWidget(settings_page);
  }
  content_stack->setCurrentWidget(settings_page);
  settings_button->setText(QStringLiteral("返回主界面"));
}

QString MainWindow::select_local_ip() {
  const InterfaceSource& source = interface_source();
  // An empty std::function converts to false, which selects the system's list.
  return select_local_ip_from(source ? source() : system_interfaces());
}

QString MainWindow::select_local_ip_from(const QList<InterfaceInfo>& interfaces) {
  // Finds the first match in list order that also has a usable address. A matching adapter without
  // one is skipped rather than ending the search, so the next match still gets its chance.
  auto first_of = [&interfaces](const std::function<bool(const InterfaceInfo&)>& wanted) {
    for (const InterfaceInfo& iface : interfaces) {
      if (!eligible(iface) || !wanted(iface)) {
        continue;
      }
      const QString address = interface_ipv4_address(iface);
      if (!address.isEmpty()) {
        return address;
      }
    }
    return QString();
  };
  // The whole name has to match, ignoring case: "wlan" qualifies here, "wlan0" does not and is
  // left to the wireless pass below.
  for (const QString& preferred : {QStringLiteral("以太网"), QStringLiteral("WLAN")}) {
    const QString address = first_of([&preferred](const InterfaceInfo& iface) {
      return iface.human_name.compare(preferred, Qt::CaseInsensitive) == 0 ||
             iface.name.compare(preferred, Qt::CaseInsensitive) == 0;
    });
    if (!address.isEmpty()) {
      return address;
    }
  }
  // Wired first, then wireless, then whatever eligible interface remains, such as one whose type
  // the system reports as unknown.
  const std::function<bool(const InterfaceInfo&)> passes[] = {
      [](const InterfaceInfo& iface) { return iface.type == QNetworkInterface::Ethernet; },
      [](const InterfaceInfo& iface) { return is_wireless_interface(iface); },
      [](const InterfaceInfo&) { return true; },
  };
  for (const auto& pass : passes) {
    const QString address = first_of(pass);
    if (!address.isEmpty()) {
      return address;
    }
  }
  return kNotConnected;
}

// Returns the first usable IPv4 address, or an empty string, which callers take as "try the next
// interface".
QString MainWindow::interface_ipv4_address(const InterfaceInfo& iface) {
  // Link-local addresses are what a host gives itself when no address was assigned to it, so a
  // sender elsewhere could not be told to use one. Parsed once and reused, as this runs every
  // second.
  static const QPair<QHostAddress, int> link_local =
      QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16"));
  for (const QHostAddress& ip : iface.addresses) {
    if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isNull() ||
        ip.isInSubnet(link_local)) {
      continue;
    }
    return ip.toString();
  }
  return QString();
}

// Matches in two ways. The long keywords may occur anywhere in either name, as in "VMware Network
// Adapter"; the second list is compared only with the start of the system name, because short
// pieces such as "wg" or "br-" could turn up inside unrelated words. For example "br-1a2b" is
// virtual, while "br0" is not caught by the prefix.
bool MainWindow::is_virtual_interface(const InterfaceInfo& iface) {
  static const char* const keywords[] = {"virtual",   "vmware",   "virtualbox", "hyper-v", "docker",
                                         "wsl",       "vpn",      "tap",        "tun",     "wintun",
                                         "tailscale", "zerotier", "bluetooth"};
  const QString text = names_text(iface);
  for (const char* keyword : keywords) {
    if (text.contains(QLatin1String(keyword))) {
      return true;
    }
  }
  // Linux names its container, bridge and tunnel interfaces by prefix.
  static const char* const linux_prefixes[] = {"docker", "veth", "virbr", "br-",  "lxcbr",
                                               "tun",    "tap",  "wg",    "vmnet"};
  const QString name = iface.name.toLower();
  for (const char* prefix : linux_prefixes) {
    if (name.startsWith(QLatin1String(prefix))) {
      return true;
    }
  }
  return false;
}

// Trusts the reported type when it is Wifi and otherwise falls back on the names, so "wlan0" with
// an unknown type still counts as wireless.
bool MainWindow::is_wireless_interface(const InterfaceInfo& iface) {
  if (iface.type == QNetworkInterface::Wifi) {
    return true;
  }
  const QString text = names_text(iface);
  for (const char* keyword : {"wi-fi", "wifi", "wlan", "wireless"}) {
    if (text.contains(QLatin1String(keyword))) {
      return true;
    }
  }
  return false;
}

QString MainWindow::build_connection_qr_payload() {
  const QString address = select_local_ip();
  if (address == kNotConnected) {
    // Forgetting the payload makes the next one be logged even if the same address comes back.
    last_qr_payload.clear();
    return QString();
  }
  QString converted = address;
  converted.replace(QLatin1Char('.'), QLatin1Char('_'));
  QUrl url(QStringLiteral("ovixcast://connect"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("ip1"), converted);
  // A null value writes the key without "=".
  query.addQueryItem(QStringLiteral("pass"), QString());
  url.setQuery(query);
  const QString payload = url.toString(QUrl::FullyEncoded);
  // Called every second by the refresh; without this comparison each tick would write a log line.
  if (payload != last_qr_payload) {
    last_qr_payload = payload;
    ovix_receivers::common::log_at(kCategory, ovix_receivers::common::LogLevel::Info,
                                   "Connection QR payload generated: %s", payload);
  }
  return payload;
}

// Whole seconds are split into hours, minutes and seconds: 3725999 ms gives 3725 s and "01:02:05".
// Negative input is clamped to zero. Two digits are a minimum and hours do not wrap into days, so
// 100 hours read "100:00:00".
QString MainWindow::format_uptime(qint64 elapsed_ms) {
  const qint64 s = std::max<qint64>(elapsed_ms / 1000, 0);
  return QStringLiteral("%1:%2:%3")
      .arg(s / 3600, 2, 10, QLatin1Char('0'))
      .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The timer's tick, also run once by the constructor. local_ip is renewed first because the
// labels, the card and the instruction text below all read it.
void MainWindow::refresh_connection_info() {
  local_ip = select_local_ip();
  info_ip_label->setText(local_ip);
  cast_address_label->setText(local_ip);
  if (floating_window != nullptr) {
    floating_window->set_ip_address(local_ip);
  }
  // The AirPlay text contains the device name and no address, so it is left alone here and updated
  // in on_device_name_changed instead.
  if (own_protocol_selected) {
    method_description_label->setText(own_protocol_instruction());
  }
  qr_code->set_text(build_connection_qr_payload());
  info_uptime_label->setText(format_uptime(uptime_clock.elapsed()));
}

void MainWindow::switch_protocol_tab(int id) {
  // Remembered so that later refreshes and name changes know which instruction is on display and
  // do not overwrite the other one.
  own_protocol_selected = id == 0;
  method_description_label->setText(own_protocol_selected ? own_protocol_instruction()
                                                          : airplay_instruction());
}

void MainWindow::update_protocol_tab_styles() {
  for (ReceiverUi::ProtocolButton* button : {own_tab, airplay_tab}) {
    // A style sheet rule on a dynamic property is not evaluated again when the property changes;
    // unpolishing and polishing the button makes the new value visible.
    button->setProperty("selected", button->isChecked());
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->setGraphicsEffect(nullptr);
    button->update();
  }
}

void MainWindow::on_device_name_changed(const QString& name) {
  device_name = name;
  // With the last payload cleared, the rebuild below logs it again even when it is unchanged.
  last_qr_payload.clear();
  device_name_label->setText(name);
  if (!own_protocol_selected) {
    method_description_label->setText(airplay_instruction());
  }
  qr_code->set_text(build_connection_qr_payload());
}

// The choice is stored before anything else, so it persists even when there is no card to hide.
// Disabling only hides the card, and enabling it again shows the same object.
void MainWindow::set_floating_window_enabled(bool visible) {
  ConfigManager::instance().setFloatingWindowVisible(visible);
  // Made on first enable only: with the flag off at start no floating window exists.
  if (floating_window == nullptr && !visible) {
    return;
  }
  if (floating_window == nullptr) {
    floating_window = new ReceiverUi::FloatingWindow;
    floating_window->set_ip_address(local_ip);
    // Relays the card's request as this window's own signal; no cast is ended here.
    connect(floating_window, &ReceiverUi::FloatingWindow::sig_kickout_requested, this,
            &MainWindow::sig_all_kickout);
    floating_window->place_top_right();
  }
  floating_window->setVisible(visible);
}

// Casting is derived from the set rather than counted: with players 7 and 9 active, removing 7
// keeps the card casting and removing 9 returns it to idle. Does nothing when no card exists.
void MainWindow::report_casting() {
  if (floating_window != nullptr) {
    floating_window->set_casting(!active_player_ids.isEmpty());
  }
}

void MainWindow::slot_player_ui_created(uint32_t playerId) {
  // A set, so a repeated notice for the same id does not need a second removal.
  active_player_ids.insert(playerId);
  report_casting();
}

void MainWindow::slot_player_ui_destroyed(uint32_t playerId) {
  if (!active_player_ids.isEmpty()) {
    active_player_ids.remove(playerId);
  }
  report_casting();
}

void MainWindow::slot_player_window_brought_to_front() {
  // Leaves the card alone when it was never created or the user has turned it off.
  if (floating_window != nullptr && floating_window->isVisible()) {
    floating_window->restore_topmost();
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The card is a top-level window of its own and would otherwise stay on screen after this one
  // closes.
  if (floating_window != nullptr) {
    floating_window->hide();
  }
  event->accept();
  // Quits explicitly, as other top-level windows may still be open and would keep Qt from ending
  // the event loop by itself.
  QCoreApplication::quit();
}
