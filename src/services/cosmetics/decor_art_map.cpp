#include "services/cosmetics/decor_art_map.h"

#include <QStringList>

namespace kivora {

// The decoration table itself belongs to the profile-cosmetics subsystem; it
// registers its ids here as it grows.
static QStringList builtInDecorationIds() { return {}; }

QHash<QString, QString> proceduralDecorArt() {
  QHash<QString, QString> out;
  for (const QString& id : builtInDecorationIds()) out.insert(id, QStringLiteral("decor:") + id);
  return out;
}

}  // namespace kivora
