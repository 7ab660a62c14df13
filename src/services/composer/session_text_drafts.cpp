/*
 * A save hands back a generation its caller read earlier: once clear has moved it from 0 to 1, a
 * save still carrying 0 changes nothing.
 */
#include "services/composer/session_text_drafts.h"

namespace kivora {

QString SessionTextDrafts::read(const QString& account, const QString& channel) const {
  return entries_.value({account, channel});
}

void SessionTextDrafts::save(const QString& account, const QString& channel, const QString& text, qint64 generation) {
  if (generation != generation_ || account.isEmpty() || channel.isEmpty()) return;
  if (text.isEmpty())
    entries_.remove({account, channel});
  else
    entries_.insert({account, channel}, text);
}

void SessionTextDrafts::clear() {
  ++generation_;
  entries_.clear();
}

}  // namespace kivora
