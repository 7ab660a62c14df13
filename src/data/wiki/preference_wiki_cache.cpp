/*
 * Keeps wiki documents in the preference store and picks which old articles to drop. The choice
 * relies on keys arriving oldest first, as the store lists them.
 */
#include "data/wiki/preference_wiki_cache.h"

#include "platform/preferences.h"

namespace kivora {

QStringList wikiKeysToPrune(const QStringList& keys, const QString& language, const QString& written) {
  const QString prefix = QStringLiteral("wiki.kivora.v1.") + language + QLatin1Char('.');
  QStringList articles;
  for (const QString& key : keys)
    if (key.startsWith(prefix) && key != written && !key.endsWith(QLatin1String(".indice"))) articles.push_back(key);
  constexpr qsizetype kKeptBesideWritten = 79;
  if (articles.size() <= kKeptBesideWritten) return {};
  // Cuts the list to its oldest entries, which are the ones to remove. With 81 other articles, 81
  // - 79 = 2 are returned, leaving 80 with the one just written.
  articles.resize(articles.size() - kKeptBesideWritten);
  return articles;
}

std::optional<QString> PreferenceWikiCache::read(const QString& key) const { return store_.getString(key); }

void PreferenceWikiCache::write(const QString& key, const QString& text) { store_.setString(key, text); }

void PreferenceWikiCache::remove(const QStringList& keys) {
  if (keys.isEmpty()) return;
  Preferences::Batch batch(store_);
  for (const QString& key : keys) store_.remove(key);
}

QStringList PreferenceWikiCache::keys() const { return store_.keys(); }

}  // namespace kivora
