// The OpenGL render widget on the X display (Xvfb with Mesa's llvmpipe): pictures presented as
// the video output presents them, checked by grabbing the framebuffer.
#include "ui/player/video_render_widget.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QLabel>
#include <QTest>
#include <QtEndian>
#include <thread>

#include "config/config_manager.h"
#include "player_test_support.h"
#include "ui/player/cursor_image.h"
#include "ui/player/render_geometry.h"

namespace {

using namespace ovix_receivers::ui::player;
using ovix_receivers::config::ConfigManager;
using ovix_receivers::media::output::RenderFrame;
using player_test::Rgb;

// 16:9, with a width that gives each of the eight bars 40 luma and 20 chroma columns.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

// Changes one field of the process-wide settings and writes the rest back as read. The tests use 0
// to keep the picture's shape and 1 to let a close shape fill the widget.
void set_aspect(int value) {
  auto settings = ConfigManager::instance().receiverSettings();
  settings.display_aspect_ratio = value;
  ConfigManager::instance().setReceiverSettings(settings);
}

// A picture of the eight bars with padded rows; the padding is bright, so it shows if the
// widget ever reads past a row.
struct Picture {
  // The frame's plane pointers lead into these vectors, so a Picture must outlive each use of its
  // frame. Moving one keeps the pointers good, but a copy's frame would still point into the
  // source.
  std::vector<uint8_t> y, u, v, uv;
  RenderFrame frame;
};

// Fills both chroma layouts whatever the format, then points the frame at the one that fits:
// separate U and V planes for format 1, interleaved pairs otherwise. Width and height should be
// even, because the chroma sizes are plain halves. At 320 wide the strides are 352 for luma, 176
// for U and V, and 336 for the pairs.
Picture bars(int format, bool full_range, int width = kWidth, int height = kHeight) {
  Picture p;
  const auto colours = player_test::colour_bars();
  const int ystride = width + 32;
  const int cw = width / 2, ch = height / 2;
  const int cstride = cw + 16;
  const int uvstride = cw * 2 + 16;
  p.y.assign(static_cast<size_t>(ystride) * height, 255);
  p.u.assign(static_cast<size_t>(cstride) * ch, 255);
  p.v.assign(static_cast<size_t>(cstride) * ch, 255);
  p.uv.assign(static_cast<size_t>(uvstride) * ch, 255);
  // At width 320, x 39 gives 312 / 320 = 0 and x 40 gives 1; the last column, 319, gives 7.
  auto bar_of = [&](int x) { return colours[static_cast<size_t>(x * 8 / width)]; };
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) p.y[row * ystride + x] = player_test::bt709(bar_of(x), full_range).y;
  }
  for (int row = 0; row < ch; ++row) {
    for (int x = 0; x < cw; ++x) {
      // One chroma sample serves luma columns 2x and 2x + 1. In the widths used here bars begin on
      // even columns, so both belong to the same bar and taking the left one is exact.
      const auto ycc = player_test::bt709(bar_of(2 * x), full_range);
      p.u[row * cstride + x] = ycc.cb;
      p.v[row * cstride + x] = ycc.cr;
      p.uv[row * uvstride + 2 * x] = ycc.cb;
      p.uv[row * uvstride + 2 * x + 1] = ycc.cr;
    }
  }
  RenderFrame& f = p.frame;
  f.width = width;
  f.height = height;
  f.format = format;
  f.full_range = full_range;
  f.planes[0] = p.y.data();
  f.strides[0] = ystride;
  if (format == 1) {
    f.planes[1] = p.u.data();
    f.planes[2] = p.v.data();
    f.strides[1] = f.strides[2] = cstride;
  } else {
    f.planes[1] = p.uv.data();
    f.strides[1] = uvstride;
  }
  return p;
}

