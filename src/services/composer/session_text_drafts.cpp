#include "services/composer/session_text_drafts.h"

namespace kivora {

void SessionTextDrafts::save(qint64 generation, const QString& channelId, const QString& text) {
  if (generation != generation_) return;
  if (text.isEmpty())
    drafts_.remove(channelId);
  else
    drafts_.insert(channelId, text);
}

void SessionTextDrafts::clear() {
  drafts_.clear();
  ++generation_;
}

}  // namespace kivora
