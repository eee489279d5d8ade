// The settings page: every control stores the whole record at once, the device-name commit,
// the colour choice and the update button.
#include "ui/settings/settings_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSysInfo>
#include <QTest>
#include <QTimer>

#include "common/category_logger.h"
#include "config/config_manager.h"
#include "ui/components/toggle_switch.h"
#include "ui/settings/watermark_color_picker.h"

namespace {

using ovix_receivers::config::ConfigManager;
using ovix_receivers::config::ReceiverSettings;
using ReceiverUi::SettingsWindow;

// Records the addresses the desktop would have been asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  // Filled in call order. A test that loops over cases clears it before each click, so its size
  // counts the opens of that click alone.
  QList<QUrl> opened;

 public slots:
  // QDesktopServices finds this method by the string "open" at run time. It must stay a slot that
  // takes one QUrl, and a rename has to be repeated in every setUrlHandler call.
  void open(const QUrl& url) { opened.append(url); }
};

// ConfigManager is one instance for the whole process, so what a test stores would show up in the
// next one. SetUp and TearDown therefore both put the default record back, and each test gets a
// window built on known values.
class SettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConfigManager::instance().setReceiverSettings(ReceiverSettings());
    // The name has to be set before the window is built, because the window fills its controls
    // while it is constructed. The device-name test expects "Lobby" in the edit without any
    // further step.
    ConfigManager::instance().setDeviceName(QStringLiteral("Lobby"));
    window = std::make_unique<SettingsWindow>(nullptr, [this](bool on) { floating.append(on); });
    // The spy starts listening last, so the signals of the two setters above are not counted and a
    // test's counts start at zero.
    spy = std::make_unique<QSignalSpy>(&ConfigManager::instance(), &ConfigManager::receiverSettingsChanged);
  }
  void TearDown() override {
    // Spy and window go first, so that restoring the defaults below reaches neither of them.
    spy.reset();
    window.reset();
    ConfigManager::instance().setReceiverSettings(ReceiverSettings());
  }

  // Finds a control by its dynamic property "settingKey", not by object name. The type narrows the
  // search: a line edit, a check box, or the frame around a row of segments. The result is null
  // when nothing matches, so callers check it before use.
  template <typename T>
  T* by_key(const char* key) {
    for (T* w : window->findChildren<T*>()) {
      if (w->property("settingKey").toString() == QLatin1String(key)) {
        return w;
      }
    }
    return nullptr;
  }
  // setText alone does not raise editingFinished; Qt does that on Return or when the focus leaves.
  // The signal is emitted by hand to stand for the user ending the edit.
  static void finish(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->editingFinished();
  }
  static const ReceiverSettings& stored() { return ConfigManager::instance().receiverSettings(); }
  // Goes past the manager to the INI settings at its path, in the group "receiver_settings". An
  // absent key gives an empty string, and a boolean comes back as "true" or "false".
  static QString stored_key(const char* key) {
    QSettings file(ConfigManager::instance().configFilePath(), QSettings::IniFormat);
    return file.value(QStringLiteral("receiver_settings/") + QLatin1String(key)).toString();
  }

  // The values given to the window's floating-window callback, in order. They are kept apart from
  // the spy, which hears only changes of the record.
  QList<bool> floating;
  std::unique_ptr<SettingsWindow> window;
  std::unique_ptr<QSignalSpy> spy;
};

TEST_F(SettingsWindowTest, BuildingStoresNothingAndOpensOnTheBasicPage) {
  EXPECT_EQ(spy->count(), 0);
  auto* stack = window->findChild<QStackedWidget*>(QStringLiteral("settingsStack"));
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->count(), 4);
  EXPECT_EQ(stack->currentIndex(), 0);
  const auto nav = window->findChildren<QPushButton*>(QStringLiteral("navButton"));
  ASSERT_EQ(nav.size(), 4);
  // Page 0 is already open, so a first click on its button would prove nothing. Going from 3 down
  // to 0 makes each click change the page.
  for (int i = 3; i >= 0; --i) {
    nav[i]->click();
    EXPECT_EQ(stack->currentIndex(), i);
  }
  EXPECT_EQ(spy->count(), 0);
}

