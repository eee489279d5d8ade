/*
 * Builds the settings window in code: a column of navigation buttons switches a stack of four
 * scrollable pages. There is no apply step; a control writes its value to ConfigManager as soon as
 * the user has changed it, except the floating window switch, which calls the function given to
 * the constructor. The pages take their initial values once, while they are built, so a setting
 * changed elsewhere does not move the controls. The operations page reaches out to the desktop
 * instead, opening the log folder, the configuration file's location or the update address.
 */
#include "ui/settings/settings_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QSysInfo>
#include <QVBoxLayout>

#include "common/category_logger.h"
#include "common/log_helpers.h"
#include "config/config_manager.h"
#include "ui/components/brand_icon.h"
#include "ui/components/toggle_switch.h"
#include "ui/components/window_components.h"
#include "ui/settings/watermark_color_picker.h"

namespace ReceiverUi {

namespace {

using ovix_receivers::config::ConfigManager;
using ovix_receivers::config::ReceiverSettings;

constexpr const char* kCategory = "SettingsWindow";

// Copies the whole record, changes one field and stores it; an unchanged value is stored too.
template <typename Field, typename Value>
void store_setting(Field ReceiverSettings::*field, Value value) {
  // The record is read at the moment of the change, not when the page was built, so values stored
  // by the other controls in the meantime survive.
  ReceiverSettings settings = ConfigManager::instance().receiverSettings();
  settings.*field = value;
  ConfigManager::instance().setReceiverSettings(settings);
}

QFrame* make_divider() {
  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("watermarkDivider"));
  divider->setFrameShape(QFrame::NoFrame);
  divider->setFixedHeight(1);
  return divider;
}

// Makes the empty page that each build_ method fills. It has no parent yet; the scroll area in
// add_page() takes ownership of it.
QWidget* make_page() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("settingsPage"));
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(12);
  return page;
}

// The cast holds for widgets from make_page(), which installs a QVBoxLayout. A page built in
// another way must do the same before it goes to add_page().
QVBoxLayout* page_layout(QWidget* page) { return static_cast<QVBoxLayout*>(page->layout()); }

}  // namespace

// The callback has to be stored before build_ui() runs, because build_basic_page() hands it to the
// floating window switch.
SettingsWindow::SettingsWindow(QWidget* parent, std::function<void(bool)> floating_window_callback)
    : QWidget(parent), floating_window_callback_(std::move(floating_window_callback)) {
  build_ui();
}

SettingsWindow::~SettingsWindow() { floating_window_callback_ = nullptr; }

// Creates the navigation column and the stack first, since add_page() needs both, then adds the
// pages. The order of the add_page() calls is the order of the buttons and of the stack.
void SettingsWindow::build_ui() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* body = new QFrame(this);
  body->setObjectName(QStringLiteral("settingsBody"));
  outer->addWidget(body);
  auto* body_layout = new QHBoxLayout(body);
  body_layout->setContentsMargins(0, 0, 0, 0);
  body_layout->setSpacing(0);

  auto* nav = new QFrame(body);
  nav->setObjectName(QStringLiteral("settingsNav"));
  nav_layout_ = new QVBoxLayout(nav);
  nav_layout_->setContentsMargins(14, 20, 14, 14);
  nav_layout_->setSpacing(10);
  auto* group = new QButtonGroup(nav);
  group->setExclusive(true);
  body_layout->addWidget(nav, 0);

  settings_stack_ = new QStackedWidget(body);
  settings_stack_->setObjectName(QStringLiteral("settingsStack"));
  body_layout->addWidget(settings_stack_, 1);

  add_page(QStringLiteral("基本设置"), build_basic_page(), group);
  add_page(QStringLiteral("高级设置"), build_advanced_page(), group);
  add_page(QStringLiteral("运维"), build_operations_page(), group);
  add_page(QStringLiteral("关于我们"), build_about_page(), group);
  // The stretch goes in after the last button and takes the spare height, which keeps the buttons
  // together at the top.
  nav_layout_->addStretch();
  // Checking a button in code does not emit idClicked, so the first page is selected explicitly
  // below. Button 0 exists because the first add_page() call found an empty stack.
  group->button(0)->setChecked(true);
  connect(group, &QButtonGroup::idClicked, settings_stack_, &QStackedWidget::setCurrentIndex);
  settings_stack_->setCurrentIndex(0);
}

