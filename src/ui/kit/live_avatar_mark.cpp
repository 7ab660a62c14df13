#include "ui/kit/live_avatar_mark.h"

#include <QEvent>
#include "model/async/value_signal.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/live_badge.h"

namespace kivora {

LiveAvatarMark::LiveAvatarMark(QString userId, QWidget* child, QWidget* parent)
    : QWidget(parent), userId_(std::move(userId)), child_(child) {
  setAttribute(Qt::WA_TranslucentBackground);
  if (child_) {
    child_->setParent(this);
    child_->show();
  }
  follow();
  refresh();
}

QSize LiveAvatarMark::sizeHint() const {
  // The badge hangs below the avatar's rim: the mark keeps room for it, so
  // that nothing clips it and nothing moves when a person goes live.
  const QSize c = child_ ? child_->sizeHint().expandedTo(child_->minimumSize()) : QSize();
  return QSize(c.width(), c.height() + qCeil(kAvatarMetrics.liveBadgeDrop));
}

void LiveAvatarMark::follow() {
  AppContext* app = KivoraContext::find(this);
  QObject* notifier = app ? app->liveNotifier() : nullptr;
  if (notifier == followed_) return;
  disconnect(watch_);
  followed_ = notifier;
  if (auto* signal = qobject_cast<ValueSignalBase*>(notifier))
    watch_ = connect(signal, &ValueSignalBase::changed, this, &LiveAvatarMark::refresh);
}

void LiveAvatarMark::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ParentChange) {
    follow();
    refresh();
  }
  QWidget::changeEvent(e);
}

void LiveAvatarMark::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  follow();
  refresh();
}

void LiveAvatarMark::refresh() {
  ++rebuilds_;
  AppContext* app = KivoraContext::find(this);
  const bool live = app && !userId_.isEmpty() && !app->liveRecord(userId_).is_null();
  if (live == (badge_ != nullptr)) return;
  if (live) {
    badge_ = new LiveBadge(this);
    badge_->show();
    setAccessibleName(badge_->text());
  } else {
    badge_->deleteLater();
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
  const int bottom = child_->geometry().bottom() + 1 + qRound(kAvatarMetrics.liveBadgeDrop);
  badge_->setGeometry(QRect(QPoint((width() - b.width()) / 2, bottom - b.height()), b));
  badge_->raise();
}

}  // namespace kivora
