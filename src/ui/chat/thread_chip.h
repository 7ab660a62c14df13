#pragma once
// The summary button under a thread's root message in the history: the
// latest repliers' avatars and the thread's summary text; pressing it opens
// the thread. Only the history's tiles show it (the thread pane, the pins
// panel and other short lists leave it out), and only while the open
// channel offers threads.
#include <QAbstractButton>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <optional>
#include <vector>

#include "model/records/message.h"
#include "model/records/user.h"
#include "ui/chat/message_part.h"

namespace kivora {

struct TileContext;

struct ThreadChipMetrics {
  double avatar = 16;
  double spacing = 4;
  double paddingX = 8;
  double paddingY = 4;
  double textSize = 12;
  double radius = 8;
  int maxAvatars = 3;
};
inline constexpr ThreadChipMetrics kThreadChipMetrics{};

// Whether a tile shows the chip: its view shows chips, the open channel
// offers threads, and the message has a thread summary of a count above 0.
bool threadChipShows(const Message& message, const TileContext& context);

// The users behind the first ids of the summary's "last_authors", at most
// `limit`: looked up in the message's author, then the open server's
// members (the object under "user"), then the signed-in user, a later one
// replacing an earlier one of the same id; an unknown id gives a user of
// that id only.
QList<User> threadChipAuthors(const Message& message, const std::vector<Json>* members,
                              const std::optional<User>& viewer, int limit = kThreadChipMetrics.maxAvatars);

// Where the chip's pieces stand within `width`: the avatars in a row, then
// the label beside them, or on the lines below when it does not fit there.
// `measure` gives the label's size when it may be at most that wide.
struct ThreadChipGeometry {
  QList<QRectF> avatars;
  QRectF label;
  QSizeF size;
};
ThreadChipGeometry threadChipGeometry(int avatars, const std::function<QSizeF(double maxWidth)>& measure, double width);

class ThreadChip : public QAbstractButton {
  Q_OBJECT
 public:
  ThreadChip(Message message, const TileContext& context, QWidget* parent = nullptr);

  const QString& label() const { return label_; }
  int avatarCount() const { return int(avatars_.size()); }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  ThreadChipGeometry geometryAt(double width) const;

  Message message_;
  QString label_;
  QFont font_;
  QList<QWidget*> avatars_;
  std::function<void(QWidget*, Message)> open_;
};

class ThreadChipPart : public MessagePart {
 public:
  QString name() const override { return QStringLiteral("thread"); }
  bool applies(const Message& message, const TileContext& context) const override;
  double height(const Message& message, double width, const TileContext& context) const override;
  QWidget* create(const Message& message, const TileContext& context, QWidget* parent) const override;
};

}  // namespace kivora
