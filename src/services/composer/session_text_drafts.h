#pragma once
// The unsent composer text of every conversation for as long as the
// signed-in session lasts, per account and channel, in memory only. The
// generation moves with every clear, so a save made by a composer of an
// earlier session is ignored and its text never reappears in the next.
#include <QHash>
#include <QString>
#include <utility>

namespace kivora {

class SessionTextDrafts {
 public:
  qint64 generation() const { return generation_; }
  // The stored draft, or an empty text when there is none.
  QString read(const QString& account, const QString& channel) const;
  // Ignored when `generation` is no longer current or the account or the
  // channel is empty; an empty text removes the draft.
  void save(const QString& account, const QString& channel, const QString& text, qint64 generation);
  // Moves the generation on and drops every draft.
  void clear();
  bool empty() const { return entries_.isEmpty(); }

 private:
  qint64 generation_ = 0;
  // Never holds an empty account, channel or text.
  QHash<std::pair<QString, QString>, QString> entries_;
};

}  // namespace kivora