// Compares each channel by itself. A 0.75 channel is 191.25, rounded to 191, so a tolerance of 4
// accepts 187 to 195.
bool near(QRgb pixel, const Rgb& expected, int tolerance) {
  auto close = [&](int got, double want) {
    return std::abs(got - static_cast<int>(std::lround(want * 255))) <= tolerance;
  };
  return close(qRed(pixel), expected.r) && close(qGreen(pixel), expected.g) &&
         close(qBlue(pixel), expected.b);
}

QString describe(QRgb pixel) {
  return QStringLiteral("(%1, %2, %3)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel));
}

class VideoRenderWidgetTest : public ::testing::Test {
 protected:
  // The order counts: the aspect setting is reset before anything is painted, and the widget must
  // have been shown and painted once before it accepts a picture.
  void SetUp() override {
    set_aspect(0);
    widget_ = std::make_unique<VideoRenderWidget>();
    widget_->resize(kWidth, kHeight);
    widget_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget_.get()));
    // The first paint initialises GL.
    widget_->grabFramebuffer();
  }
  // The setting lives in a process-wide object and would otherwise carry over into later tests.
  void TearDown() override { set_aspect(0); }

  // grabFramebuffer paints at once, so the image shows this frame without a turn of the event
  // loop.
  QImage presented(const RenderFrame& frame) {
    widget_->present(frame);
    return widget_->grabFramebuffer();
  }

  std::unique_ptr<VideoRenderWidget> widget_;
};

TEST_F(VideoRenderWidgetTest, ColourBarsMatchBt709InBothFormatsAndRanges) {
  struct Case {
    int format;
    bool full_range;
  };
  const Case cases[] = {{1, false}, {1, true}, {2, false}, {2, true}};
  const auto colours = player_test::colour_bars();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " full range " << c.full_range);
    Picture p = bars(c.format, c.full_range);
    const QImage image = presented(p.frame);
    ASSERT_TRUE(widget_->has_picture());
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    for (size_t i = 0; i < colours.size(); ++i) {
      // The middle of each bar, from x 20 for the first to x 300 for the last, well away from the
      // edges where chroma filtering may mix two colours.
      const int x = static_cast<int>(i) * kWidth / 8 + kWidth / 16;
      // A misread stride shifts the picture further with each row, so rows near the top, in the
      // middle and near the bottom are all sampled.
      for (int y : {2, kHeight / 2, kHeight - 3}) {
        const QRgb pixel = image.pixel(x, y);
        EXPECT_TRUE(near(pixel, colours[i], 4))
            << "bar " << i << " at (" << x << ", " << y << ") is " << describe(pixel).toStdString();
      }
    }
  }
}

TEST_F(VideoRenderWidgetTest, WidePictureIsLetterboxedAndStretchedOnlyWhenClose) {
  Picture p = bars(1, false, 320, 120);  // 8:3 in 16:9: 30 px bars above and below
  QImage image = presented(p.frame);
  EXPECT_EQ(image.pixel(20, 10), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(20, kHeight - 10), qRgb(0, 0, 0));
  EXPECT_TRUE(near(image.pixel(20, kHeight / 2), player_test::colour_bars()[0], 4));
  EXPECT_EQ(widget_->video_rect(), QRect(0, 30, 320, 120));

  // 16:10 in 16:9 is within 18 %: automatic adjustment fills the widget at the next paint.
  Picture close = bars(2, false, 320, 200);
  presented(close.frame);
  // Fitted to the height, the picture is 320 * 180 / 200 = 288 wide, which leaves 16 px on each
  // side.
  EXPECT_EQ(widget_->video_rect(), QRect(16, 0, 288, 180));
  set_aspect(1);
  // No new picture is presented: the repaint alone must pick up the changed setting and place the
  // uploaded picture again.
  image = widget_->grabFramebuffer();
  EXPECT_EQ(widget_->video_rect(), QRect(0, 0, kWidth, kHeight));
  EXPECT_TRUE(near(image.pixel(2, kHeight / 2), player_test::colour_bars()[0], 4));
}

