#pragma once
// A 3D model's wireframe in the file preview: turned by dragging (sideways
// without limit, up and down to a quarter turn each way), drawn with an
// orthographic projection as one path of every triangle's edges. The path
// is built into one precomputed array of line ends per orientation and size,
// so a drag repaints without allocating.
#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QSizeF>
#include <QVector>
#include <QWidget>

#include "model/files/chat_model.h"

namespace kivora {

inline constexpr double kModelStartYaw = 0.6;
inline constexpr double kModelStartPitch = 0.4;
inline constexpr double kModelTurnPerPixel = 0.013;
inline constexpr double kModelStroke = 0.8;

// The screen position of a normalised point on a canvas of `size`.
QPointF projectModelPoint(const ChatModelPoint& point, double yaw, double pitch, QSizeF size);
// Every triangle's three edges as lines, in triangle order.
void modelWireframeLines(const ChatModel& model, double yaw, double pitch, QSizeF size, QVector<QPointF>& projected,
                         QVector<QLineF>& lines);
// The tilt after a vertical movement, limited to a quarter turn each way.
double turnedPitch(double pitch, double dy);
// One frame: the model's edges stroked 0.8 wide in `colour` over `size`,
// through the caller's arrays (kept between frames, so a drag allocates
// nothing).
void paintModelWireframe(QPainter& painter, const ChatModel& model, double yaw, double pitch, QSizeF size,
                         const QColor& colour, QVector<QPointF>& projected, QVector<QLineF>& lines);

class ChatModelPreview : public QWidget {
  Q_OBJECT
 public:
  explicit ChatModelPreview(ChatModel model, QWidget* parent = nullptr);
  double yaw() const { return yaw_; }
  double pitch() const { return pitch_; }
  const ChatModel& model() const { return model_; }
  // Draws one frame into `painter` over `size` (what paintEvent does).
  void paintFrame(QPainter& painter, QSizeF size);

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  ChatModel model_;
  double yaw_ = kModelStartYaw;
  double pitch_ = kModelStartPitch;
  QPointF last_;
  QVector<QPointF> projected_;
  QVector<QLineF> lines_;
};

}  // namespace kivora
