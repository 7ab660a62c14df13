#pragma once
// One message as a widget of its own, for the short lists outside the
// history (the pins panel, the thread pane): the same painted layout as a
// history row, laid out again when its width changes, with the same taps
// and the message actions on a secondary click.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "model/records/message.h"
#include "ui/chat/chat_deps.h"
#include "ui/chat/message_tile_layout.h"

namespace kivora {

class EmojiPictures;
class UserAvatar;

struct MessageTileInputs {
  bool grouped = false;
  bool compact = false;
  bool hideDirectInStreamerMode = false;
  bool showThreads = false;
  // None: no reply entry.
  std::function<void()> onReply;
};

class MessageTile : public QWidget {
  Q_OBJECT
 public:
  MessageTile(ChatDeps& deps, Message message, MessageTileInputs inputs, QWidget* parent = nullptr);
  ~MessageTile() override;

  const Message& message() const { return message_; }
  MessageTileLayout* layout() const { return layout_.get(); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  void openActions(std::optional<QRectF> anchor = std::nullopt);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void relayout(int width) const;

  // A copy: a tile may outlive the deps of the page that made it (the pins
  // panel outlives a header built again while it is open). The layout made
  // on demand by the const paths reads it too.
  mutable ChatDeps deps_;
  Message message_;
  MessageTileInputs inputs_;
  EmojiPictures* emoji_;
  mutable std::shared_ptr<MessageTileLayout> layout_;
  mutable TileContext context_;
  mutable QPointer<UserAvatar> avatar_;
  mutable std::vector<QPointer<QWidget>> parts_;
  bool hovered_ = false;
  bool reveal_ = false;
};

}  // namespace kivora