TEST_F(VideoRenderWidgetTest, OddNv12ChromaStridePaintsBlackUntilAPictureUploads) {
  Picture p = bars(2, false);
  presented(p.frame);
  ASSERT_TRUE(widget_->has_picture());
  // Interleaved chroma takes two bytes per sample, so an odd stride is no whole number of pairs.
  // The 336 restored below is the stride that bars() chose.
  p.frame.strides[1] = 321;
  // A refused picture also ends the display of the one before it: the widget goes black instead of
  // keeping a stale image.
  QImage image = presented(p.frame);
  EXPECT_FALSE(widget_->has_picture());
  EXPECT_EQ(image.pixel(20, 90), qRgb(0, 0, 0));
  p.frame.strides[1] = 336;
  image = presented(p.frame);
  EXPECT_TRUE(widget_->has_picture());
  EXPECT_TRUE(near(image.pixel(20, 90), player_test::colour_bars()[0], 4));
  // A missing plane fails the same way.
  p.frame.planes[0] = nullptr;
  presented(p.frame);
  EXPECT_FALSE(widget_->has_picture());
}

// Built without the fixture, whose SetUp would already have shown and painted the widget.
TEST(VideoRenderWidgetLifecycle, PresentBeforeTheFirstShowOrOffTheGuiThreadIsIgnored) {
  VideoRenderWidget widget;
  widget.resize(kWidth, kHeight);
  Picture p = bars(1, false);
  widget.present(p.frame);
  EXPECT_FALSE(widget.has_picture());

  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  widget.grabFramebuffer();
  // Joined before the checks, so the refused call has finished and written its error line by then.
  std::thread other([&] { widget.present(p.frame); });
  other.join();
  EXPECT_FALSE(widget.has_picture());
  EXPECT_TRUE(player_test::program_log().contains(
      "[VideoRenderWidget] [error] present must be called on the GUI thread"));

  widget.present(p.frame);
  EXPECT_TRUE(widget.has_picture());
  EXPECT_TRUE(near(widget.grabFramebuffer().pixel(20, 90), player_test::colour_bars()[0], 4));
}

// One solid colour is enough, as the cursor tests compare only sizes and positions.
QImage arrow(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::red);
  return image;
}

