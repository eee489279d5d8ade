/*
 * Turns decoded frames into textures on the GUI thread, draws them with a shader and lays the
 * sender's cursor over them as a label. present() rebuilds the program and textures when the
 * format changes, uploads the planes and asks for a repaint; paintGL() then draws whatever the
 * textures hold. Frames that arrive before initializeGL() has run are dropped. The cursor calls
 * are queued to the widget's thread, where the apply_ methods change the cursor state and
 * update_cursor_overlay() places the label. The texture size is shared by both paths, as it
 * decides the picture's rectangle.
 */
#include "ui/player/video_render_widget.h"

#include <QLabel>
#include <QOpenGLContext>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "common/category_logger.h"
#include "common/log_helpers.h"
#include "config/config_manager.h"
#include "ui/player/cursor_image.h"
#include "ui/player/render_geometry.h"

namespace ovix_receivers::ui::player {

namespace {

using common::CategoryLogger;

std::shared_ptr<CategoryLogger> logger() { return CategoryLogger::get(QStringLiteral("VideoRenderWidget")); }

// Corner positions, then their texture coordinates: the picture's first row at the top.
const GLfloat kVertices[16] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f,
                               0.0f,  1.0f,  1.0f, 1.0f,  0.0f,  0.0f, 1.0f, 0.0f};

const char* kVertexShader =
    "attribute vec2 vertexIn;\n"
    "attribute vec2 textureIn;\n"
    "varying vec2 textureOut;\n"
    "void main(void) {\n"
    "    gl_Position = vec4(vertexIn, 0.0, 1.0);\n"
    "    textureOut = textureIn;\n"
    "}\n";

// Limited-range pictures expand luma from 16..235 and chroma from 16..240; full-range samples
// are used as they are. Then BT.709.
const char* kConvert =
    "    if (fullRange < 0.5) {\n"
    "        y = 1.1644 * (y - 0.0625);\n"
    "        u = u * 1.1384;\n"
    "        v = v * 1.1384;\n"
    "    }\n"
    "    gl_FragColor = vec4(y + 1.5748 * v, y - 0.1873 * u - 0.4681 * v, y + 1.8556 * u, 1.0);\n"
    "}\n";

// Puts the fragment shader together from a sampling part for the format and the shared conversion
// in kConvert, which also closes main(). Both sampling parts must therefore leave y, u and v
// defined, with chroma centred on zero, and declare fullRange.
QString fragment_shader(int format, bool gles) {
  // OpenGL ES has no default float precision in fragment shaders, so the text would not compile
  // there without this line.
  QString text = gles ? QStringLiteral("precision mediump float;\n") : QString();
  text += QStringLiteral("varying vec2 textureOut;\nuniform sampler2D textureY;\n");
  if (format == media::output::kRenderFormatYuv420p) {
    text += QStringLiteral(
        "uniform sampler2D textureU;\n"
        "uniform sampler2D textureV;\n"
        "uniform float fullRange;\n"
        "void main(void) {\n"
        "    float y = texture2D(textureY, textureOut).r;\n"
        "    float u = texture2D(textureU, textureOut).r - 0.5;\n"
        "    float v = texture2D(textureV, textureOut).r - 0.5;\n");
  } else {
    // The interleaved chroma plane is uploaded as luminance-alpha: the first byte of each pair is
    // read from r, the second from a.
    text += QStringLiteral(
        "uniform sampler2D textureUV;\n"
        "uniform float fullRange;\n"
        "void main(void) {\n"
        "    float y = texture2D(textureY, textureOut).r;\n"
        "    float u = texture2D(textureUV, textureOut).r - 0.5;\n"
        "    float v = texture2D(textureUV, textureOut).a - 0.5;\n");
  }
  return text + QLatin1String(kConvert);
}

// Makes the widget's context current for GL work outside paintGL and restores on leaving.
class CurrentContext {
 public:
  explicit CurrentContext(QOpenGLWidget* widget) : widget_(widget) { widget_->makeCurrent(); }
  ~CurrentContext() { widget_->doneCurrent(); }
  CurrentContext(const CurrentContext&) = delete;
  CurrentContext& operator=(const CurrentContext&) = delete;

 private:
  QOpenGLWidget* widget_;
};

}  // namespace