// Adds one button and one page as a pair. The page must come from make_page(), and both
// nav_layout_ and settings_stack_ must already exist.
void SettingsWindow::add_page(const QString& nav_label, QWidget* page, QButtonGroup* group) {
  auto* button = new QPushButton(nav_label);
  button->setObjectName(QStringLiteral("navButton"));
  button->setCheckable(true);
  // The count before the page is added becomes the button's id: 0 for the first page, 1 for the
  // second. It equals the index the page gets below, which is why idClicked can drive
  // setCurrentIndex directly. Moving this after addWidget() would shift each id by one.
  group->addButton(button, settings_stack_->count());
  nav_layout_->addWidget(button);

  // The scroll area stretches the page to its own height; this stretch absorbs the surplus so that
  // the rows stay at the top and keep their height.
  page_layout(page)->addStretch();
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("settingsScroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidget(page);
  settings_stack_->addWidget(scroll);
}

// Puts a name on the left and the given control on the right. The control becomes a child of the
// row and takes the remaining width; the label's minimum width makes the controls of successive
// rows start at the same place as long as the names fit in it.
QFrame* SettingsWindow::build_setting_row(const QString& name, QWidget* control) {
  auto* row = new QFrame;
  row->setObjectName(QStringLiteral("settingRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(18, 14, 18, 14);
  layout->setSpacing(18);
  auto* label = new QLabel(name);
  label->setObjectName(QStringLiteral("settingName"));
  label->setMinimumWidth(184);
  layout->addWidget(label, 0);
  layout->addWidget(control, 1);
  return row;
}

// Builds a row of buttons of which one can be checked. A button's position in labels is its id and
// the value passed to the callback, so the order of the labels must match the meaning of the
// stored numbers. With two labels and current = 1 the second is checked; a value outside the list
// leaves all of them unchecked.
QFrame* SettingsWindow::build_segmented_choice(const QStringList& labels, int current,
                                               std::function<void(int)> callback) {
  auto* frame = new QFrame;
  frame->setObjectName(QStringLiteral("segments"));
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  auto* group = new QButtonGroup(frame);
  group->setExclusive(true);
  for (int i = 0; i < labels.size(); ++i) {
    auto* button = new QPushButton(labels[i]);
    button->setObjectName(QStringLiteral("segmentButton"));
    button->setCheckable(true);
    button->setChecked(i == current);
    group->addButton(button, i);
    layout->addWidget(button, 0);
  }
  if (callback) {
    // idClicked answers clicks, not setChecked(), so building the row calls nothing. The callback
    // is copied into the lambda because the parameter is gone after the return, and the connection
    // ends with the frame.
    connect(group, &QButtonGroup::idClicked, frame, [callback](int id) { callback(id); });
  }
  return frame;
}

// Like build_setting_row(), but for the parts of the watermark panel: the title has a fixed width,
// so the contents line up whatever the length of the title.
QWidget* SettingsWindow::build_section(const QString& title, QWidget* content) {
  auto* section = new QWidget;
  section->setObjectName(QStringLiteral("watermarkSection"));
  auto* layout = new QHBoxLayout(section);
  layout->setContentsMargins(20, 16, 18, 16);
  layout->setSpacing(22);
  auto* label = new QLabel(title);
  label->setObjectName(QStringLiteral("watermarkSectionTitle"));
  label->setFixedWidth(184);
  layout->addWidget(label, 0);
  layout->addWidget(content, 1);
  return section;
}

// Appends the row to the target layout itself and returns the button, so that the caller has just
// the click left to connect.
QPushButton* SettingsWindow::build_ops_action_row(QVBoxLayout* target, const QString& title,
                                                  const QString& button_text) {
  auto* row = new QFrame;
  row->setObjectName(QStringLiteral("opsActionRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(12);
  auto* label = new QLabel(title);
  label->setObjectName(QStringLiteral("opsActionTitle"));
  layout->addWidget(label, 1);
  auto* button = new QPushButton(button_text);
  button->setObjectName(QStringLiteral("opsActionButton"));
  layout->addWidget(button, 0);
  target->addWidget(row);
  return button;
}

// Saves on Enter or when the field loses focus, not at each keystroke, so a half-typed number is
// not stored while the user is still typing. The field pointer is captured by value and stays
// usable after the page has been built.
void SettingsWindow::bind_setting_text(QLineEdit* edit, TextField field) {
  // Stored verbatim: the watermark view takes what it can from the text.
  connect(edit, &QLineEdit::editingFinished, this, [edit, field] { store_setting(field, edit->text()); });
}

QWidget* SettingsWindow::build_basic_page() {
  ConfigManager& config = ConfigManager::instance();
  const ReceiverSettings& settings = config.receiverSettings();
  QWidget* page = make_page();
  QVBoxLayout* layout = page_layout(page);

  auto* name_holder = new QWidget;
  auto* name_layout = new QHBoxLayout(name_holder);
  name_layout->setContentsMargins(0, 0, 0, 0);
  name_layout->setSpacing(0);
  auto* name_edit = new QLineEdit(config.deviceName());
  name_edit->setObjectName(QStringLiteral("deviceNameInput"));
  name_edit->setFixedSize(300, 42);
  name_edit->setAlignment(Qt::AlignCenter);
  name_edit->setMaxLength(64);
  name_edit->setPlaceholderText(QStringLiteral("输入设备名称"));
  name_edit->setToolTip(QStringLiteral("修改完成后按 Enter 或点击其他位置保存"));
  name_layout->addStretch();
  name_layout->addWidget(name_edit);
  name_layout->addStretch();
  // A blank entry is not stored, and "  Room 1 " is saved as "Room 1". Setting the text from code
  // does not emit editingFinished, so the handler does not trigger itself.
  connect(name_edit, &QLineEdit::editingFinished, this, [name_edit] {
    const QString name = name_edit->text().trimmed();
    if (!name.isEmpty()) {
      ConfigManager::instance().setDeviceName(name);
    }
    // An empty entry brings the stored name back; a stored name is shown trimmed.
    name_edit->setText(ConfigManager::instance().deviceName());
  });
  layout->addWidget(build_setting_row(QStringLiteral("设备名称"), name_holder));

  // The starting position comes from the configuration, but a change goes to the window's owner
  // through the callback; nothing is stored at this point.
  auto* floating = new ToggleSwitch(config.floatingWindowVisible());
  floating->setObjectName(QStringLiteral("floatingWindowSwitch"));
  floating->set_on_toggled(floating_window_callback_);
  layout->addWidget(build_setting_row(QStringLiteral("悬浮窗"), floating));

  auto* takeover = new ToggleSwitch(settings.takeover_mode_enabled);
  takeover->setObjectName(QStringLiteral("takeoverSwitch"));
  takeover->set_on_toggled([](bool on) { store_setting(&ReceiverSettings::takeover_mode_enabled, on); });
  layout->addWidget(build_setting_row(QStringLiteral("抢投模式"), takeover));

  // The index is stored as it is. video_rect_for() treats 1 as automatic adjustment and other
  // values as keeping the picture's shape, so these two labels must not change places.
  QFrame* ratio = build_segmented_choice(
      {QStringLiteral("原始画面"), QStringLiteral("自动调整")}, settings.display_aspect_ratio,
      [](int id) { store_setting(&ReceiverSettings::display_aspect_ratio, id); });
  ratio->setProperty("settingKey", QStringLiteral("display_aspect_ratio"));
  layout->addWidget(build_setting_row(QStringLiteral("投屏画面比例"), ratio));
  return page;
}

// Lays out the decoder choice and, below it, one panel with all watermark settings: the main
// switch, the numeric parameters, the lines of text and the colour, separated by dividers.
QWidget* SettingsWindow::build_advanced_page() {
  const ReceiverSettings& settings = ConfigManager::instance().receiverSettings();
  QWidget* page = make_page();
  QVBoxLayout* layout = page_layout(page);

  // Stores 0 for the first label and 1 for the second, so the order of the labels is part of the
  // setting's meaning.
  QFrame* decoder =
      build_segmented_choice({QStringLiteral("软解"), QStringLiteral("硬解")}, settings.decoder_mode,
                             [](int id) { store_setting(&ReceiverSettings::decoder_mode, id); });
  decoder->setProperty("settingKey", QStringLiteral("decoder_mode"));
  layout->addWidget(build_setting_row(QStringLiteral("解码模式"), decoder));

  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("watermarkPanel"));
  auto* panel_layout = new QVBoxLayout(panel);
  panel_layout->setContentsMargins(0, 0, 0, 0);
  panel_layout->setSpacing(0);

  auto* header = new QFrame;
  header->setObjectName(QStringLiteral("watermarkHeader"));
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(20, 16, 18, 16);
  header_layout->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("水印"));
  title->setObjectName(QStringLiteral("watermarkPanelTitle"));
  header_layout->addWidget(title, 0);
  // While this is off, watermark_text() returns nothing and the watermark view hides itself. The
  // controls below stay usable and keep storing their values.
  auto* enabled = new ToggleSwitch(settings.watermark_enabled);
  enabled->setObjectName(QStringLiteral("watermarkSwitch"));
  enabled->set_on_toggled([](bool on) { store_setting(&ReceiverSettings::watermark_enabled, on); });
  header_layout->addWidget(enabled, 0);
  panel_layout->addWidget(header);
  panel_layout->addWidget(make_divider());

  auto* params = new QWidget;
  auto* params_layout = new QHBoxLayout(params);
  params_layout->setContentsMargins(0, 0, 0, 0);
  params_layout->setSpacing(10);
  // Each entry joins a caption, the text field it edits and that field's name, so one loop can
  // build all the columns. The limits are not applied here: WatermarkView reads the numbers when
  // drawing and clamps them, for example rotation to -360..360, font size to 6..96 and opacity to
  // 0..100.
  const struct {
    const char* caption;
    TextField field;
    const char* name;
  } fields[] = {
      {"上下间隔", &ReceiverSettings::watermark_vertical_spacing, "watermark_vertical_spacing"},
      {"左右间隔", &ReceiverSettings::watermark_horizontal_spacing, "watermark_horizontal_spacing"},
      {"倾斜角度", &ReceiverSettings::watermark_rotation, "watermark_rotation"},
      {"文字大小", &ReceiverSettings::watermark_font_size, "watermark_font_size"},
      {"透明度", &ReceiverSettings::watermark_opacity, "watermark_opacity"},
  };
  for (const auto& f : fields) {
    auto* column = new QWidget;
    auto* column_layout = new QVBoxLayout(column);
    column_layout->setContentsMargins(0, 0, 0, 0);
    column_layout->setSpacing(5);
    auto* caption = new QLabel(QString::fromUtf8(f.caption));
    caption->setObjectName(QStringLiteral("miniFieldLabel"));
    // Shows the stored text, not the clamped number. An opacity of "500" stays in the field as
    // typed, although it is drawn as 100.
    auto* edit = new QLineEdit(settings.*(f.field));
    edit->setProperty("settingKey", QString::fromLatin1(f.name));
    bind_setting_text(edit, f.field);
    column_layout->addWidget(caption);
    column_layout->addWidget(edit);
    params_layout->addWidget(column);
  }
  panel_layout->addWidget(build_section(QStringLiteral("水印参数"), params));
  panel_layout->addWidget(make_divider());

  auto* content = new QWidget;
  auto* content_layout = new QVBoxLayout(content);
  content_layout->setContentsMargins(0, 0, 0, 0);
  content_layout->setSpacing(8);
  auto* checks = new QHBoxLayout;
  checks->setContentsMargins(0, 0, 0, 0);
  // Each flag switches one line of the watermark. The order here affects the check boxes alone;
  // the order of the lines in the picture is fixed in watermark_text().
  const struct {
    const char* label;
    bool ReceiverSettings::*field;
    const char* name;
  } flags[] = {
      {"投屏时间", &ReceiverSettings::watermark_include_cast_time, "watermark_include_cast_time"},
      {"发送端名称", &ReceiverSettings::watermark_include_sender_name, "watermark_include_sender_name"},
      {"接收端名称", &ReceiverSettings::watermark_include_receiver_name, "watermark_include_receiver_name"},
      {"自定义信息", &ReceiverSettings::watermark_include_custom_text, "watermark_include_custom_text"},
  };
  for (const auto& f : flags) {
    auto* box = new QCheckBox(QString::fromUtf8(f.label));
    box->setChecked(settings.*(f.field));
    box->setProperty("settingKey", QString::fromLatin1(f.name));
    // Connected after the initial state, so building the page stores nothing.
    auto field = f.field;
    // The lambda holds a copy of the member pointer, since the table is local and gone when the
    // first click comes.
    connect(box, &QCheckBox::toggled, this, [field](bool on) { store_setting(field, on); });
    checks->addWidget(box);
  }
  content_layout->addLayout(checks);
  // Text entered here appears in the watermark when its check box is on as well; the two are
  // stored independently.
  auto* custom = new QLineEdit(settings.watermark_custom_text);
  custom->setPlaceholderText(QStringLiteral("自定义水印内容"));
  custom->setProperty("settingKey", QStringLiteral("watermark_custom_text"));
  bind_setting_text(custom, &ReceiverSettings::watermark_custom_text);
  content_layout->addWidget(custom);
  panel_layout->addWidget(build_section(QStringLiteral("水印内容"), content));
  panel_layout->addWidget(make_divider());

  auto* colour_holder = new QWidget;
  auto* colour_layout = new QHBoxLayout(colour_holder);
  colour_layout->setContentsMargins(0, 0, 0, 0);
  colour_layout->setSpacing(0);
  auto* colour_button = new QPushButton;
  colour_button->setObjectName(QStringLiteral("watermarkColorButton"));
  colour_button->setToolTip(QStringLiteral("选择水印文字颜色"));
  colour_button->setCursor(Qt::PointingHandCursor);
  colour_button->setFixedWidth(196);
  QColor colour(settings.watermark_text_color);
  // Kept in a member because the click handler takes its address and uses it long after this
  // method has returned. An unreadable colour falls back to white, as it does in WatermarkView, so
  // the button shows the colour that is drawn.
  text_color_ = colour.isValid() ? colour : QColor(Qt::white);
  update_color_button(colour_button, text_color_);
  connect(colour_button, &QPushButton::clicked, this,
          [this, colour_button] { choose_text_color(colour_button, &text_color_); });
  colour_layout->addWidget(colour_button);
  colour_layout->addStretch();
  panel_layout->addWidget(build_section(QStringLiteral("文字颜色"), colour_holder));

  layout->addWidget(panel);
  return page;
}

// Runs the picker modally, starting from the current colour. Cancelling changes neither the button
// nor the setting; accepting updates the member through the pointer, then the button, then the
// stored value.
void SettingsWindow::choose_text_color(QPushButton* button, QColor* current) {
  WatermarkColorPickerDialog dialog(*current, this);
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  *current = dialog.color();
  update_color_button(button, *current);
  // Stored as "#RRGGBB" in capitals, such as "#FF0000" for red. Any alpha is left out, because the
  // opacity is a setting of its own.
  store_setting(&ReceiverSettings::watermark_text_color, current->name(QColor::HexRgb).toUpper());
}

// Takes the colour by value, so that replacing an invalid one with white affects the button and
// not the caller's variable.
void SettingsWindow::update_color_button(QPushButton* button, QColor color) {
  if (!color.isValid()) {
    color = Qt::white;
  }
  button->setText(color.name(QColor::HexRgb).toUpper());
  QPixmap swatch(20, 20);
  // The corners outside the rounded rectangle must be transparent, or the button's background
  // would not show through them.
  swatch.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is made into an icon.
    QPainter painter(&swatch);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(QStringLiteral("#8191A6")), 1));
    painter.setBrush(color);
    // Drawn one pixel in from each side, as an 18x18 rectangle, so that the smoothed outline is
    // not cut off at the pixmap's edge.
    painter.drawRoundedRect(QRectF(swatch.rect()).adjusted(1, 1, -1, -1), 4, 4);
  }
  button->setIcon(QIcon(swatch));
  button->setIconSize(swatch.size());
  // The width of 196 is also set with setFixedWidth() where the button is created; change both
  // together.
  button->setStyleSheet(QStringLiteral(
      "QPushButton#watermarkColorButton { min-width: 196px; max-width: 196px; min-height: 42px; padding: 0 "
      "14px; "
      "text-align: left; border: 1px solid #D8E1EA; border-radius: 12px; background: #FFFFFF; color: "
      "#2E3744; "
      "font-size: 15px; font-weight: 700; } QPushButton#watermarkColorButton:hover { border-color: #AFCFEB; "
      "background: #F6F9FF; } QPushButton#watermarkColorButton:focus { border: 1px solid #2574E8; "
      "background: #FFFFFF; }"));
}

