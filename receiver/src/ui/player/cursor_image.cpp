/*
 * Turns PNG bytes into a pixmap, checking the size claimed by the header before any pixels are
 * decoded.
 */
#include "ui/player/cursor_image.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace ovix_receivers::ui::player {

CursorDecode decode_cursor_png(const QByteArray& png, QPixmap* image, QSize* size) {
  QBuffer buffer;
  buffer.setData(png);
  if (!buffer.open(QIODevice::ReadOnly)) return CursorDecode::Undecodable;
  QImageReader reader(&buffer, "png");
  reader.setDecideFormatFromContent(false);
  const QSize claimed = reader.size();
  // Reported ahead of the checks, so a refusal still carries the size.
  if (size) *size = claimed;
  if (!claimed.isValid()) return CursorDecode::Undecodable;
  // Each side is limited separately: 512x512 passes, 513x1 does not.
  if (claimed.width() > kMaxCursorSide || claimed.height() > kMaxCursorSide) return CursorDecode::TooLarge;
  QImage decoded;
  if (!reader.read(&decoded) || decoded.isNull()) return CursorDecode::Undecodable;
  *image = QPixmap::fromImage(decoded);
  return CursorDecode::Ok;
}

}  // namespace ovix_receivers::ui::player
