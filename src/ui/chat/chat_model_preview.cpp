/*
 * Turns a model's points and triangle indices into screen lines and strokes them, using the yaw
 * and pitch that mouse drags change. A drag updates the angles and asks for a repaint; each paint
 * projects every point once, then joins the projected points into edges. The two arrays passed
 * down the calls carry no meaning between frames, only their storage.
 */
#include "ui/chat/chat_model_preview.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/design/kivora_theme.h"

namespace kivora {

// Turns by yaw about the vertical axis, then by pitch about the horizontal one, and drops the
// depth. Screen y grows downwards, hence the minus. On a 400 by 200 canvas s is 150, so with both
// angles 0 the point (0.5, 0.5, 0) lands at (275, 25).
QPointF projectModelPoint(const ChatModelPoint& p, double yaw, double pitch, QSizeF size) {
  const double s = 0.75 * std::min(size.width(), size.height());
  const double cy = std::cos(yaw), sy = std::sin(yaw);
  const double cp = std::cos(pitch), sp = std::sin(pitch);
  const double x = size.width() / 2 + (p.x * cy - p.z * sy) * s;
  const double y = size.height() / 2 - (p.y * cp - (p.x * sy + p.z * cy) * sp) * s;
  return QPointF(x, y);
}

void modelWireframeLines(const ChatModel& model, double yaw, double pitch, QSizeF size, QVector<QPointF>& projected,
                         QVector<QLineF>& lines) {
  projected.resize(model.points.size());
  for (qsizetype i = 0; i < model.points.size(); ++i)
    projected[i] = projectModelPoint(model.points[i], yaw, pitch, size);
  lines.resize(model.indices.size());
  const qsizetype n = model.points.size();
  for (qsizetype t = 0; t + 2 < model.indices.size(); t += 3) {
    const quint32 a = model.indices[t], b = model.indices[t + 1], c = model.indices[t + 2];
    // The reader checked every index; a model made elsewhere is checked here.
    if (a >= quint32(n) || b >= quint32(n) || c >= quint32(n)) {
      // Empty lines overwrite this triangle's slots, which could otherwise still hold edges of an
      // earlier frame.
      lines[t] = lines[t + 1] = lines[t + 2] = QLineF();
      continue;
    }
    lines[t] = QLineF(projected[a], projected[b]);
    lines[t + 1] = QLineF(projected[b], projected[c]);
    lines[t + 2] = QLineF(projected[c], projected[a]);
  }
}

// A pitch of 1.5 moved by 10 pixels would be 1.63 and is held at about 1.571.
double turnedPitch(double pitch, double dy) { return std::clamp(pitch + dy * kModelTurnPerPixel, -M_PI / 2, M_PI / 2); }

ChatModelPreview::ChatModelPreview(ChatModel model, QWidget* parent) : QWidget(parent), model_(std::move(model)) {
  setObjectName(QStringLiteral("chat-model-preview"));
  setCursor(Qt::OpenHandCursor);
}

void paintModelWireframe(QPainter& p, const ChatModel& model, double yaw, double pitch, QSizeF size,
                         const QColor& colour, QVector<QPointF>& projected, QVector<QLineF>& lines) {
  modelWireframeLines(model, yaw, pitch, size, projected, lines);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(colour, kModelStroke));
  p.drawLines(lines);
}

void ChatModelPreview::paintFrame(QPainter& p, QSizeF size) {
  paintModelWireframe(p, model_, yaw_, pitch_, size, KivoraTheme::of(this).colors.secondary, projected_, lines_);
}

void ChatModelPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintFrame(p, QSizeF(size()));
}

void ChatModelPreview::mousePressEvent(QMouseEvent* e) {
  last_ = e->position();
  e->accept();
}

void ChatModelPreview::mouseMoveEvent(QMouseEvent* e) {
  if (!(e->buttons() & Qt::LeftButton)) return;
  const QPointF d = e->position() - last_;
  // Moved on with each event, so `d` is the step since the last one and not the distance from the
  // press. A step of 100 pixels sideways adds 1.3 radians of yaw, which needs no limit as only its
  // sine and cosine are used.
  last_ = e->position();
  yaw_ += d.x() * kModelTurnPerPixel;
  pitch_ = turnedPitch(pitch_, d.y());
  update();
}

}  // namespace kivora