// Offers three actions that leave the window: the log directory, the configuration file's location
// and the update page. The first two use the common action row; the third has its own panel,
// because it also shows the current version.
QWidget* SettingsWindow::build_operations_page() {
  QWidget* page = make_page();
  QVBoxLayout* layout = page_layout(page);
  QPushButton* collect = build_ops_action_row(layout, QStringLiteral("采集日志"), QStringLiteral("采集"));
  connect(collect, &QPushButton::clicked, this, [this] { open_log_directory(); });
  QPushButton* exporting = build_ops_action_row(layout, QStringLiteral("导出配置"), QStringLiteral("导出"));
  connect(exporting, &QPushButton::clicked, this, [this] { open_config_location(); });

  auto* update_panel = new QFrame;
  update_panel->setObjectName(QStringLiteral("opsUpdatePanel"));
  auto* update_layout = new QHBoxLayout(update_panel);
  update_layout->setContentsMargins(18, 15, 18, 15);
  update_layout->setSpacing(14);
  auto* texts = new QWidget;
  auto* texts_layout = new QVBoxLayout(texts);
  texts_layout->setContentsMargins(0, 0, 0, 0);
  texts_layout->setSpacing(2);
  auto* title = new QLabel(QStringLiteral("版本更新"));
  title->setObjectName(QStringLiteral("opsUpdateTitle"));
  auto* hint = new QLabel(QStringLiteral("当前版本 %1").arg(app_version()));
  hint->setObjectName(QStringLiteral("opsUpdateHint"));
  texts_layout->addWidget(title);
  texts_layout->addWidget(hint);
  update_layout->addWidget(texts, 1);
  auto* update_button = new QPushButton(QStringLiteral("更新"));
  update_button->setObjectName(QStringLiteral("opsUpdateButton"));
  connect(update_button, &QPushButton::clicked, this, [this] { open_update_page(); });
  update_layout->addWidget(update_button, 0);
  layout->addWidget(update_panel);
  return page;
}