// What is typed must come back character for character: " 80 px " keeps its blanks, and "wide" is
// kept although it is no number.
TEST_F(SettingsWindowTest, TextEditsAreStoredVerbatimAndEveryFinishStores) {
  // Each row ties a settings key to the matching member of the record, so one loop can check the
  // control, the record in memory and the INI value.
  const struct {
    const char* key;
    QString ReceiverSettings::*field;
    const char* typed;
  } cases[] = {
      {"watermark_vertical_spacing", &ReceiverSettings::watermark_vertical_spacing, " 80 px "},
      {"watermark_horizontal_spacing", &ReceiverSettings::watermark_horizontal_spacing, "wide"},
      {"watermark_rotation", &ReceiverSettings::watermark_rotation, "-45deg"},
      {"watermark_font_size", &ReceiverSettings::watermark_font_size, "20 px"},
      {"watermark_opacity", &ReceiverSettings::watermark_opacity, "40 %"},
      {"watermark_custom_text", &ReceiverSettings::watermark_custom_text, "  仅供内部使用 "},
  };
  int expected = 0;
  for (const auto& c : cases) {
    QLineEdit* edit = by_key<QLineEdit>(c.key);
    ASSERT_NE(edit, nullptr) << c.key;
    // The custom text row holds Chinese characters, so the rows are decoded as UTF-8; Latin-1
    // would garble that one.
    finish(edit, QString::fromUtf8(c.typed));
    EXPECT_EQ(stored().*(c.field), QString::fromUtf8(c.typed)) << c.key;
    EXPECT_EQ(stored_key(c.key), QString::fromUtf8(c.typed)) << c.key;
    // Each row raises the count twice, once for the edit and once for the repeat: 1 and 2 after
    // the first row, 12 after the sixth.
    EXPECT_EQ(spy->count(), ++expected);
    emit edit->editingFinished();  // unchanged: stored again and announced again
    EXPECT_EQ(spy->count(), ++expected);
  }
  // The other fields kept their values: the whole record went each time.
  EXPECT_TRUE(stored().watermark_enabled);
  EXPECT_EQ(stored().watermark_text_color, QStringLiteral("#FFFFFF"));
}

TEST_F(SettingsWindowTest, SwitchesSegmentsAndChecksStoreTheirField) {
  auto* takeover = window->findChild<ReceiverUi::ToggleSwitch*>(QStringLiteral("takeoverSwitch"));
  auto* watermark = window->findChild<ReceiverUi::ToggleSwitch*>(QStringLiteral("watermarkSwitch"));
  auto* floating_switch =
      window->findChild<ReceiverUi::ToggleSwitch*>(QStringLiteral("floatingWindowSwitch"));
  ASSERT_TRUE(takeover && watermark && floating_switch);
  QTest::mouseClick(takeover, Qt::LeftButton);
  EXPECT_TRUE(stored().takeover_mode_enabled);
  QTest::mouseClick(watermark, Qt::LeftButton);
  EXPECT_FALSE(stored().watermark_enabled);
  EXPECT_EQ(stored_key("watermark_enabled"), QStringLiteral("false"));
  const int before_floating = spy->count();
  QTest::mouseClick(floating_switch, Qt::LeftButton);
  // The callback here only records and leaves the visibility alone, so the manager still holds the
  // old value and the switch must have reported its opposite: true if the window was hidden.
  EXPECT_EQ(floating, QList<bool>{!ConfigManager::instance().floatingWindowVisible()});
  EXPECT_EQ(spy->count(), before_floating);  // the main window's callback, not the record

  // The key sits on the frame that holds the segments, not on the buttons. The position of a
  // button among them is the number stored, so segments[1] stores 1.
  QFrame* decoder = by_key<QFrame>("decoder_mode");
  ASSERT_NE(decoder, nullptr);
  auto segments = decoder->findChildren<QPushButton*>(QStringLiteral("segmentButton"));
  ASSERT_EQ(segments.size(), 2);
  segments[1]->click();
  EXPECT_EQ(stored().decoder_mode, 1);
  const int before = spy->count();
  segments[1]->click();  // the selected segment stores again
  EXPECT_EQ(spy->count(), before + 1);
  QFrame* ratio = by_key<QFrame>("display_aspect_ratio");
  ratio->findChildren<QPushButton*>(QStringLiteral("segmentButton"))[1]->click();
  EXPECT_EQ(stored().display_aspect_ratio, 1);

  QCheckBox* receiver_name = by_key<QCheckBox>("watermark_include_receiver_name");
  ASSERT_NE(receiver_name, nullptr);
  EXPECT_FALSE(receiver_name->isChecked());
  receiver_name->click();
  EXPECT_TRUE(stored().watermark_include_receiver_name);
  // The first changes must have survived the later ones. A control that stored from a copy taken
  // when the window was built would have put decoder_mode back to 0.
  EXPECT_TRUE(stored().decoder_mode == 1 && stored().takeover_mode_enabled);
}