VideoRenderWidget::VideoRenderWidget(QWidget* parent)
    : QOpenGLWidget(parent), vertex_buffer_(QOpenGLBuffer::VertexBuffer) {
  setMinimumSize(320, 180);
  setAutoFillBackground(false);
  cursor_label_ = new QLabel(this);
  // Mouse events pass through the label to the widget beneath, so the drawn cursor does not
  // intercept them.
  cursor_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  cursor_label_->setStyleSheet(QStringLiteral("background: transparent;"));
  cursor_label_->hide();
}

// The GL objects have to be deleted with the context current and before the base class destroys
// that context. If initializeGL() never ran there is nothing to delete.
VideoRenderWidget::~VideoRenderWidget() {
  if (context() && gl_initialised_) {
    CurrentContext current(this);
    release_textures();
    vertex_buffer_.destroy();
    program_.removeAllShaders();
  }
}

void VideoRenderWidget::initializeGL() {
  initializeOpenGLFunctions();
  glDisable(GL_DEPTH_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  vertex_buffer_.create();
  vertex_buffer_.bind();
  // The quad never changes: the picture is placed through the viewport in paintGL(), so one upload
  // lasts for the life of the widget.
  vertex_buffer_.allocate(kVertices, sizeof(kVertices));
  vertex_buffer_.release();
  gl_initialised_ = true;
}

// The viewport is set on each paint, so a new size only has to move and rescale the cursor label.
void VideoRenderWidget::resizeGL(int, int) { update_cursor_overlay(); }

void VideoRenderWidget::present(const media::output::RenderFrame& frame) {
  if (QThread::currentThread() != thread()) {
    common::log_error(logger(), "present must be called on the GUI thread");
    return;
  }
  if (!isValid() || !gl_initialised_) return;
  CurrentContext current(this);
  // The formats differ in the number of textures and in their samplers, so neither the program nor
  // the textures can be carried over.
  if (frame.format != format_) {
    format_ = frame.format;
    program_.removeAllShaders();
    program_ready_ = false;
    release_textures();
  }
  if (!program_ready_) {
    // A frame of format 0 has dropped the old picture by now and has nothing to build; paintGL()
    // then leaves the view black.
    if (format_ == 0) return;
    const bool gles = context()->isOpenGLES();
    program_.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    program_.addShaderFromSourceCode(QOpenGLShader::Fragment, fragment_shader(format_, gles));
    // Attribute locations take effect at link time, so they are bound before link().
    program_.bindAttributeLocation("vertexIn", 0);
    program_.bindAttributeLocation("textureIn", 1);
    program_ready_ = program_.link();
    if (!program_ready_) return;
  }
  // Assigned after the upload because ensure_textures() may call release_textures(), which clears
  // the flag. A frame that fails to upload leaves it false.
  has_picture_ = upload_frame(frame);
  if (has_picture_) update();
}

bool VideoRenderWidget::upload_frame(const media::output::RenderFrame& frame) {
  if (frame.format == 0 || frame.format != format_ || frame.width <= 0 || frame.height <= 0) return false;
  if (!ensure_textures(frame.width, frame.height)) return false;
  full_range_ = frame.full_range;
  // Rows are taken as tightly aligned bytes; the row length below, counted in pixels, skips the
  // padding. With a width of 1918 and a stride of 1920, the last two bytes of each row are passed
  // over.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  bool ok = frame.planes[0] && frame.strides[0] >= frame.width;
  if (ok) {
    glBindTexture(GL_TEXTURE_2D, textures_[0]);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.strides[0]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                    frame.planes[0]);
  }
  // Chroma has half the size in both directions, rounded down as in ensure_textures(): 1920x1080
  // gives 960x540. The two calculations must agree, or the upload would not match the texture's
  // storage.
  const int cw = frame.width / 2;
  const int ch = frame.height / 2;
  if (ok && format_ == media::output::kRenderFormatYuv420p) {
    ok = upload_chroma(textures_[1], frame.planes[1], frame.strides[1], cw, ch, 1) &&
         upload_chroma(textures_[2], frame.planes[2], frame.strides[2], cw, ch, 1);
  } else if (ok) {
    ok = upload_chroma(textures_[1], frame.planes[1], frame.strides[1], cw, ch, 2);
  }
  // Unpack state belongs to the context, so the row length is reset before other uploads can
  // inherit it.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  return ok;
}

