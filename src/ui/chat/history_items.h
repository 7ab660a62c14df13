#pragma once
// The rows of a conversation's history: the channel's welcome header at the
// top, one row per message (with its day separator and the new-messages
// marker), and the "newer" row at the bottom while a context window is
// shown. Message rows paint their cached layout and hold their child views
// (avatar, the parts other features draw, a notice's picture) only while
// they are built.
#include <QPointer>
#include <QStaticText>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/chat/history_view.h"
#include "model/records/user.h"
#include "ui/chat/message_tile_layout.h"

namespace kivora {

class ClockAnimation;
class Clock;
class KButton;
class UserAvatar;

// What a message row paints beyond its layout: hover, selection, motion.
struct RowPaintSource {
  std::function<bool(int index)> hovered;
  std::function<std::pair<int, int>(int index)> selection;
};

class MessageRow final : public HistoryItem {
 public:
  // `entrance`: the row fades in and rises (a message that just arrived);
  // `pulse`: one opacity pulse (a mention of the viewer).
  MessageRow(int index, std::shared_ptr<MessageTileLayout> layout, const TileContext& context, QWidget* viewport,
             Clock& clock, bool entrance, bool pulse, const RowPaintSource* paint);
  ~MessageRow() override;

  double height() const override { return layout_->height(); }
  void paint(QPainter& painter, const QRectF& rect) override;
  void place(const QRectF& rect, bool visible) override;

  const std::shared_ptr<MessageTileLayout>& layout() const { return layout_; }
  // The row stands for the same record with the same look.
  bool shows(const Json* identity, const TileOptions& options, double width) const;
  void setIndex(int index) { index_ = index; }
  bool entering() const;
  // The row's motion has started: it has shown on screen once.
  bool shownOnce() const { return shownOnce_; }
  UserAvatar* avatar() const;
  const std::vector<QPointer<QWidget>>& parts() const { return parts_; }

 private:
  int index_;
  std::shared_ptr<MessageTileLayout> layout_;
  QPointer<QWidget> viewport_;
  QPointer<UserAvatar> avatar_;
  std::vector<QPointer<QWidget>> parts_;
  // Under which key each part's view goes to the keeper when the row goes
  // (empty: deleted with the row).
  std::vector<QString> partKeys_;
  QPointer<PartKeeper> keeper_;
  QPointer<QWidget> picture_;
  ClockAnimation* motion_ = nullptr;
  ClockAnimation* pulse_ = nullptr;
  ClockAnimation* symbol_ = nullptr;
  QObject* owner_ = nullptr;
  const RowPaintSource* paint_;
  bool shownOnce_ = false;

  void startMotion();
};

// The channel's welcome header; an empty row while a context window is
// shown. A direct message shows the other person's avatar where a channel
// shows its glyph.
class WelcomeRow final : public HistoryItem {
 public:
  WelcomeRow(const KivoraTheme& theme, const QString& name, const QString& topic, const QString& oldestDate,
             double width, double sideMargin, bool empty, std::optional<User> person = std::nullopt,
             QWidget* viewport = nullptr);
  ~WelcomeRow() override;
  double height() const override { return height_; }
  void paint(QPainter& painter, const QRectF& rect) override;
  void place(const QRectF& rect, bool visible) override;
  bool empty() const { return empty_; }
  UserAvatar* avatar() const;

 private:
  const KivoraTheme& theme_;
  QStaticText name_;
  QStaticText topic_;
  QStaticText date_;
  QFont nameFont_, topicFont_;
  double side_;
  double height_ = 0;
  bool empty_;
  QPointer<UserAvatar> avatar_;
};

// Stands where the welcome header goes while older pages remain: the header
// claims the start of the channel, which is not reached yet. It has a height
// of its own so that it is built, and built again, like any row.
class PendingStartRow final : public HistoryItem {
 public:
  PendingStartRow(const KivoraTheme& theme, const QString& text);
  double height() const override;
  void paint(QPainter& painter, const QRectF& rect) override;
  QString text() const { return text_.text(); }

 private:
  const KivoraTheme& theme_;
  QFont font_;
  QStaticText text_;
};

// "historyNewer" (while the window has newer messages) and "historyLatest".
class NewerRow final : public HistoryItem {
 public:
  NewerRow(QWidget* viewport, bool hasNewer, bool loading, std::function<void()> newer, std::function<void()> latest);
  ~NewerRow() override;
  double height() const override;
  void paint(QPainter& painter, const QRectF& rect) override;
  void place(const QRectF& rect, bool visible) override;
  KButton* newerButton() const;
  KButton* latestButton() const;

 private:
  QPointer<QWidget> box_;
  QPointer<KButton> newer_;
  QPointer<KButton> latest_;
};

}  // namespace kivora
