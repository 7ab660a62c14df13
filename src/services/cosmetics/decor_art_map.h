#pragma once
// Cosmetic id -> preview: loaded catalogues first, then the built-in art.
#include <QHash>
#include <QString>

namespace kivora {

class DecorArtMap {
 public:
  explicit DecorArtMap(QHash<QString, QString> builtIn) : builtIn_(std::move(builtIn)) {}
  QString lookup(const QString& id) const { return loaded_.value(id, builtIn_.value(id)); }
  void addLoaded(const QString& id, const QString& preview) { loaded_.insert(id, preview); }

 private:
  QHash<QString, QString> builtIn_;
  QHash<QString, QString> loaded_;
};

// Every built-in decoration id -> "decor:" + id.
QHash<QString, QString> proceduralDecorArt();

}  // namespace kivora
