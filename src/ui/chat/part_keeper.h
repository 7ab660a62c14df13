#pragma once
// What the parts under a conversation's messages keep beyond the life of
// their widgets. A row is built again whenever its record changes (a
// reaction, an edit, a poll vote, a link preview that arrived); a part
// whose own content did not change is handed from the old row to the new
// one with whatever it is doing (a voice note or video playing), and the
// choices the viewer made on a part (a sensitive picture revealed, a
// library item removed) are held here, so a part made afresh shows them
// too. A widget no new row took is deleted on the next turn of the event
// loop: its attachment or item went away, or its row left the build range.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

class QWidget;

namespace kivora {

class PartKeeper final : public QObject {
  Q_OBJECT
 public:
  explicit PartKeeper(QObject* parent = nullptr) : QObject(parent) {}
  ~PartKeeper() override;

  // A sensitive picture or video the viewer uncovered, by message and
  // attachment.
  bool revealed(const QString& key) const { return revealed_.contains(key); }
  void reveal(const QString& key) { revealed_.insert(key); }
  // A library item the viewer removed from its server, by message and item.
  bool removed(const QString& key) const { return removed_.contains(key); }
  void markRemoved(const QString& key) { removed_.insert(key); }

  // True the first time it is asked for `key`: a row's motion that plays
  // once per conversation (a mention's pulse, a notice's glyph).
  bool firstTime(const QString& key) {
    if (played_.contains(key)) return false;
    played_.insert(key);
    return true;
  }

  // Keeps the `widget` of a row going away under `key` until the next turn
  // of the loop, as it stands (a row that takes it places it at once).
  void shelve(const QString& key, QWidget* widget);
  // The shelved widget of `key`, no longer shelved; null when none.
  QWidget* take(const QString& key);
  int shelved() const { return int(shelf_.size()); }

 private:
  void sweep();

  QSet<QString> revealed_;
  QSet<QString> removed_;
  QSet<QString> played_;
  QHash<QString, QPointer<QWidget>> shelf_;
  bool sweepQueued_ = false;
};

// The keys a part's state is kept under.
QString attachmentStateKey(const QString& messageId, const QString& attachmentKey);

}  // namespace kivora
