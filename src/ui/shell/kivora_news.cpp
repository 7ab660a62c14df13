/*
 * Supplies the release-notes module with its data source, picture loader and colours, and starts
 * both of its uses here: the check over the running window and the full page. Both are given the
 * same source, which reads the bundled history through one callable and the site's document
 * through another. The two network fetches share one helper that owns the HTTP client and cleans
 * it up, and they differ in time limit, size bound and how they report a bad status. The callables
 * keep only a pointer to the clock, which must outlive them.
 */
#include "ui/shell/kivora_news.h"

#include <QPointer>

#include "data/plain_http.h"
#include "model/async/detach.h"
#include "model/build_settings.h"
#include "modules/novidades/modal_novidades.h"
#include "modules/novidades/tela_novidades.h"
#include "state/built_in_texts.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_theme.h"

namespace kivora {

namespace {

constexpr qint64 kImageMaxBytes = qint64{8} * 1024 * 1024;

// One client per fetch, closed after it.
QCoro::Task<PlainResponse> plainGet(Clock* clock, QUrl url, qint64 limitMs, qint64 maxBytes) {
  auto* http = new PlainHttp(*clock);
  std::exception_ptr failure;
  PlainResponse response;
  try {
    QCoro::Task<PlainResponse> getting = http->get(url, limitMs, {}, maxBytes);
    response = co_await std::move(getting);
  } catch (...) {
    // Held until the client is closed and queued for deletion; a rethrow at this point would skip
    // both.
    failure = std::current_exception();
  }
  http->close();
  http->deleteLater();
  if (failure) std::rethrow_exception(failure);
  co_return response;
}

QCoro::Task<std::optional<QByteArray>> fetchNews(Clock* clock, QUrl url) {
  QCoro::Task<PlainResponse> getting = plainGet(clock, url, 4000, kNewsMaxBytes);
  const PlainResponse response = co_await std::move(getting);
  // A bad status is reported as "no document", while a transport failure arrives as an exception
  // from plainGet. Callers of this function have to expect both.
  if (response.status != 200) co_return std::nullopt;
  co_return response.body;
}

QCoro::Task<QByteArray> fetchImage(Clock* clock, QUrl url) {
  QCoro::Task<PlainResponse> getting = plainGet(clock, url, 8000, kImageMaxBytes);
  const PlainResponse response = co_await std::move(getting);
  // The return type has no empty case as fetchNews has, so a bad status is thrown.
  if (response.status != 200) throw std::runtime_error("image status " + std::to_string(response.status));
  co_return response.body;
}

// The product site's origin, or KIVORA_NEWS_BASE where the tests keep the
// notes on loopback (the same rule as every address: https, or plain http
// only towards this machine).
QUrl newsOrigin() {
  const QUrl override(qEnvironmentVariable("KIVORA_NEWS_BASE"));
  // An override that is malformed, has no host or is not an allowed address is passed over, and
  // the built-in site is used instead.
  if (override.isValid() && !override.host().isEmpty() && isAllowedServiceUrl(override)) return override;
  return QUrl(BuildSettings::current().siteBase);
}

}  // namespace

QUrl kivoraNewsUrl() {
  const QUrl site = newsOrigin();
  QUrl url;
  // Only scheme, host and port are taken over, so a path, query or user name in the configured
  // origin does not reach the request. A missing port reads as -1, which setPort takes as "none".
  url.setScheme(site.scheme());
  url.setHost(site.host());
  url.setPort(site.port(-1));
  url.setPath(QStringLiteral("/novidades.json"));
  return url;
}

novidades::FonteNovidades kivoraNewsSource(Clock& clock) {
  novidades::FonteNovidades fonte;
  fonte.asset = QStringLiteral("assets/novidades/history.json");
  fonte.url = kivoraNewsUrl();
  fonte.timeoutMs = 4000;
  Clock* c = &clock;
  fonte.clock = c;
  fonte.buscar = [c](QUrl url) { return fetchNews(c, std::move(url)); };
  fonte.lerAsset = [](QString asset) {
    // Drops the 7 characters of "assets/", so "assets/novidades/history.json" is looked up as
    // "novidades/history.json"; a name without that prefix passes unchanged.
    return readBundledAsset(asset.startsWith(QLatin1String("assets/")) ? asset.mid(7) : asset);
  };
  return fonte;
}

novidades::BaixarImagem kivoraNewsImages(Clock& clock) {
  Clock* c = &clock;
  return [c](QUrl url) { return fetchImage(c, std::move(url)); };
}

novidades::TemaNovidades kivoraNewsTheme(const QWidget* context) {
  const KivoraTheme& theme = KivoraTheme::of(context);
  novidades::TemaNovidades tema;
  tema.corPrimaria = theme.colors.primary;
  tema.corSobrePrimaria = theme.colors.onPrimary;
  tema.raio = 20;
  tema.familiaFonte = QStringLiteral("SourceSans3");
  tema.largura = 520;
  return tema;
}

void startNewsCheck(KivoraState& state, QWidget* context) {
  QPointer<NavigationArea> navigation(&state.navigation());
  auto seeAll = [navigation] {
    // The check runs detached and may offer this action late, so the navigation is tested again
    // when it is used.
    if (navigation) navigation->open(QStringLiteral("news"));
  };
  detach(novidades::verificarNovidades(context, kivoraNewsSource(state.clock()), state.preferences(), clientVersion(),
                                       state.language(), kivoraNewsTheme(context), seeAll,
                                       kivoraNewsImages(state.clock())),
         "novidades check");
}

QWidget* newsScreen(KivoraState& state, QWidget* parent) {
  return new novidades::TelaNovidades(kivoraNewsSource(state.clock()), state.language(), kivoraNewsTheme(parent),
                                      QStringLiteral("windows"), state.preferences(), kivoraNewsImages(state.clock()),
                                      parent);
}

}  // namespace kivora
