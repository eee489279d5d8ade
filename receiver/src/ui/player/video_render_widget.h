#pragma once
// One cast's pictures and the sender's cursor, drawn with OpenGL: the planes of each picture go
// into luminance textures and a fragment shader turns them into RGB with BT.709 coefficients.
#include <QByteArray>
#include <QOpenGLBuffer>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QPixmap>

#include "media/output/i_video_rander.h"

class QLabel;

namespace ovix_receivers::ui::player {

class VideoRenderWidget : public QOpenGLWidget,
                          public media::output::IVideoRander,
                          protected QOpenGLFunctions {
  Q_OBJECT

 public:
  explicit VideoRenderWidget(QWidget* parent = nullptr);
  ~VideoRenderWidget() override;

  void present(const media::output::RenderFrame& frame) override;
  void set_cursor_position(int16_t x, int16_t y) override;
  void set_cursor_image(const void* png, size_t size) override;
  void show_cursor() override;
  void hide_cursor() override;

  // The picture's place in the widget under the current aspect setting.
  QRect video_rect() const;
  QLabel* cursor_label() const { return cursor_label_; }
  bool has_picture() const { return has_picture_; }

 protected:
  void initializeGL() override;
  void resizeGL(int w, int h) override;
  void paintGL() override;

 private:
  bool upload_frame(const media::output::RenderFrame& frame);
  bool upload_chroma(unsigned texture, const uint8_t* plane, int stride, int width, int height,
                     int bytes_per_pixel);
  bool ensure_textures(int width, int height);
  void release_textures();
  void update_cursor_overlay();
  void apply_cursor_position(int x, int y);
  void apply_cursor_image(const QByteArray& png);
  void apply_cursor_visible(bool visible);

  bool has_picture_ = false;
  bool full_range_ = false;
  int format_ = 0;
  int texture_width_ = 0;
  int texture_height_ = 0;
  int cursor_x_ = 0;
  int cursor_y_ = 0;
  QLabel* cursor_label_ = nullptr;
  QPixmap cursor_image_;
  bool cursor_visible_ = false;
  bool gl_initialised_ = false;
  bool program_ready_ = false;
  QOpenGLBuffer vertex_buffer_;
  QOpenGLShaderProgram program_;
  unsigned textures_[3] = {0, 0, 0};
};

}  // namespace ovix_receivers::ui::player
