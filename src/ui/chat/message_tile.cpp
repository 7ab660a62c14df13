/*
 * Shows one message as a painted widget, with real child widgets for the avatar and the parts.
 * Measuring, resizing and painting go through relayout, which keeps one layout for the last width
 * asked for and rebuilds the children with it. A change that leaves the width alone, such as an
 * arrived emoji picture or a revealed spoiler, must drop layout_ first, or relayout returns early.
 * Clicks are looked up in the same layout, so they match what was painted.
 */
#include "ui/chat/message_tile.h"

#include <QMouseEvent>
#include <QPainter>

#include "model/async/detach.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/emoji_pictures.h"
#include "ui/chat/message_actions.h"
#include "ui/chat/message_part.h"
#include "ui/chat/tile_context.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/user_avatar.h"

namespace kivora {

MessageTile::MessageTile(ChatDeps& deps, Message message, MessageTileInputs inputs, QWidget* parent)
    : QWidget(parent), deps_(deps), message_(std::move(message)), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("message-tile-") + message_.id());
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  emoji_ = new EmojiPictures(KivoraContext::find(parent ? parent : this), int(kMessageTileMetrics.emoji), this);
  connect(emoji_, &EmojiPictures::arrived, this, [this] {
    layout_.reset();
    relayout(width());
    update();
  });
}

MessageTile::~MessageTile() = default;

void MessageTile::relayout(int width) const {
  // An unsized tile is measured at 400, the same fallback as in sizeHint, so the layout is not
  // given a width of zero or less.
  if (width <= 0) width = 400;
  if (layout_ && int(layout_->width()) == width) return;
  context_ = makeTileContext(deps_, const_cast<MessageTile*>(this), emoji_);
  context_.threadChips = inputs_.showThreads;
  TileOptions o;
  o.grouped = inputs_.grouped;
  o.compact = inputs_.compact;
  o.hideDirectInStreamerMode = inputs_.hideDirectInStreamerMode;
  o.showThreads = inputs_.showThreads;
  o.revealSpoilers = reveal_;
  layout_ = std::make_shared<MessageTileLayout>(message_, o, context_, width);
  auto* self = const_cast<MessageTile*>(this);
  // The old avatar goes even when the new layout has none. The QPointer reads null if the widget
  // is already destroyed, and deleting null does nothing.
  delete avatar_.data();
  if (!layout_->avatarRect().isNull()) {
    avatar_ = new UserAvatar(message_.author(), layout_->avatarRect().width(), self);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->setGeometry(layout_->avatarRect().toRect());
    avatar_->show();
  }
  for (const QPointer<QWidget>& w : parts_) delete w.data();
  parts_.clear();
  for (const MessageTileLayout::PartSlot& slot : layout_->parts()) {
    if (QWidget* w = slot.part->create(message_, context_, self)) {
      QRectF r = slot.rect;
      // A part with a smaller maximum width keeps the slot's left edge: in a slot 600 wide, a view
      // capped at 400 gets 400 and leaves 200 empty on its right.
      if (w->maximumWidth() < r.width()) r.setWidth(w->maximumWidth());
      w->setGeometry(r.toRect());
      w->show();
      parts_.push_back(w);
    }
  }
}

int MessageTile::heightForWidth(int width) const {
  relayout(width);
  return int(std::ceil(layout_->height()));
}

QSize MessageTile::sizeHint() const {
  const int w = width() > 0 ? width() : 400;
  return QSize(w, heightForWidth(w));
}

void MessageTile::resizeEvent(QResizeEvent*) {
  // Read before relayout, which makes the two widths equal. The parent is told of new geometry
  // just for a real change of width.
  const bool changed = !layout_ || int(layout_->width()) != width();
  relayout(width());
  if (changed) updateGeometry();
}

void MessageTile::paintEvent(QPaintEvent*) {
  relayout(width());
  QPainter p(this);
  TilePaint state;
  state.hovered = hovered_;
  layout_->paint(p, QPointF(0, 0), state);
}

void MessageTile::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void MessageTile::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void MessageTile::openActions(std::optional<QRectF> anchor) {
  MessageActionTarget target;
  target.message = message_;
  target.showThreads = inputs_.showThreads;
  target.onReply = inputs_.onReply;
  target.context = this;
  target.tileRect = QRectF(mapTo(window(), QPoint(0, 0)), QSizeF(size()));
  const std::vector<MenuAction> base = messageActions(deps_, target);
  const std::vector<MenuAction> desktop = desktopMessageActions(deps_, target, base);
  detach(showMessageActions(this, base, desktop, anchor ? anchor : target.tileRect), "message actions");
}

void MessageTile::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    // An empty rectangle at the pointer, in window coordinates, anchors the menu there; without an
    // anchor openActions uses the whole tile.
    openActions(QRectF(mapTo(window(), e->position().toPoint()), QSizeF(0, 0)));
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

void MessageTile::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !layout_) return;
  const TileHit hit = layout_->hitAt(e->position());
  const QRectF windowRect(mapTo(window(), hit.rect.topLeft().toPoint()), hit.rect.size());
  // Guards the reveal callback against running after the tile is destroyed.
  QPointer<MessageTile> self(this);
  activateTileHit(this, deps_, message_, hit, windowRect, [self] {
    if (!self) return;
    self->reveal_ = true;
    self->layout_.reset();
    self->relayout(self->width());
    self->updateGeometry();
    self->update();
  });
}

}  // namespace kivora