TEST_F(VideoRenderWidgetTest, CursorLabelFollowsThePictureScale) {
  QLabel* label = widget_->cursor_label();
  // An image before any picture: nothing to place it on yet.
  const QByteArray png = player_test::png_of(arrow(16, 12));
  // Image, position and the request to show are all given before a picture exists. They must be
  // remembered, since the picture that follows makes the label appear without any of them being
  // repeated.
  widget_->set_cursor_image(png.constData(), static_cast<size_t>(png.size()));
  widget_->set_cursor_position(100, 50);
  widget_->show_cursor();
  QCoreApplication::processEvents();
  EXPECT_FALSE(label->isVisible());

  Picture p = bars(1, false, 640, 360);  // shown at half size
  presented(p.frame);
  QCoreApplication::processEvents();
  ASSERT_TRUE(label->isVisible());
  // The scale is 320 / 640 = 0.5, so position (100, 50) becomes (50, 25) and the 16 x 12 image
  // becomes 8 x 6.
  EXPECT_EQ(label->geometry(), QRect(50, 25, 8, 6));
  // The widget's own pointer is blanked while the label stands in for it, and hide_cursor brings
  // the arrow back.
  EXPECT_EQ(widget_->cursor().shape(), Qt::BlankCursor);

  // 65535 from the wire is -1 in picture pixels.
  widget_->set_cursor_position(static_cast<int16_t>(static_cast<uint16_t>(65535)), 7);
  // At scale 0.5, x is -0.5 and y is 3.5; both round away from zero, to -1 and 4.
  QCoreApplication::processEvents();
  EXPECT_EQ(label->geometry(), QRect(-1, 4, 8, 6));

  widget_->hide_cursor();
  QCoreApplication::processEvents();
  EXPECT_FALSE(label->isVisible());
  EXPECT_EQ(widget_->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(VideoRenderWidgetTest, CursorCallsFromAnotherThreadRunOnTheWidgetsThread) {
  Picture p = bars(2, false);
  presented(p.frame);
  const QByteArray png = player_test::png_of(arrow(10, 10));
  std::thread engine([&] {
    widget_->set_cursor_image(png.constData(), static_cast<size_t>(png.size()));
    widget_->set_cursor_position(30, 40);
    widget_->show_cursor();
  });
  // The calls have returned by now, but the label may change only once this thread runs its event
  // loop, hence the wait below.
  engine.join();
  QLabel* label = widget_->cursor_label();
  EXPECT_TRUE(player_test::run_until([&] { return label->isVisible(); }, 2000));
  // Picture and widget have the same size, so the scale is 1 and the numbers arrive unchanged.
  EXPECT_EQ(label->geometry(), QRect(30, 40, 10, 10));
}

// A PNG whose header claims side x side pixels, with a tiny compressed body of zeros.
QByteArray png_bomb(uint32_t side) {
  // The length field counts the data alone while the CRC covers type and data, which is why those
  // two are joined first. With correct CRCs the chunks are well formed, and the claimed size is
  // what stands out.
  auto chunk = [](const char* type, const QByteArray& data) {
    QByteArray out;
    uchar length[4];
    qToBigEndian<quint32>(static_cast<quint32>(data.size()), length);
    out.append(reinterpret_cast<const char*>(length), 4);
    QByteArray body = QByteArray(type, 4) + data;
    out.append(body);
    uchar crc[4];
    qToBigEndian<quint32>(static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                                     static_cast<uInt>(body.size()))),
                          crc);
    out.append(reinterpret_cast<const char*>(crc), 4);
    return out;
  };
  // Width goes to byte 0 and height to byte 4, both big-endian; the bytes left at zero select the
  // default compression, filter and interlace methods.
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(side, reinterpret_cast<uchar*>(ihdr.data()));
  qToBigEndian<quint32>(side, reinterpret_cast<uchar*>(ihdr.data()) + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 6;  // RGBA
  // Far less than the header promises: 60000 x 60000 pixels of four bytes would be 14.4 GB.
  QByteArray zeros(4096, '\0');
  QByteArray idat = qCompress(zeros).mid(4);  // zlib stream without Qt's length prefix
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) + chunk("IEND", {});
}

// The limit applies to each side: 513 x 1 is refused although it has few pixels, and 512 x 512
// passes. A refusal still reports the claimed size, and neither kind of failure touches the pixmap
// passed in.
TEST(CursorImage, HeaderSizeDecidesBeforeAnyDecoding) {
  QPixmap image;
  QSize claimed;
  EXPECT_EQ(decode_cursor_png(png_bomb(60000), &image, &claimed), CursorDecode::TooLarge);
  EXPECT_EQ(claimed, QSize(60000, 60000));
  EXPECT_TRUE(image.isNull());
  EXPECT_EQ(decode_cursor_png(player_test::png_of(arrow(513, 1)), &image, &claimed), CursorDecode::TooLarge);
  EXPECT_EQ(decode_cursor_png(player_test::png_of(arrow(512, 512)), &image, &claimed), CursorDecode::Ok);
  EXPECT_EQ(image.size(), QSize(512, 512));
  EXPECT_EQ(decode_cursor_png(QByteArray("not a png"), &image, &claimed), CursorDecode::Undecodable);
  EXPECT_EQ(image.size(), QSize(512, 512));
}