// Shows the name and icon above a list of fixed facts, all read once while the page is built.
QWidget* SettingsWindow::build_about_page() {
  QWidget* page = make_page();
  QVBoxLayout* layout = page_layout(page);
  auto* panel = new QFrame;
  panel->setObjectName(QStringLiteral("aboutPanel"));
  auto* panel_layout = new QVBoxLayout(panel);
  panel_layout->setContentsMargins(22, 20, 22, 20);
  panel_layout->setSpacing(16);

  auto* header = new QWidget;
  auto* header_layout = new QHBoxLayout(header);
  header_layout->setContentsMargins(0, 0, 0, 0);
  header_layout->setSpacing(18);
  header_layout->addWidget(new BrandIcon(58));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  auto* title = new QLabel(window_title());
  title->setObjectName(QStringLiteral("pageTitle"));
  title->setStyleSheet(QStringLiteral("font-size: 26px;"));
  auto* subtitle = new QLabel(QStringLiteral("无线投屏接收端"));
  subtitle->setObjectName(QStringLiteral("mutedText"));
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header_layout->addLayout(titles);
  header_layout->addStretch();
  panel_layout->addWidget(header);

  const QString platform = QSysInfo::prettyProductName();
  // Pairs of caption and value; a further pair becomes a further line without other changes.
  const QString rows[][2] = {
      {QStringLiteral("版本号"), app_version()},
      {QStringLiteral("构建日期"), build_date_text()},
      {QStringLiteral("投屏方式"), QStringLiteral("OvixCast / AirPlay")},
      {QStringLiteral("运行平台"), platform},
  };
  for (const auto& row : rows) {
    auto* line = new QWidget;
    auto* line_layout = new QHBoxLayout(line);
    line_layout->setContentsMargins(0, 10, 0, 10);
    auto* name = new QLabel(row[0]);
    name->setObjectName(QStringLiteral("settingHint"));
    auto* value = new QLabel(row[1]);
    value->setObjectName(QStringLiteral("infoValue"));
    line_layout->addWidget(name);
    line_layout->addStretch();
    line_layout->addWidget(value);
    panel_layout->addWidget(line);
  }
  layout->addWidget(panel);
  return page;
}