bool VideoRenderWidget::upload_chroma(unsigned texture, const uint8_t* plane, int stride, int width,
                                      int height, int bytes_per_pixel) {
  if (texture == 0 || !plane || width <= 0 || height <= 0) return false;
  // The row length is given in whole pixels, so a stride must cover the row and divide evenly: 960
  // two-byte pixels with a stride of 2048 give a row length of 1024, while a stride of 1919 is
  // refused.
  if (stride < width * bytes_per_pixel || stride % bytes_per_pixel != 0) return false;
  glBindTexture(GL_TEXTURE_2D, texture);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / bytes_per_pixel);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height,
                  bytes_per_pixel == 2 ? GL_LUMINANCE_ALPHA : GL_LUMINANCE, GL_UNSIGNED_BYTE, plane);
  return true;
}

// Makes sure textures of the given size exist. Comparing the size is enough, because present()
// releases the textures on a format change and that sets the stored size to zero. It needs the
// widget's context current.
bool VideoRenderWidget::ensure_textures(int width, int height) {
  if (format_ == 0 || width < 1 || height < 1) return false;
  if (width == texture_width_ && height == texture_height_ && textures_[0] != 0) return true;
  release_textures();
  texture_width_ = width;
  texture_height_ = height;
  // The picture's rectangle follows from the size just stored, so the cursor label has to be
  // placed anew.
  update_cursor_overlay();
  const int count = format_ == media::output::kRenderFormatYuv420p ? 3 : 2;
  glGenTextures(count, textures_);
  for (int i = 0; i < count; ++i) {
    glBindTexture(GL_TEXTURE_2D, textures_[i]);
    // Without mipmaps the default minifying filter would leave the texture incomplete, so a plain
    // linear one is set. Clamping keeps the opposite edge from bleeding into the border pixels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const bool uv = format_ == media::output::kRenderFormatNv12 && i == 1;
    const GLenum kind = uv ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
    const int w = i == 0 ? width : width >> 1;
    const int h = i == 0 ? height : height >> 1;
    // This reserves storage and passes no pixels; upload_frame() fills it with glTexSubImage2D,
    // frame after frame, without reallocating.
    glTexImage2D(GL_TEXTURE_2D, 0, kind, std::max(1, w), std::max(1, h), 0, kind, GL_UNSIGNED_BYTE, nullptr);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return true;
}

// Must run with the context current. Besides deleting the textures it clears the picture flag and
// the size, so video_rect() becomes empty and the next ensure_textures() creates everything again.
void VideoRenderWidget::release_textures() {
  for (unsigned& texture : textures_) {
    if (texture != 0) glDeleteTextures(1, &texture);
    texture = 0;
  }
  has_picture_ = false;
  texture_width_ = 0;
  texture_height_ = 0;
}

QRect VideoRenderWidget::video_rect() const {
  return video_rect_for(QSize(texture_width_, texture_height_), size(),
                        config::ConfigManager::instance().receiverSettings().display_aspect_ratio);
}

// Works in device pixels, while video_rect() is in widget coordinates; each edge is therefore
// multiplied by the pixel ratio. The whole surface is cleared first, which paints the bars, and
// the viewport is then narrowed to the picture.
void VideoRenderWidget::paintGL() {
  const qreal ratio = devicePixelRatioF();
  const int full_w = std::max(1, static_cast<int>(std::lround(width() * ratio)));
  const int full_h = std::max(1, static_cast<int>(std::lround(height() * ratio)));
  glViewport(0, 0, full_w, full_h);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!has_picture_) return;
  const QRect rect = video_rect();
  if (!rect.isEmpty()) {
    const int x = static_cast<int>(std::lround(rect.x() * ratio));
    // OpenGL counts y from the bottom. In a 1000x1000 widget at ratio 2, a rectangle with y = 219
    // and height 562 gives 2000 - 1562 = 438, leaving bars of 438 pixels above and below.
    const int y = full_h - static_cast<int>(std::lround((rect.y() + rect.height()) * ratio));
    const int w = std::max(1, static_cast<int>(std::lround(rect.width() * ratio)));
    const int h = std::max(1, static_cast<int>(std::lround(rect.height() * ratio)));
    glViewport(x, y, w, h);
  }
  if (!program_.bind()) return;
  vertex_buffer_.bind();
  const int vertex_in = program_.attributeLocation("vertexIn");
  const int texture_in = program_.attributeLocation("textureIn");
  program_.enableAttributeArray(vertex_in);
  program_.setAttributeBuffer(vertex_in, GL_FLOAT, 0, 2, 2 * sizeof(GLfloat));
  program_.enableAttributeArray(texture_in);
  // The texture coordinates follow the four corner positions in the same buffer, hence the offset
  // of 8 floats.
  program_.setAttributeBuffer(texture_in, GL_FLOAT, 8 * sizeof(GLfloat), 2, 2 * sizeof(GLfloat));

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, textures_[0]);
  // Sampler uniforms take the number of a texture unit, not a texture name; 0, 1 and 2 match the
  // units activated here.
  program_.setUniformValue("textureY", 0);
  program_.setUniformValue("fullRange", full_range_ ? 1.0f : 0.0f);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, textures_[1]);
  if (format_ == media::output::kRenderFormatYuv420p) {
    program_.setUniformValue("textureU", 1);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, textures_[2]);
    program_.setUniformValue("textureV", 2);
  } else {
    program_.setUniformValue("textureUV", 1);
  }
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  program_.disableAttributeArray(vertex_in);
  program_.disableAttributeArray(texture_in);
  // Leaves unit 0 active, because the upload code binds its textures without choosing a unit.
  glActiveTexture(GL_TEXTURE0);
  vertex_buffer_.release();
  program_.release();
}

