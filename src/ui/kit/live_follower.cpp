/*
 * Tells a widget when the live state of one person may have changed. follow() connects to the
 * notifier of the context found above the widget, and the event filter repeats that search when
 * the widget is moved or shown. The constructor never runs the callback, so the owner does its own
 * first refresh.
 */
#include "ui/kit/live_follower.h"

#include <QEvent>
#include <QWidget>
#include "model/async/value_signal.h"
#include "ui/design/kivora_context.h"

namespace kivora {

LiveFollower::LiveFollower(QWidget* widget, QString userId, std::function<void()> changed)
    : QObject(widget), widget_(widget), userId_(std::move(userId)), changed_(std::move(changed)) {
  widget->installEventFilter(this);
  follow();
}

bool LiveFollower::live() const {
  AppContext* app = KivoraContext::find(widget_);
  return app && !userId_.isEmpty() && !app->liveRecord(userId_).is_null();
}

void LiveFollower::follow() {
  AppContext* app = KivoraContext::find(widget_);
  QObject* notifier = app ? app->liveNotifier() : nullptr;
  // Showing a widget again usually finds the same notifier; returning here keeps the one
  // connection.
  if (notifier == followed_) return;
  disconnect(watch_);
  followed_ = notifier;
  if (auto* signal = qobject_cast<ValueSignalBase*>(notifier))
    watch_ = connect(signal, &ValueSignalBase::changed, this, [this] { changed_(); });
}

bool LiveFollower::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_ && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
    // Connect first, so that the callback already runs against the new context.
    follow();
    changed_();
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace kivora
