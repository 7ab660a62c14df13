#pragma once
// Where the brand list comes from: the copy stored on this device at once,
// then a fresh document from the maker's brand-list host at most every six
// hours. Every failure ends without data and keeps what was stored.
#include <QByteArray>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "modules/ecossistema/ecossistema_dados.h"

namespace kivora {
class Clock;
class Preferences;
}  // namespace kivora

namespace kivora::ecossistema {

inline const QString kChaveFeed = QStringLiteral("ecossistema.feed.v1");
inline const QString kChaveQuando = QStringLiteral("ecossistema.feed.quando");
inline constexpr qint64 kIntervaloMs = qint64{6} * 60 * 60 * 1000;
inline constexpr qint64 kMaxCorpo = 512 * 1024;

struct RespostaMarcas {
  int status = 0;
  QByteArray corpo;
};

struct EcossistemaFonte {
  QUrl url;
  qint64 timeoutMs = 6000;
  Preferences* preferencias = nullptr;
  Clock* clock = nullptr;
  // GET with "accept: application/json" on a client made for the call, at
  // most kMaxCorpo + 1 bytes read; failures are thrown.
  std::function<QCoro::Task<RespostaMarcas>(QUrl url)> buscar;

  std::optional<EcossistemaDados> carregarRapido() const;
  QCoro::Task<std::optional<EcossistemaDados>> atualizar() const;
};

}  // namespace kivora::ecossistema
