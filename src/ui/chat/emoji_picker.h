#pragma once
// The emoji grid (shared with the composer) and the picker that asks for
// one emoji for a reaction: an anchored panel above its anchor on desktop,
// a dialog in narrow windows.
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

// The emoji the grid offers, in its order.
const QStringList& emojiGridChoices();

class EmojiGrid : public QWidget {
  Q_OBJECT
 public:
  EmojiGrid(int width, std::function<void(QString)> chosen, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // The cell of an emoji in the grid's coordinates.
  QRect cellOf(const QString& emoji) const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  int columns() const;
  int indexAt(QPoint p) const;

  int width_;
  std::function<void(QString)> chosen_;
  int hovered_ = -1;
};

// One emoji for a reaction, or none when the picker was dismissed.
// `anchor` is in the window's coordinates; the context's rectangle when
// none is given.
QCoro::Task<std::optional<QString>> emojiPicker(QWidget* context, std::optional<QRectF> anchor = std::nullopt);

}  // namespace kivora