void SettingsWindow::open_log_directory() {
  using ovix_receivers::common::CategoryLogger;
  const QString dir = CategoryLogger::log_directory();
  // Writes out what the logger still holds, so that the files the user is about to see include the
  // latest entries.
  CategoryLogger::flush();
  // The directory may not exist yet, and opening it would then fail. The result is not checked
  // here, as a failure shows up in openUrl() below, which logs it and tells the user.
  QDir().mkpath(dir);
  ovix_receivers::common::log_at(kCategory, ovix_receivers::common::LogLevel::Info,
                                 "Opening log directory: %s", dir);
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dir))) {
    ovix_receivers::common::log_at(kCategory, ovix_receivers::common::LogLevel::Error,
                                   "Unable to open log directory: %s", dir);
    QMessageBox::critical(this, QStringLiteral("打开日志目录失败"),
                          QStringLiteral("无法打开日志目录：\n%1").arg(dir));
  }
}

// Shows the configuration file in the file manager, for the user to copy from there; nothing is
// written to another place. Each way of failing is both logged and shown in a message box.
void SettingsWindow::open_config_location() {
  const QString path = ConfigManager::instance().configFilePath();
  // mkpath() also succeeds for a folder that already exists, so this fails just when there is no
  // path or the folder cannot be made. Creating it gives reveal_in_explorer() a folder to open
  // even before a configuration file has been written.
  if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath())) {
    ovix_receivers::common::log_at(kCategory, ovix_receivers::common::LogLevel::Error,
                                   "Config file path is unavailable: %s", path);
    QMessageBox::critical(this, QStringLiteral("打开配置失败"), QStringLiteral("无法获取配置文件路径。"));
    return;
  }
  ovix_receivers::common::log_at(kCategory, ovix_receivers::common::LogLevel::Info,
                                 "Opening config file location: %s", path);
  if (!reveal_in_explorer(path)) {
    ovix_receivers::common::log_at(kCategory, ovix_receivers::common::LogLevel::Error,
                                   "Unable to open config file location: %s", path);
    QMessageBox::critical(this, QStringLiteral("打开配置失败"),
                          QStringLiteral("无法打开配置文件所在位置：\n%1").arg(path));
  }
}