TEST_F(SettingsWindowTest, DeviceNameIsTrimmedAndAnEmptyEntryRestoresIt) {
  auto* edit = window->findChild<QLineEdit*>(QStringLiteral("deviceNameInput"));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), QStringLiteral("Lobby"));
  EXPECT_EQ(edit->maxLength(), 64);
  // The name is not part of the settings record and has a signal of its own, hence a second spy.
  QSignalSpy renamed(&ConfigManager::instance(), &ConfigManager::deviceNameChanged);
  finish(edit, QStringLiteral("  Hall 3  "));
  EXPECT_EQ(ConfigManager::instance().deviceName(), QStringLiteral("Hall 3"));
  EXPECT_EQ(edit->text(), QStringLiteral("Hall 3"));
  EXPECT_EQ(renamed.count(), 1);
  // Three blanks trim to nothing. The entry is dropped, the edit shows the last good name again,
  // and the count stays at 1 because no rename was announced.
  finish(edit, QStringLiteral("   "));
  EXPECT_EQ(ConfigManager::instance().deviceName(), QStringLiteral("Hall 3"));
  EXPECT_EQ(edit->text(), QStringLiteral("Hall 3"));
  EXPECT_EQ(renamed.count(), 1);
}

// Runs `act` on the colour dialog once it is up, then lets `finish` close it.
void on_colour_dialog(const std::function<void(ReceiverUi::WatermarkColorPickerDialog*)>& act) {
  // The click that opens the dialog does not return until the dialog closes, so this must be
  // queued before the click. The timer then fires inside the dialog's own event loop. `act` is
  // captured by copy, since this function has returned by then.
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<ReceiverUi::WatermarkColorPickerDialog*>(QApplication::activeModalWidget());
    // A failed assertion leaves only this lambda, which keeps a null dialog from reaching `act`.
    ASSERT_NE(dialog, nullptr);
    act(dialog);
  });
}

TEST_F(SettingsWindowTest, ColourIsStoredAsUpperCaseHexWhenApplied) {
  auto* button = window->findChild<QPushButton*>(QStringLiteral("watermarkColorButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), QStringLiteral("#FFFFFF"));
  on_colour_dialog([](ReceiverUi::WatermarkColorPickerDialog* dialog) {
    dialog->set_color(QColor(QStringLiteral("#d97706")));
    dialog->accept();
  });
  button->click();
  EXPECT_EQ(stored().watermark_text_color, QStringLiteral("#D97706"));
  EXPECT_EQ(stored_key("watermark_text_color"), QStringLiteral("#D97706"));
  EXPECT_EQ(button->text(), QStringLiteral("#D97706"));
  // The base for the two rounds that follow: a rejected dialog must leave the count here, and an
  // accepted one must raise it by one even with the colour unchanged.
  const int applied = spy->count();
  on_colour_dialog([](ReceiverUi::WatermarkColorPickerDialog* dialog) {
    dialog->set_color(QColor(Qt::black));
    dialog->reject();
  });
  button->click();
  EXPECT_EQ(stored().watermark_text_color, QStringLiteral("#D97706"));
  EXPECT_EQ(spy->count(), applied);
  on_colour_dialog([](ReceiverUi::WatermarkColorPickerDialog* dialog) { dialog->accept(); });
  button->click();  // the same colour applied again is stored again
  EXPECT_EQ(spy->count(), applied + 1);
}

// Does without the fixture, whose window is built on the defaults; here the bad colour has to be
// in the record first. White is only shown: the stored text must stay as it was.
TEST(SettingsWindowColour, UnparsableStoredColourShowsWhite) {
  ReceiverSettings settings;
  settings.watermark_text_color = QStringLiteral("not a colour");
  ConfigManager::instance().setReceiverSettings(settings);
  SettingsWindow window(nullptr, [](bool) {});
  EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("watermarkColorButton"))->text(),
            QStringLiteral("#FFFFFF"));
  EXPECT_EQ(ConfigManager::instance().receiverSettings().watermark_text_color,
            QStringLiteral("not a colour"));
  ConfigManager::instance().setReceiverSettings(ReceiverSettings());
}