// Called after each change of widget size, picture size or cursor state. The label is hidden
// unless there is a visible cursor, an image and a picture to relate it to.
void VideoRenderWidget::update_cursor_overlay() {
  const QRect rect = video_rect();
  const QSize picture(texture_width_, texture_height_);
  if (!cursor_visible_ || cursor_image_.isNull() || picture.width() <= 0 || picture.height() <= 0 ||
      rect.isEmpty()) {
    cursor_label_->hide();
    return;
  }
  const QRect label = cursor_label_rect(rect, picture, cursor_image_.size(), cursor_x_, cursor_y_);
  // Scaled from the original image each time, so repeated resizing does not degrade it.
  cursor_label_->setPixmap(
      cursor_image_.scaled(label.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  cursor_label_->setGeometry(label);
  cursor_label_->show();
  cursor_label_->raise();
}

// The four cursor operations come from the engine's thread: they carry copies of their
// arguments to the widget's thread, and work for a widget already gone is dropped.
void VideoRenderWidget::set_cursor_position(int16_t x, int16_t y) {
  const int wx = x;
  const int wy = y;
  QMetaObject::invokeMethod(
      this, [this, wx, wy] { apply_cursor_position(wx, wy); }, Qt::QueuedConnection);
}

void VideoRenderWidget::set_cursor_image(const void* png, size_t size) {
  // The length is narrowed to int in the next statement, so larger sizes are refused here.
  if (!png || size == 0 || size > 2147483647u) return;
  // A deep copy, because the queued call runs after this method has returned and the caller's
  // buffer may be gone by then.
  QByteArray bytes(static_cast<const char*>(png), static_cast<int>(size));
  QMetaObject::invokeMethod(
      this, [this, bytes] { apply_cursor_image(bytes); }, Qt::QueuedConnection);
}

void VideoRenderWidget::show_cursor() {
  QMetaObject::invokeMethod(
      this, [this] { apply_cursor_visible(true); }, Qt::QueuedConnection);
}

void VideoRenderWidget::hide_cursor() {
  QMetaObject::invokeMethod(
      this, [this] { apply_cursor_visible(false); }, Qt::QueuedConnection);
}

void VideoRenderWidget::apply_cursor_position(int x, int y) {
  cursor_x_ = x;
  cursor_y_ = y;
  update_cursor_overlay();
}

void VideoRenderWidget::apply_cursor_image(const QByteArray& png) {
  QSize claimed;
  // Just a decoded image refreshes the overlay; after either failure the label stays as it is.
  switch (decode_cursor_png(png, &cursor_image_, &claimed)) {
    case CursorDecode::Ok:
      update_cursor_overlay();
      return;
    case CursorDecode::TooLarge:
      common::log_at(logger(), common::LogLevel::Warn, "Cursor image of %dx%d refused: larger than %dx%d",
                     claimed.width(), claimed.height(), kMaxCursorSide, kMaxCursorSide);
      return;
    case CursorDecode::Undecodable:
      common::log_at(logger(), common::LogLevel::Warn, "Unable to decode cursor image");
      return;
  }
}

// Blanks the local pointer over the widget while the sender's cursor is shown. The flag is kept
// even when no image or picture has arrived, so the label appears once both are there.
void VideoRenderWidget::apply_cursor_visible(bool visible) {
  if (visible) {
    setCursor(Qt::BlankCursor);
  } else {
    unsetCursor();
  }
  cursor_visible_ = visible;
  update_cursor_overlay();
}

}  // namespace ovix_receivers::ui::player
