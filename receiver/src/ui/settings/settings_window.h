#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QFrame;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace ovix_receivers::config {
struct ReceiverSettings;
}

namespace ReceiverUi {

// The settings page of the main window: basic, advanced, operations and about. Every control
// stores at once through ConfigManager; there is no apply or undo.
class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  SettingsWindow(QWidget* parent, std::function<void(bool)> floating_window_callback);
  ~SettingsWindow() override;

  void open_log_directory();
  void open_config_location();
  void open_update_page();

 private:
  using TextField = QString ovix_receivers::config::ReceiverSettings::*;

  void build_ui();
  void add_page(const QString& nav_label, QWidget* page, QButtonGroup* group);
  QWidget* build_basic_page();
  QWidget* build_advanced_page();
  QWidget* build_operations_page();
  QWidget* build_about_page();
  QFrame* build_setting_row(const QString& name, QWidget* control);
  QFrame* build_segmented_choice(const QStringList& labels, int current, std::function<void(int)> callback);
  QWidget* build_section(const QString& title, QWidget* content);
  QPushButton* build_ops_action_row(QVBoxLayout* target, const QString& title, const QString& button_text);
  void bind_setting_text(QLineEdit* edit, TextField field);
  void update_color_button(QPushButton* button, QColor color);
  void choose_text_color(QPushButton* button, QColor* current);

  std::function<void(bool)> floating_window_callback_;
  QVBoxLayout* nav_layout_ = nullptr;
  QStackedWidget* settings_stack_ = nullptr;
  QColor text_color_;
};

// Shows the file selected in the desktop's file manager, or opens its folder.
bool reveal_in_explorer(const QString& path);

// Opens the download page with the desktop's handler; only https addresses are opened,
// since the address comes from a setting and any other scheme could start a program.
bool open_update_url(const QUrl& url);

// The download address of the installer, from config.ini's "update/download_url"; empty when unset.
QUrl update_download_url();

}  // namespace ReceiverUi
