#pragma once
// The wiki's documents in the application's preference store, which lists
// its keys in the order they were first written.
#include "data/wiki/wiki_cache.h"

namespace kivora {

class Preferences;

class PreferenceWikiCache final : public WikiCache {
 public:
  explicit PreferenceWikiCache(Preferences& store) : store_(store) {}

  std::optional<QString> read(const QString& key) const override;
  void write(const QString& key, const QString& text) override;
  void remove(const QStringList& keys) override;
  QStringList keys() const override;

 private:
  Preferences& store_;
};

}  // namespace kivora
