/*
 * Connects the footer module to this application by building the brand list's address, the two
 * download functions and the settings the footer works with. The widget made at the end receives
 * these as plain callables and fetches through them. A download makes its own HTTP client, awaits
 * one request, closes the client whether or not it failed, and only then passes on the answer or
 * the stored exception. The callables hold the state's clock as a bare pointer, so the clock has
 * to outlive them.
 */
#include "ui/shell/kivora_ecosystem.h"

#include <QPointer>

#include "data/plain_http.h"
#include "model/async/detach.h"
#include "model/build_settings.h"
#include "modules/ecossistema/ecossistema_rodape.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"

namespace kivora {

namespace {

// One client per fetch, without the service's credentials, closed after it.
QCoro::Task<ecossistema::RespostaMarcas> fetchBrands(Clock* clock, QUrl url) {
  auto* http = new PlainHttp(*clock);
  std::exception_ptr failure;
  ecossistema::RespostaMarcas answer;
  try {
    // One byte past the bound is read, so an oversized body is told apart.
    QCoro::Task<PlainResponse> getting =
        http->get(url, 6000, {{QByteArray("accept"), QByteArray("application/json")}}, ecossistema::kMaxCorpo + 1);
    const PlainResponse response = co_await std::move(getting);
    answer = {response.status, response.body};
  } catch (...) {
    // Stored rather than rethrown here, so that the close and the deletion below also run after a
    // failure.
    failure = std::current_exception();
  }
  http->close();
  http->deleteLater();
  if (failure) std::rethrow_exception(failure);
  co_return answer;
}

constexpr qint64 kLogoMaxBytes = qint64{4} * 1024 * 1024;

QCoro::Task<QByteArray> fetchLogo(Clock* clock, QUrl url) {
  auto* http = new PlainHttp(*clock);
  std::exception_ptr failure;
  PlainResponse response;
  try {
    QCoro::Task<PlainResponse> getting = http->get(url, 8000, {}, kLogoMaxBytes);
    response = co_await std::move(getting);
  } catch (...) {
    failure = std::current_exception();
  }
  http->close();
  http->deleteLater();
  if (failure) std::rethrow_exception(failure);
  // fetchBrands hands the status on to its caller; here only bytes are returned, so any other
  // status has to become an exception.
  if (response.status != 200) throw std::runtime_error("logo status " + std::to_string(response.status));
  co_return response.body;
}

}  // namespace

ecossistema::BaixarLogo kivoraBrandLogos(Clock& clock) {
  Clock* c = &clock;
  return [c](QUrl url) { return fetchLogo(c, std::move(url)); };
}

QUrl kivoraBrandsUrl() {
  QUrl url(BuildSettings::current().brandsBase);
  // Replaces whatever path the configured base carries, and the null query below removes its
  // query: a base ending in "/shop?x=1" yields "/marcas.json".
  url.setPath(QStringLiteral("/marcas.json"));
  url.setQuery(QString());
  return url;
}

ecossistema::EcossistemaFonte kivoraBrandsSource(KivoraState& state) {
  ecossistema::EcossistemaFonte fonte;
  fonte.url = kivoraBrandsUrl();
  fonte.preferencias = state.preferences();
  fonte.clock = &state.clock();
  Clock* clock = &state.clock();
  fonte.buscar = [clock](QUrl url) { return fetchBrands(clock, url); };
  return fonte;
}

QWidget* ecosystemFooter(KivoraState& state, QWidget* parent) {
  QPointer<KivoraState> root(&state);
  auto open = [root](QUrl url) {
    // Tested at click time: once the state is gone, a click does nothing.
    if (!root) return;
    // A launcher failure is ignored.
    detach(root->desktop().openExternal(url.toString(QUrl::FullyEncoded)), "ecosystem link");
  };
  return new ecossistema::EcossistemaRodape(QStringLiteral("kivora"), QStringLiteral("Kivora by Pellam"),
                                           kivoraBrandsSource(state), state.language(), open,
                                           kivoraBrandLogos(state.clock()), parent);
}

}  // namespace kivora