TEST_F(SettingsWindowTest, UpdateButtonOpensOnlyHttpsAddresses) {
  UrlRecorder recorder;
  // "http" and "file" are routed to the recorder as well, so a wrongly opened address is counted
  // and does not start a program on the desktop.
  for (const char* scheme : {"https", "http", "file"}) {
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
  }
  auto* button = window->findChild<QPushButton*>(QStringLiteral("opsUpdateButton"));
  ASSERT_NE(button, nullptr);
  const struct {
    const char* setting;  // nullptr: no address set
    bool opened;
  } cases[] = {
      {nullptr, false},
      {"file:///usr/bin/xterm", false},
      {"http://updates.example.com/receiver.exe", false},
      {"javascript:alert(1)", false},
      {"https://updates.example.com/receiver/latest", true},
  };
  const QString path = ConfigManager::instance().configFilePath();
  for (const auto& c : cases) {
    {
      // The inner scope ends the QSettings object, which writes its changes out, before the click.
      // The window already exists, so the button has to read the address at click time.
      QSettings file(path, QSettings::IniFormat);
      if (c.setting == nullptr) {
        file.remove(QStringLiteral("update/download_url"));
      } else {
        file.setValue(QStringLiteral("update/download_url"), QString::fromLatin1(c.setting));
      }
    }
    recorder.opened.clear();
    button->click();
    EXPECT_EQ(recorder.opened.size(), c.opened ? 1 : 0) << (c.setting ? c.setting : "(none)");
  }
  // Relies on the accepted address being the last row, since the list is cleared before each
  // click. value(0) gives an empty QUrl if nothing was opened.
  EXPECT_EQ(recorder.opened.value(0), QUrl(QStringLiteral("https://updates.example.com/receiver/latest")));
  for (const char* scheme : {"https", "http", "file"}) {
    QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  // Later tests use the same config file and must find no address in it.
  QSettings(path, QSettings::IniFormat).remove(QStringLiteral("update/download_url"));
}

TEST_F(SettingsWindowTest, CollectLogsOpensTheLogFolder) {
  using ovix_receivers::common::CategoryLogger;
  UrlRecorder recorder;
  QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
  QPushButton* collect = nullptr;
  // Several buttons share this object name, so the label picks the right one.
  for (QPushButton* button : window->findChildren<QPushButton*>(QStringLiteral("opsActionButton"))) {
    if (button->text() == QStringLiteral("采集")) {
      collect = button;
    }
  }
  ASSERT_NE(collect, nullptr);
  collect->click();
  // The recorder is a local object, so the handler must be gone before it is destroyed.
  QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
  EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(CategoryLogger::log_directory())});
  EXPECT_TRUE(QDir(CategoryLogger::log_directory()).exists());
}

TEST_F(SettingsWindowTest, AboutPageNamesVersionAndPlatform) {
  QStringList values;
  for (QLabel* label : window->findChildren<QLabel*>(QStringLiteral("infoValue"))) {
    values.append(label->text());
  }
  EXPECT_TRUE(values.contains(QStringLiteral("1.3.3.6134")));
  EXPECT_TRUE(values.contains(QStringLiteral("OvixCast / AirPlay")));
  // The platform is compared with what Qt reports for the running system, so the test holds on any
  // machine; a fixed Windows text must not appear.
  EXPECT_TRUE(values.contains(QSysInfo::prettyProductName()));
  EXPECT_FALSE(values.contains(QStringLiteral("Windows 10 / 11")));
}

}  // namespace

#include "settings_window_test.moc"
