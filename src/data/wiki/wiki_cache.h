#pragma once
// Where the learning wiki keeps the last good copy of each document.
#include <QString>
#include <QStringList>
#include <optional>

namespace kivora {

class WikiCache {
 public:
  virtual ~WikiCache() = default;
  virtual std::optional<QString> read(const QString& key) const = 0;
  virtual void write(const QString& key, const QString& text) = 0;
  // Removes the keys at once (one write of the store).
  virtual void remove(const QStringList& keys) = 0;
  // Every key of the store, the wiki's and others', in the order they were
  // first written.
  virtual QStringList keys() const = 0;
};

// The stored articles of a language to remove after writing written: the
// oldest of them beyond the newest 79 (indexes are never pruned).
QStringList wikiKeysToPrune(const QStringList& keys, const QString& language, const QString& written);

}  // namespace kivora
