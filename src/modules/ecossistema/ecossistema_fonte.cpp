/*
 * Gives the footer its brand list in two steps around one stored copy: a synchronous read of that
 * copy, and a coroutine that fetches, checks and stores a newer one. Both parse with
 * EcossistemaDados::analisar, so stored text is checked again at each read. An empty result from
 * the coroutine means "keep what is shown", whether the copy is still recent or the fetch failed.
 */
#include "modules/ecossistema/ecossistema_fonte.h"

#include <QStringDecoder>

#include "model/async/clock.h"
#include "platform/preferences.h"

namespace kivora::ecossistema {

std::optional<EcossistemaDados> EcossistemaFonte::carregarRapido() const {
  if (!preferencias) return std::nullopt;
  const std::optional<QString> guardado = preferencias->getString(kChaveFeed);
  if (!guardado) return std::nullopt;
  return EcossistemaDados::analisar(guardado->toUtf8());
}

QCoro::Task<std::optional<EcossistemaDados>> EcossistemaFonte::atualizar() const {
  // Copied: the caller's source may go while this waits.
  const EcossistemaFonte fonte = *this;
  if (!fonte.preferencias || !fonte.buscar) co_return std::nullopt;
  Clock& clock = fonte.clock ? *fonte.clock : Clock::system();
  try {
    const qint64 ultima = fonte.preferencias->getInt(kChaveQuando).value_or(0);
    // The interval counts only when a text is stored; a time stamp alone never delays a fetch. At
    // exactly six hours the fetch goes ahead.
    const bool guardado = fonte.preferencias->getString(kChaveFeed).has_value();
    if (guardado && clock.nowMs() - ultima < kIntervaloMs) co_return std::nullopt;
    QCoro::Task<RespostaMarcas> pedido = fonte.buscar(fonte.url);
    QCoro::Task<RespostaMarcas> limitado = clock.timeout(std::move(pedido), fonte.timeoutMs);
    const RespostaMarcas resposta = co_await std::move(limitado);
    if (resposta.status != 200 || resposta.corpo.size() > kMaxCorpo) co_return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString texto = utf8(resposta.corpo);
    if (utf8.hasError()) co_return std::nullopt;
    std::optional<EcossistemaDados> dados = EcossistemaDados::analisar(resposta.corpo);
    if (!dados) co_return std::nullopt;
    // The time is written only after the text, so a failed text write leaves the old stamp and
    // does not postpone the next attempt.
    if (!fonte.preferencias->setString(kChaveFeed, texto) ||
        !fonte.preferencias->setInt(kChaveQuando, clock.nowMs()))
      co_return std::nullopt;
    co_return dados;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace kivora::ecossistema
