#pragma once
// The games the process scan recognises by their executable's name, from
// the bundled list: the first entry of the list wins when several run.
#include <QByteArray>
#include <QList>
#include <QString>

namespace kivora {

struct KnownGame {
  // Lower case, ending in ".exe".
  QString exe;
  QString name;
  bool operator==(const KnownGame&) const = default;

  // Entries whose "exe" ends in ".exe" as written and whose "name" is not
  // empty, a repeated executable name dropped. Throws FormatError for text
  // that is not JSON.
  static QList<KnownGame> parse(const QByteArray& text);
};

// The bundled list (assets/games/known_games.json).
QByteArray bundledKnownGames();

}  // namespace kivora
