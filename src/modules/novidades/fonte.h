#pragma once
// Where the release notes come from: the public feed, fetched with a time
// limit and kept as the last good copy, merged over the history built into
// the application. Nothing of the remote side fails a load: a bad fetch
// falls back to the stored copy, then to the history alone.
#include <QByteArray>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "modules/novidades/modelo.h"

namespace kivora {
class Clock;
class Preferences;
}  // namespace kivora

namespace kivora::novidades {

inline const QString kChaveCache = QStringLiteral("novidades_app_cache_v1");

struct FonteNovidades {
  QString asset;
  QUrl url;
  qint64 timeoutMs = 4000;
  // The body of a 200 answer, or nothing; failures are thrown.
  std::function<QCoro::Task<std::optional<QByteArray>>(QUrl url)> buscar;
  // The built-in asset's bytes (throws when it is missing).
  std::function<QByteArray(QString asset)> lerAsset;
  // Runs the time limit; none: the system clock.
  Clock* clock = nullptr;

  QCoro::Task<QList<Novidade>> carregar(Preferences* preferencias) const;
};

// The feed's document with every image checked against the feed's own
// address; throws FormatoInvalido when it is not a feed.
QList<Novidade> lerRemotas(const QByteArray& texto, const QUrl& url);
// An image reference of the feed, resolved against its address: the
// absolute https address on the feed's own host and port under
// /assets/novidades/, else "".
QString imagemPermitida(const QString& referencia, const QUrl& url);
QList<Novidade> juntar(const QList<Novidade>& remotas, const QList<Novidade>& locais, bool preferirImagensLocais);

}  // namespace kivora::novidades
