/*
 * Shows an avatar view and, while its person is live, a badge over its lower rim. The follower
 * calls refresh() when the answer may have changed; refresh() makes or drops the badge, so badge_
 * doubles as the live flag, and place() then lays out both, as it does on a resize.
 */
#include "ui/kit/live_avatar_mark.h"

#include "ui/design/kivora_tokens.h"
#include "ui/kit/live_badge.h"
#include "ui/kit/live_follower.h"

namespace kivora {

LiveAvatarMark::LiveAvatarMark(QString userId, QWidget* child, QWidget* parent)
    : QWidget(parent), userId_(std::move(userId)), child_(child) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (child_) {
    child_->setParent(this);
    child_->show();
  }
  follower_ = new LiveFollower(this, userId_, [this] { refresh(); });
  refresh();
}

QSize LiveAvatarMark::sizeHint() const {
  // The badge hangs below the avatar's rim: the mark keeps room for it, so
  // that nothing clips it and nothing moves when a person goes live.
  const QSize c = child_ ? child_->sizeHint().expandedTo(child_->minimumSize()) : QSize();
  return QSize(c.width(), c.height() + qCeil(kAvatarMetrics.liveBadgeDrop));
}

void LiveAvatarMark::refresh() {
  ++rebuilds_;
  const bool live = follower_->live();
  // The follower also calls when the widget is shown or moved, so an unchanged answer must not
  // build a second badge.
  if (live == (badge_ != nullptr)) return;
  if (live) {
    badge_ = new LiveBadge(this);
    badge_->show();
    setAccessibleName(badge_->text());
  } else {
    badge_->deleteLater();
    // deleteLater() waits for the event loop; hiding takes the badge off the screen now.
    badge_->hide();
    badge_ = nullptr;
    setAccessibleName(QString());
  }
  place();
}

void LiveAvatarMark::resizeEvent(QResizeEvent*) { place(); }

void LiveAvatarMark::place() {
  if (!child_) return;
  const QSize c = child_->sizeHint().expandedTo(child_->minimumSize());
  child_->setGeometry(QRect(QPoint((width() - c.width()) / 2, 0), c));
  if (!badge_) return;
  const QSize b = badge_->sizeHint();
  // QRect::bottom() is y + height - 1, hence the 1: a child 40 high at y 0 ends at 40, and the
  // drop counts from there.
  const int bottom = child_->geometry().bottom() + 1 + qRound(kAvatarMetrics.liveBadgeDrop);
  badge_->setGeometry(QRect(QPoint((width() - b.width()) / 2, bottom - b.height()), b));
  badge_->raise();
}

}  // namespace kivora
