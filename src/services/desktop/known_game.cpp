#include "services/desktop/known_game.h"

#include <QFile>
#include <QSet>

#include "model/format_error.h"
#include "model/json.h"

static void initKnownGames() { Q_INIT_RESOURCE(known_games); }

namespace kivora {

QList<KnownGame> KnownGame::parse(const QByteArray& text) {
  const Json decoded = parseJson(text);
  if (decoded.is_discarded()) throw FormatError("known games: not JSON");
  QList<KnownGame> out;
  QSet<QString> taken;
  for (const Json& entry : objects(decoded)) {
    const QString exe = stringAt(entry, "exe");
    const QString name = stringAt(entry, "name");
    if (!exe.endsWith(QLatin1String(".exe")) || name.isEmpty()) continue;
    const QString lower = exe.toLower();
    if (taken.contains(lower)) continue;
    taken.insert(lower);
    out.append({lower, name});
  }
  return out;
}

QByteArray bundledKnownGames() {
  initKnownGames();
  QFile file(QStringLiteral(":/kivora/games/known_games.json"));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("[]");
}

}  // namespace kivora
