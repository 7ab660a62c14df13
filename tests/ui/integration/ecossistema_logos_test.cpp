// The ecosystem footer's logos as the application fetches them: without
// credentials from the address the brand list gives, one client per logo;
// a missing file keeps the monogram.
#include <gtest/gtest.h>

#include "model/async/clock.h"
#include "modules/ecossistema/ecossistema_rodape.h"
#include "support/await.h"
#include "support/dev_service_process.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/shell/kivora_ecosystem.h"

namespace kivora {
namespace {

using ecossistema::CartaoMarca;
using ecossistema::EcossistemaMarca;

TEST(EcossistemaLogosFetched, TheApplicationsFetchDrawsTheLogoAndAMissingOneKeepsTheMonogram) {
  test::DevServiceProcess svc;
  ASSERT_TRUE(svc.started()) << svc.error().toStdString();
  test::WidgetFixture f;
  // The brand list admits only https logos; the fetch itself is what is
  // under test here, so the cards are given loopback addresses directly.
  EcossistemaMarca found;
  found.id = QStringLiteral("a");
  found.nome = QStringLiteral("Arte");
  found.url = QStringLiteral("https://a.example");
  found.logoCor = svc.baseUrl() + QStringLiteral("/kivora/midia/capa.png");
  EcossistemaMarca missing = found;
  missing.id = QStringLiteral("b");
  missing.logoCor = svc.baseUrl() + QStringLiteral("/kivora/midia/none.png");
  auto* host = new QWidget;
  auto* withLogo = new CartaoMarca(found, std::nullopt, {}, kivoraBrandLogos(Clock::system()), host);
  auto* without = new CartaoMarca(missing, std::nullopt, {}, kivoraBrandLogos(Clock::system()), host);
  withLogo->setGeometry(0, 0, 200, withLogo->sizeHint().height());
  without->setGeometry(0, 120, 200, without->sizeHint().height());
  f.show(host);
  ASSERT_TRUE(test::waitUntil([&] { return withLogo->mostraLogo(); }));
  int fetches = 0;
  ASSERT_TRUE(test::waitUntil([&] {
    fetches = 0;
    for (const Json& r : svc.requestLog())
      if (string(field(r, "path")).startsWith(QLatin1String("/kivora/midia/"))) ++fetches;
    return fetches == 2;
  }));
  for (const Json& r : svc.requestLog()) {
    if (!string(field(r, "path")).startsWith(QLatin1String("/kivora/midia/"))) continue;
    EXPECT_FALSE(field(r, "headers").contains("authorization")) << "no credentials";
    EXPECT_FALSE(field(r, "headers").contains("cookie"));
  }
  EXPECT_FALSE(without->mostraLogo());
}

}  // namespace
}  // namespace kivora
