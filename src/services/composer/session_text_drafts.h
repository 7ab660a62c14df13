#pragma once
// Composer drafts of the signed-in session, per channel. The generation moves
// with every clear, so a save begun for an earlier session is ignored.
#include <QHash>
#include <QString>

namespace kivora {

class SessionTextDrafts {
 public:
  qint64 generation() const { return generation_; }
  QString draft(const QString& channelId) const { return drafts_.value(channelId); }
  // Ignored when `generation` is no longer current.
  void save(qint64 generation, const QString& channelId, const QString& text);
  // Drops every draft and moves the generation on.
  void clear();
  bool empty() const { return drafts_.isEmpty(); }

 private:
  qint64 generation_ = 0;
  QHash<QString, QString> drafts_;
};

}  // namespace kivora
