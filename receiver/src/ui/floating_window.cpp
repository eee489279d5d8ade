#include "ui/floating_window.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "common/log_helpers.h"
#include "ui/components/floating_receiver_icon.h"
#include "ui/components/panel_frames.h"
#include "ui/components/window_components.h"

namespace ReceiverUi {

FloatingWindow::FloatingWindow(QWidget* parent) : QWidget(parent) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(window_title());
  setFixedSize(270, 112);
  setAttribute(Qt::WA_MouseTracking);
  setMouseTracking(true);
  setCursor(Qt::OpenHandCursor);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  card = new RoundedFrame(this);
  card->setObjectName(QStringLiteral("floatingCard"));
  card->setProperty("disconnectPrompt", false);
  outer->addWidget(card);

  auto* card_layout = new QHBoxLayout(card);
  card_layout->setContentsMargins(12, 12, 15, 12);
  card_layout->setSpacing(12);

  icon_frame = new QFrame(card);
  icon_frame->setObjectName(QStringLiteral("floatIcon"));
  auto* icon_layout = new QVBoxLayout(icon_frame);
  icon_layout->setContentsMargins(4, 4, 4, 4);
  auto* icon_holder = new QWidget(icon_frame);
  icon_holder->setFixedSize(48, 48);
  icon_stack = new QStackedLayout(icon_holder);
  icon_stack->setContentsMargins(0, 0, 0, 0);
  auto* receiver_glyph = new FloatingReceiverIcon(0, icon_holder);
  auto* disconnect_glyph = new FloatingReceiverIcon(1, icon_holder);
  icon_stack->addWidget(receiver_glyph);
  icon_stack->addWidget(disconnect_glyph);
  icon_layout->addWidget(icon_holder, 0, Qt::AlignCenter);
  card_layout->addWidget(icon_frame);

  auto* text_column = new QWidget(card);
  auto* text_layout = new QVBoxLayout(text_column);
  text_layout->setContentsMargins(0, 0, 0, 0);
  text_layout->setSpacing(4);
  title_label = new QLabel(text_column);
  title_label->setObjectName(QStringLiteral("floatTitle"));
  caption_label = new QLabel(text_column);
  caption_label->setObjectName(QStringLiteral("floatCaption"));
  text_layout->addWidget(title_label);
  text_layout->addWidget(caption_label);
  card_layout->addWidget(text_column, 1);

  // Every mouse event reaches the window itself; the icon is hit-tested by geometry.
  for (QWidget* w : {static_cast<QWidget*>(receiver_glyph), static_cast<QWidget*>(disconnect_glyph),
                     static_cast<QWidget*>(icon_frame), text_column, static_cast<QWidget*>(card)}) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  icon_holder->setAttribute(Qt::WA_TransparentForMouseEvents);

  apply_drop_shadow(card, 26, 10, 56);
  refresh_labels();
}

QString FloatingWindow::idle_title() { return QStringLiteral("无线投屏接收端"); }

QString FloatingWindow::title_text() const { return title_label->text(); }

QString FloatingWindow::caption_text() const { return caption_label->text(); }

void FloatingWindow::set_casting(bool value) {
  if (value == casting) {
    return;
  }
  casting = value;
  if (!casting) {
    hovering_icon = false;
  }
  refresh_labels();
}

void FloatingWindow::set_ip_address(const QString& ip) {
  ip_text = ip;
  refresh_labels();
}

void FloatingWindow::refresh_labels() {
  const bool prompt = casting && hovering_icon;
  card->setProperty("disconnectPrompt", prompt);
  card->style()->unpolish(card);
  card->style()->polish(card);
  icon_stack->setCurrentIndex(prompt ? 1 : 0);
  if (prompt) {
    title_label->setText(QStringLiteral("断开投屏"));
    caption_label->setText(QStringLiteral("点击断开连接"));
  } else if (casting) {
    title_label->setText(QStringLiteral("投屏中"));
    caption_label->setText(QStringLiteral("正在接收投屏"));
  } else {
    title_label->setText(idle_title());
    caption_label->setText(QStringLiteral("本机 IP  %1").arg(ip_text));
  }
}

bool FloatingWindow::is_over_icon(const QPoint& p) const {
  if (icon_frame == nullptr) {
    return false;
  }
  const QRect area(icon_frame->mapTo(this, QPoint(0, 0)), icon_frame->size());
  return area.contains(p);
}

void FloatingWindow::place_top_right() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return;
  }
  const QRect g = screen->availableGeometry();
  move(g.right() - width() - 8, g.top() + 8);
}

void FloatingWindow::restore_topmost() {
  raise();
  if (winId() == 0) {
    ovix_receivers::common::log_at("FloatingWindow", ovix_receivers::common::LogLevel::Warn,
                                   "Unable to restore topmost state because the window handle is null");
    return;
  }
  // The window manager keeps the stay-on-top hint; re-applying it (a flag change re-creates the
  // native window) is only needed when something has cleared it.
  if (!(windowFlags() & Qt::WindowStaysOnTopHint)) {
    const bool was_visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (was_visible) {
      show();
    }
  }
  update();
}

void FloatingWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  if (casting && is_over_icon(event->pos())) {
    icon_press_armed = true;
  } else {
    icon_press_armed = false;
    press_global_pos = event->globalPos();
    window_pos_at_press = pos();
    setCursor(Qt::ClosedHandCursor);
  }
  event->accept();
}

void FloatingWindow::mouseMoveEvent(QMouseEvent* event) {
  if (icon_press_armed) {
    const bool hovering = casting && is_over_icon(event->pos());
    if (hovering != hovering_icon) {
      hovering_icon = hovering;
      refresh_labels();
    }
    event->accept();
    return;
  }
  if ((event->buttons() & Qt::LeftButton) && !press_global_pos.isNull()) {
    move(window_pos_at_press + (event->globalPos() - press_global_pos));
    event->accept();
    return;
  }
  if (event->buttons() == Qt::NoButton) {
    const bool over = is_over_icon(event->pos());
    setCursor(over ? Qt::PointingHandCursor : Qt::OpenHandCursor);
    const bool hovering = casting && over;
    if (hovering != hovering_icon) {
      hovering_icon = hovering;
      refresh_labels();
    }
  }
  QWidget::mouseMoveEvent(event);
}

void FloatingWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  const bool kick = icon_press_armed && is_over_icon(event->pos());
  const bool was_armed = icon_press_armed;
  icon_press_armed = false;
  press_global_pos = QPoint(0, 0);
  if (kick) {
    emit sig_kickout_requested();
  }
  const bool over = casting && is_over_icon(event->pos());
  setCursor(over ? Qt::PointingHandCursor : Qt::OpenHandCursor);
  if (kick || was_armed || over != hovering_icon) {
    hovering_icon = over;
    refresh_labels();
  }
  event->accept();
}

void FloatingWindow::leaveEvent(QEvent* event) {
  if (hovering_icon) {
    hovering_icon = false;
    refresh_labels();
  }
  if (!icon_press_armed) {
    setCursor(Qt::OpenHandCursor);
  }
  QWidget::leaveEvent(event);
}

void FloatingWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  restore_topmost();
}

}  // namespace ReceiverUi
