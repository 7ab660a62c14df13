/*
 * Holds widgets under a key for a short time so that they can be reclaimed instead of rebuilt. A
 * widget passed to shelve must be fetched with take before the queued sweep runs, or it is
 * deleted.
 */
#include "ui/chat/part_keeper.h"

#include <QWidget>

namespace kivora {

PartKeeper::~PartKeeper() {
  for (const QPointer<QWidget>& w : std::as_const(shelf_)) delete w.data();
}

void PartKeeper::shelve(const QString& key, QWidget* widget) {
  if (!widget) return;
  // Two rows of one message (never in one history) keep only the last.
  if (const auto it = shelf_.constFind(key); it != shelf_.cend() && it.value() && it.value() != widget)
    delete it.value().data();
  shelf_.insert(key, widget);
  if (sweepQueued_) return;
  sweepQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { sweep(); }, Qt::QueuedConnection);
}

// Null also comes back when the widget was destroyed while shelved.
QWidget* PartKeeper::take(const QString& key) {
  const auto it = shelf_.find(key);
  if (it == shelf_.end()) return nullptr;
  QWidget* w = it.value();
  shelf_.erase(it);
  return w;
}

void PartKeeper::sweep() {
  sweepQueued_ = false;
  // Emptying the shelf first lets a shelve call made during these deletions start afresh.
  const QHash<QString, QPointer<QWidget>> left = std::exchange(shelf_, {});
  for (const QPointer<QWidget>& w : left) {
    if (!w) continue;
    w->hide();
    delete w.data();
  }
}

QString attachmentStateKey(const QString& messageId, const QString& attachmentKey) {
  return messageId + QLatin1Char('|') + attachmentKey;
}

}  // namespace kivora
