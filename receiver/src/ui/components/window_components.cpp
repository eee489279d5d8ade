#include "ui/components/window_components.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "ui/components/brand_icon.h"
#include "ui/components/window_control_button.h"

namespace ReceiverUi {

namespace {

// How far above the program's folder the build tree's resource folder is looked for.
constexpr int kResourceSearchDepth = 4;

}  // namespace

WindowControlButton* make_window_control_button(int kind, const QString& tooltip) {
  auto* button = new WindowControlButton(kind);
  button->setToolTip(tooltip);
  return button;
}

QWidget* build_brand_header(const QString& title, const QString& subtitle) {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  row->addWidget(new BrandIcon(48));
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  auto* title_label = new QLabel(title);
  title_label->setObjectName(QStringLiteral("brandTitle"));
  texts->addWidget(title_label);
  if (!subtitle.isEmpty()) {
    auto* subtitle_label = new QLabel(subtitle);
    subtitle_label->setObjectName(QStringLiteral("brandSubtitle"));
    texts->addWidget(subtitle_label);
  }
  row->addLayout(texts);
  return header;
}

QString window_title_for(const QStringList& ui_languages) {
  if (!ui_languages.isEmpty() && QLocale(ui_languages.first()).language() == QLocale::Chinese) {
    return QStringLiteral("corvane投屏");
  }
  return QStringLiteral("OvixCast Receiver");
}

QString window_title() { return window_title_for(QLocale::system().uiLanguages()); }

QString app_version() { return QStringLiteral("1.3.3.6134"); }

QString build_date_text_from(const QString& compiler_date) {
  // The compiler pads a one-digit day with a blank ("Sep  4 2026").
  const QString collapsed =
      compiler_date.trimmed().replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
  const QDate date = QLocale(QLocale::C).toDate(collapsed, QStringLiteral("MMM d yyyy"));
  return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : collapsed;
}

QString build_date_text() { return build_date_text_from(QString::fromLatin1(__DATE__)); }

void apply_drop_shadow(QWidget* widget, int blur, int vertical_offset, int alpha) {
  if (widget == nullptr) {
    return;
  }
  auto* effect = new QGraphicsDropShadowEffect(widget);
  effect->setBlurRadius(blur);
  effect->setOffset(0, vertical_offset);
  effect->setColor(QColor(29, 64, 112, alpha));
  widget->setGraphicsEffect(effect);
}

QString image_path(const QString& file_name) {
  if (file_name.isEmpty()) {
    return QString();
  }
  // Only the running program's location is used: a path of the build machine would
  // point anywhere (or at someone else's files) on the machine the program runs on.
  QDir dir(QCoreApplication::applicationDirPath());
  const QString beside = dir.filePath(file_name);
  if (QFileInfo(beside).isFile()) {
    return beside;
  }
  for (int level = 0; level <= kResourceSearchDepth; ++level) {
    const QString candidate = dir.filePath(QStringLiteral("resource/images/%1").arg(file_name));
    if (QFileInfo(candidate).isFile()) {
      return QDir::cleanPath(candidate);
    }
    if (!dir.cdUp()) {
      break;
    }
  }
  return QString();
}

}  // namespace ReceiverUi
