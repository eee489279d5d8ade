#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ReceiverUi {

class WindowControlButton;

// A parentless minimise (kind 0) or close (kind 1) button; the caller connects its click.
WindowControlButton* make_window_control_button(int kind, const QString& tooltip);

// Brand glyph with a title and, only when given, a subtitle; parentless.
QWidget* build_brand_header(const QString& title, const QString& subtitle);

// "corvane投屏" on a system whose first UI language is Chinese, else "OvixCast Receiver".
QString window_title();
QString window_title_for(const QStringList& ui_languages);

QString app_version();

// The program's build date as yyyy-MM-dd, from the compiler's date text.
QString build_date_text();
QString build_date_text_from(const QString& compiler_date);

// A drop shadow owned by the widget, offset (0, vertical_offset), colour rgba(29, 64, 112, alpha).
void apply_drop_shadow(QWidget* widget, int blur, int vertical_offset, int alpha);

// An image file beside the running program, else in the build tree's "resource/images";
// empty when neither has it.
QString image_path(const QString& file_name);

}  // namespace ReceiverUi
