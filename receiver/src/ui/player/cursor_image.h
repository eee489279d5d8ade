#pragma once
// Decoding of the sender's cursor PNG. The header is read first: a few bytes of PNG can claim
// a picture of gigabytes, which must never be decoded on the GUI thread.
#include <QByteArray>
#include <QPixmap>

namespace ovix_receivers::ui::player {

// Larger cursor images are refused (no sender's pointer comes near this).
constexpr int kMaxCursorSide = 512;

enum class CursorDecode { Ok, TooLarge, Undecodable };

// On Ok, *image holds the picture; otherwise *image is untouched. *size gets the size the
// header claims (invalid when the header cannot be read).
CursorDecode decode_cursor_png(const QByteArray& png, QPixmap* image, QSize* size);

}  // namespace ovix_receivers::ui::player