TEST_F(VideoRenderWidgetTest, BombAndBrokenCursorImagesKeepThePreviousOneWithOneWarning) {
  Picture p = bars(1, false);
  presented(p.frame);
  const QByteArray good = player_test::png_of(arrow(20, 20));
  widget_->set_cursor_image(good.constData(), static_cast<size_t>(good.size()));
  widget_->show_cursor();
  QCoreApplication::processEvents();
  ASSERT_EQ(widget_->cursor_label()->size(), QSize(20, 20));

  // The log may already hold such lines, so the test counts the increase instead of looking for
  // one line.
  const int refused_before =
      player_test::program_log().count("[VideoRenderWidget] [warn] Cursor image of 60000x60000 refused");
  const QByteArray bomb = png_bomb(60000);
  widget_->set_cursor_image(bomb.constData(), static_cast<size_t>(bomb.size()));
  QCoreApplication::processEvents();
  EXPECT_EQ(
      player_test::program_log().count("[VideoRenderWidget] [warn] Cursor image of 60000x60000 refused"),
      refused_before + 1);
  // The eight signature bytes followed by six that form no chunk: it begins like a PNG and then
  // fails to decode.
  const QByteArray broken("\x89PNG\r\n\x1a\nbroken", 14);
  widget_->set_cursor_image(broken.constData(), static_cast<size_t>(broken.size()));
  // A null pointer with a length and a valid pointer with length 0 must both leave the current
  // image alone.
  widget_->set_cursor_image(nullptr, 10);
  widget_->set_cursor_image(good.constData(), 0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(
      player_test::program_log().contains("[VideoRenderWidget] [warn] Unable to decode cursor image"));
  // Placing the label again shows which image is held: it is still 20 x 20 after all four bad
  // calls.
  widget_->set_cursor_position(0, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(widget_->cursor_label()->geometry(), QRect(0, 0, 20, 20));
}

TEST(VideoRect, AspectRulesForBothSettings) {
  struct Case {
    QSize picture, widget;
    int setting;
    QRect expected;
  };
  // Worked example: 1080 x 1920 fitted to a height of 1080 is 607.5 wide, cut to 607, and (1920 -
  // 607) / 2 gives x 656. An empty picture or widget gives an empty rectangle.
  const Case cases[] = {
      {{1920, 1080}, {1920, 1200}, 1, {0, 0, 1920, 1200}},   // within 18 %: stretched
      {{1920, 1080}, {1920, 1200}, 0, {0, 60, 1920, 1080}},  // kept: 60 px bars
      {{1080, 1920}, {1920, 1080}, 1, {656, 0, 607, 1080}},  // portrait: pillarboxed
      {{1080, 1920}, {1920, 1080}, 0, {656, 0, 607, 1080}},
      {{1920, 1080}, {1080, 1920}, 1, {0, 656, 1080, 607}},  // landscape in portrait
      {{1280, 720}, {1920, 1080}, 0, {0, 0, 1920, 1080}},    // same shape
      {{4, 3}, {1920, 1080}, 1, {240, 0, 1440, 1080}},       // 4:3 is 25 % off 16:9
      {{0, 1080}, {1920, 1080}, 1, {}},
      {{1920, 1080}, {0, 0}, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(video_rect_for(c.picture, c.widget, c.setting), c.expected)
        << c.picture.width() << "x" << c.picture.height() << " in " << c.widget.width() << "x"
        << c.widget.height() << " setting " << c.setting;
  }
}

// The arguments are the video rectangle, the picture size, the image size and the position in
// picture pixels. In the first case y and height are both 3 x 0.5 = 1.5, which rounds to 2. In the
// second the scale is 0.1, so (100, 200) moves by (10, 20) from the rectangle's corner, and a side
// of 0.4 is raised to 1.
TEST(CursorLabelRect, ScaleAndRoundingHalfAwayFromZero) {
  // Scale 0.5: 15 x 0.5 = 7.5 rounds to 8, -1 x 0.5 to -1.
  EXPECT_EQ(cursor_label_rect({0, 0, 960, 540}, {1920, 1080}, {15, 3}, -1, 3), QRect(-1, 2, 8, 2));
  // Offsets of the video rectangle; an image shrunk below a pixel keeps 1 x 1.
  EXPECT_EQ(cursor_label_rect({100, 50, 192, 108}, {1920, 1080}, {4, 4}, 100, 200), QRect(110, 70, 1, 1));
  // Without a video rectangle there is no scale to apply, so the result is a null rectangle.
  EXPECT_TRUE(cursor_label_rect({}, {1920, 1080}, {4, 4}, 0, 0).isNull());
}

}  // namespace