void SettingsWindow::open_update_page() {
  // With no download address set the button does nothing.
  open_update_url(update_download_url());
}

// Reads the address from the download_url key in the update section of the configuration file. The
// file is opened at each call instead of the value being held by the window. No path or a blank
// value gives an empty URL, which open_update_url() ignores silently.
QUrl update_download_url() {
  const QString path = ConfigManager::instance().configFilePath();
  if (path.isEmpty()) {
    return QUrl();
  }
  QSettings store(path, QSettings::IniFormat);
  const QString text = store.value(QStringLiteral("update/download_url")).toString().trimmed();
  // Strict parsing turns a malformed address into an invalid URL instead of repairing it, and
  // open_update_url() then refuses it.
  return text.isEmpty() ? QUrl() : QUrl(text, QUrl::StrictMode);
}

// Passes an address to the desktop if it is valid, uses https in any letter case and names a host.
// An empty one means that none is configured and returns false without a log entry. A result of
// true says that the address was handed on, not that a browser opened.
bool open_update_url(const QUrl& url) {
  if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
      url.host().isEmpty()) {
    if (!url.isEmpty()) {
      ovix_receivers::common::log_at(kCategory, ovix_receivers::common::LogLevel::Warn,
                                     "Refusing update address that is not https: %s", url.toDisplayString());
    }
    return false;
  }
  QDesktopServices::openUrl(url);
  return true;
}

// Tries the file manager first, which can highlight the file itself, and falls back to opening the
// folder. The path is made absolute because a file URL and a separate process cannot rely on this
// program's working directory.
bool reveal_in_explorer(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // The file manager's D-Bus interface selects the file; when none answers, open its folder.
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems expects a list of file URLs and a startup id; the id is left empty.
    call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
    // Blocks the calling thread for at most 3 seconds. A timeout or a missing service comes back
    // as an error message, not as a reply, and so leads to the fallback.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) {
      return true;
    }
  }
  // Opens the folder and not the file, since xdg-open would start the program registered for that
  // file type. The result tells whether the process could be started, not whether a window
  // appeared.
  return QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(absolute).absolutePath()});
}

}  // namespace ReceiverUi
