// The brand-list reader of the ecosystem footer: the first brand array,
// members of the wrong kind, ids, links kept whole up to 2,048 characters,
// descriptions, accents, social links and the grid's columns.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "model/async/clock.h"
#include "modules/ecossistema/ecossistema_dados.h"
#include "modules/ecossistema/ecossistema_fonte.h"
#include "modules/ecossistema/ecossistema_rodape.h"
#include "platform/preferences.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "support/fixtures/widget_fixture.h"
#include "support/test_images.h"
#include "ui/design/kivora_theme.h"
#include "ui/shell/page_router.h"

namespace kivora::ecossistema {
namespace {

using test::CaseRow;

// Goes through the same entry point as production text. A refused document comes back as an empty
// optional, so the tests check the result before they read through it.
std::optional<EcossistemaDados> ler(const char* texto) { return EcossistemaDados::analisar(QByteArray(texto)); }

class EcossistemaColunas : public testing::TestWithParam<CaseRow> {};

// Each row gives a width with the column count and the card width expected for it. Both functions
// are checked on the same row, so a column rule changed without the matching card formula shows up
// here.
TEST_P(EcossistemaColunas, TheGridFollowsTheWidth) {
  const Json& row = GetParam().row;
  const double width = field(row, "width").get<double>();
  EXPECT_EQ(colunasMarcas(width), field(row, "columns").get<int>());
  EXPECT_DOUBLE_EQ(larguraCartao(width), field(row, "card").get<double>());
}

// The widths come from a case table loaded by name, not from this code. A new row needs width,
// columns and card, because the test body reads all three.
INSTANTIATE_TEST_SUITE_P(Cases, EcossistemaColunas, testing::ValuesIn(test::loadCases("ui", "ecossistema_colunas")),
                         test::rowName);

// In the first document "marcas" is an array, so it is chosen and "brands" is not looked at. It
// holds no brand, and a list without brands counts as no document. In the second, 3 is not an
// array, so the search goes on to "brands" and finds A.
TEST(EcossistemaDadosTest, TheFirstBrandArrayCountsEvenWhenEmpty) {
  EXPECT_FALSE(ler(R"({"marcas": [], "brands": [{"nome": "A", "url": "https://a.example"}]})"));
  EXPECT_TRUE(ler(R"({"marcas": 3, "brands": [{"nome": "A", "url": "https://a.example"}]})"))
      << "a member that is no array is passed over";
  // Valid JSON with an array at its root and text that is no JSON end the same way, in an empty
  // optional and not in an exception.
  EXPECT_FALSE(ler("[1]"));
  EXPECT_FALSE(ler("not json"));
}

TEST(EcossistemaDadosTest, AMemberOfTheWrongKindIsAbsentWithoutFallback) {
  // The first brand has the number 5 as "nome". That makes the name absent and does not let "name"
  // step in, so the brand has no name and is dropped although B and a good link are there. The
  // null in the second brand does let "name" step in, which leaves one brand, C.
  const auto d = ler(R"({"marcas": [{"nome": 5, "name": "B", "url": "https://b.example"},
                                    {"nome": null, "name": "C", "url": "https://c.example"}]})");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->marcas.size(), 1);
  EXPECT_EQ(d->marcas[0].nome, "C") << "only a null member falls back";
  EXPECT_EQ(d->marcas[0].id, "c") << "no id: the name in lower case";
}

TEST(EcossistemaDadosTest, DuplicateIdsAndSwitchedOffBrandsAreSkipped) {
  // Five entries shrink to two. "Alfa" and "ALFA" have no id, so both get "alfa" from the lowered
  // name and the later one is dropped. Beta is switched off by "active". "Gama 2" has a name of
  // its own but repeats the id "g". The id decides what a duplicate is, and the first entry wins.
  const auto d = ler(R"({"marcas": [{"nome": "Alfa", "url": "https://a.example"},
                                    {"nome": "ALFA", "url": "https://b.example"},
                                    {"nome": "Beta", "url": "https://c.example", "active": false},
                                    {"nome": "Gama", "id": "g", "url": "https://d.example"},
                                    {"nome": "Gama 2", "id": "g", "url": "https://e.example"}]})");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->marcas.size(), 2);
  // The link tells the two apart: b.example here would mean that the later duplicate had replaced
  // the first.
  EXPECT_EQ(d->marcas[0].url, "https://a.example");
  EXPECT_EQ(d->marcas[1].nome, "Gama");
}

TEST(EcossistemaDadosTest, LinksAreHttpsOnADottedHostAndKeptWholeUpTo2048) {
  const QString at2048 = QStringLiteral("https://a.example/") + QString(2048 - 18, u'x');
  const QString at2049 = at2048 + u'x';
  ASSERT_EQ(at2048.size(), 2048);
  // One brand per rule: A sits on the length limit, B is one character over it, C is not https and
  // D has a host without a dot. Each has a good name, so the link alone decides, and a refused
  // link drops the whole brand.
  const std::string doc = R"({"marcas": [{"nome": "A", "url": ")" + at2048.toStdString() + R"("},
                                         {"nome": "B", "url": ")" + at2049.toStdString() + R"("},
                                         {"nome": "C", "url": "http://c.example"},
                                         {"nome": "D", "url": "https://localhost/x"}]})";
  const auto d = EcossistemaDados::analisar(QByteArray::fromStdString(doc));
  ASSERT_TRUE(d);
  ASSERT_EQ(d->marcas.size(), 1);
  EXPECT_EQ(d->marcas[0].url, at2048) << "a long link stays whole, never cut into another address";
}

TEST(EcossistemaDadosTest, TextsAreCutAt160ButAPlainDescriptionStaysWhole) {
  const QString longo(300, u'd');
  const QString nome = QString(200, u'n');
  // The same 300 characters are sent in two forms. As a plain string they are kept as the
  // Portuguese text at full length; inside an object of languages each text is cut at 160. The
  // 200-character name is cut at 160 as well.
  const std::string doc = R"({"marcas": [{"nome": ")" + nome.toStdString() + R"(", "url": "https://a.example",
                                          "descricao": ")" + longo.toStdString() + R"("},
                                         {"nome": "B", "url": "https://b.example",
                                          "descricao": {"en": ")" + longo.toStdString() + R"(", "ja": 3}}]})";
  const auto d = EcossistemaDados::analisar(QByteArray::fromStdString(doc));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->marcas[0].nome.size(), 160);
  EXPECT_EQ(d->marcas[0].texto(QStringLiteral("en")).value_or(QString()).size(), 300) << "pt stands in for en";
  EXPECT_EQ(d->marcas[1].texto(QStringLiteral("en")).value_or(QString()).size(), 160);
  // The number under "ja" counts as absent. The lookup then turns to Portuguese, which this brand
  // lacks, and does not go on to the English text that it has.
  EXPECT_FALSE(d->marcas[1].texto(QStringLiteral("ja"))) << "no ja, no pt: nothing";
}

TEST(EcossistemaDadosTest, AccentsLogosAndTheBuiltInDescriptions) {
  // The first brand mixes both ways of giving a logo: the coloured one sits in the nested "logos"
  // object, while the white one must come from the flat "logo_branco". The other two have colours
  // written wrongly.
  const auto d = ler(R"({"marcas": [
      {"id": "kivora", "nome": "K", "url": "https://k.example", "cor": "#1a2B3c",
       "logos": {"cor": {"webp": "https://k.example/c.webp"}, "branco": "x"}, "logo_branco": "https://k.example/w.png"},
      {"nome": "B", "url": "https://b.example", "cor": "1a2b3c", "logo": "https://b.example/l.png"},
      {"nome": "C", "url": "https://c.example", "accent": "#1a2b3"}]})");
  ASSERT_TRUE(d);
  // The six hex digits are read in either case and get an opaque alpha byte in front, so #1a2B3c
  // becomes 0xFF1A2B3C. With value_or(0) a missing colour fails the comparison and no empty
  // optional is read.
  EXPECT_EQ(d->marcas[0].cor.value_or(0), 0xFF1A2B3Cu);
  EXPECT_EQ(d->marcas[0].logoCor.value_or(QString()), "https://k.example/c.webp");
  EXPECT_EQ(d->marcas[0].logoBranco.value_or(QString()), "https://k.example/w.png")
      << "\"branco\" is no object: the plain member";
  // The same six digits without the leading # give no colour, and the brand itself is still kept.
  EXPECT_FALSE(d->marcas[1].cor);
  EXPECT_EQ(d->marcas[1].logoCor.value_or(QString()), "https://b.example/l.png");
  // This accent has five digits after the #, one short of a colour.
  EXPECT_FALSE(d->marcas[2].cor);
  // This brand came without a description, so its text is looked up by id in the built-in table,
  // which has a Japanese entry for it.
  EXPECT_TRUE(d->marcas[0].texto(QStringLiteral("ja")).has_value()) << "no texts: the built-in table";
}

TEST(EcossistemaDadosTest, SocialLinksOnceEachWithTheirLabelsAndTheCompanyFallback) {
  // Social links come in two shapes. Alfa uses an object keyed by network, whose values are an
  // address or an object with "url"; Beta uses an array whose entries name the network as "rede"
  // or "nome" and the address as "link" or "url". The http entry "bad" is dropped.
  const auto d = ler(R"({"marcas": [
      {"nome": "Alfa", "url": "https://a.example",
       "redes": {"youtube": "https://yt.example/a", "x": {"url": "https://x.example/a"}, "bad": "http://no.example"}},
      {"nome": "Beta", "url": "https://b.example",
       "redes": [{"rede": "tiktok", "link": "https://tt.example/b"}, {"nome": "instagram", "url": "https://ig.example/p"}]}],
    "company": {"razao": "Pellam S.A."},
    "social": {"instagram": "https://ig.example/p"}})");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->razaoSocial, "Pellam S.A.");
  EXPECT_EQ(d->cnpj, ecossistemaRetrato().cnpj) << "a missing number takes the built-in one";
  // Company links come first and carry the bare network name; brand links follow in brand order
  // with the brand's name added. Beta's Instagram entry repeats the company's network and address,
  // so it gets no second label and four links remain out of five usable ones.
  const QList<RotuloRede> links = d->todasRedes();
  QStringList labels;
  for (const RotuloRede& r : links) labels << r.rotulo;
  EXPECT_EQ(labels, QStringList({"Instagram", "YouTube · Alfa", "X · Alfa", "TikTok · Beta"}));
}

// The counts pin the built-in data that other tests rely on: the about page expects five cards,
// which is these six brands less the host product.
TEST(EcossistemaDadosTest, TheBuiltInListHasSixBrandsAndTwoCompanyLinks) {
  const EcossistemaDados& r = ecossistemaRetrato();
  EXPECT_EQ(r.marcas.size(), 6);
  EXPECT_EQ(r.redes.size(), 2);
  EXPECT_EQ(r.marcas[0].id, "kivora");
  // The lookup ignores case and gives the network's own spelling. A network it does not know gets
  // a capital first letter, and an empty name gives an empty label.
  EXPECT_EQ(nomeRede(QStringLiteral("LINKEDIN")), "LinkedIn");
  EXPECT_EQ(nomeRede(QStringLiteral("mastodon")), "Mastodon");
  EXPECT_EQ(nomeRede(QString()), "");
}

// The good answer for the tests below. It holds the host product, one other brand with a social
// link, and a company "site" on plain http that must not reach the footer.
const char* kDoc = R"({"marcas": [
  {"id": "kivora", "nome": "Kivora", "url": "https://kivora.app"},
  {"id": "nova", "nome": "Nova", "url": "https://nova.example", "descricao": {"en": "New brand"},
   "redes": {"youtube": "https://yt.example/nova"}}],
  "redes": {"instagram": "https://ig.example/p", "site": "http://plain.example"}})";

// The source is rebuilt by every call of fonte(), so what lasts from one call to the next is the
// preferences, the fake clock and the counters held here.
class EcossistemaFonteTest : public testing::Test {
 protected:
  void SetUp() override {
    // The file lies in this test's own temporary directory, so a test starts without a stored
    // copy.
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("p.json")), QStringLiteral("t."));
  }
  EcossistemaFonte fonte() {
    EcossistemaFonte f;
    f.url = QUrl(QStringLiteral("https://marcas.example/marcas.json"));
    f.preferencias = prefs.get();
    f.clock = &clock;
    // The lambda takes pointers to the members, not their values, so a test can change the answer
    // or the delay after the source is built, and the count still reaches the fixture.
    auto* fetches = &this->fetches;
    auto* answer = &this->answer;
    auto* delay = &this->delay;
    FakeClock* c = &clock;
    // A coroutine lambda reads its captures through the closure object, which therefore has to
    // live until the fetch ends. In test::await(fonte().atualizar()) the temporary source lasts
    // until the whole expression is done.
    f.buscar = [fetches, answer, delay, c](QUrl) -> QCoro::Task<RespostaMarcas> {
      // Counted before any waiting, so the number rises when a fetch starts and does not show that
      // it has finished.
      ++*fetches;
      // With a delay the fetch sleeps on the fake clock and goes on when the test advances it.
      // With 0 it answers without sleeping.
      if (*delay > 0) {
        QCoro::Task<void> waiting = c->sleep(*delay);
        co_await std::move(waiting);
      }
      // A copy: the test's answer stays for the next fetch.
      RespostaMarcas copy = *answer;
      co_return copy;
    };
    return f;
  }

  // Members are destroyed in reverse order, so the preferences go before the directory that holds
  // their file.
  QTemporaryDir dir;
  FakeClock clock;
  std::unique_ptr<Preferences> prefs;
  int fetches = 0;
  int delay = 0;
  RespostaMarcas answer{200, QByteArray(kDoc)};
};

TEST_F(EcossistemaFonteTest, AStoredCopyYoungerThanSixHoursIsShownWithoutAFetch) {
  std::optional<EcossistemaDados> got = test::await(fonte().atualizar());
  ASSERT_TRUE(got);
  EXPECT_EQ(fetches, 1);
  // The stored copy is the text as it was received, not a rewritten form of the parsed data, and
  // the time of the fetch is kept beside it in milliseconds.
  EXPECT_EQ(prefs->getString(kChaveFeed).value_or(QString()), QString::fromUtf8(kDoc));
  EXPECT_EQ(prefs->getInt(kChaveQuando).value_or(0), clock.nowMs());
  // This is a new source, so what it loads here can come from nothing but the preferences.
  ASSERT_TRUE(fonte().carregarRapido());
  // The limit is tested from both sides: one millisecond before six hours there is no fetch, and
  // at exactly six hours there is one. An empty result here means "nothing newer", not a failure.
  clock.advance(kIntervaloMs - 1);
  EXPECT_FALSE(test::await(fonte().atualizar()));
  EXPECT_EQ(fetches, 1) << "within six hours nothing is fetched";
  clock.advance(1);
  EXPECT_TRUE(test::await(fonte().atualizar()));
  EXPECT_EQ(fetches, 2);
  // The stored time stays behind, still fresh. Age alone must not hold back the fetch, or a lost
  // text would leave nothing to show until the six hours are over.
  prefs->remove(kChaveFeed);
  EXPECT_TRUE(test::await(fonte().atualizar())) << "without the stored text it fetches within the six hours";
  EXPECT_EQ(fetches, 3);
}

TEST_F(EcossistemaFonteTest, EveryFailureEndsWithoutDataAndKeepsTheStoredCopy) {
  // A good fetch comes first, so there is a stored copy that a bad answer could overwrite.
  ASSERT_TRUE(test::await(fonte().atualizar()));
  const QString stored = prefs->getString(kChaveFeed).value_or(QString());
  // The bad answers in turn: a good body with status 503, a body one byte over the limit, a byte
  // 0xFF that is not valid UTF-8, a list without brands, and text that is no JSON. Each is stopped
  // at a different check.
  for (RespostaMarcas bad : {RespostaMarcas{503, QByteArray(kDoc)}, RespostaMarcas{200, QByteArray(kMaxCorpo + 1, ' ')},
                             RespostaMarcas{200, QByteArray("{\"marcas\": [{\"nome\": \"\xff\", \"url\": \"https://a.b\"}]}")},
                             RespostaMarcas{200, QByteArray("{\"marcas\": []}")}, RespostaMarcas{200, QByteArray("nope")}}) {
    // Makes the stored copy old enough for a fetch. Without this step the empty result would come
    // from the six-hour rule, and the bad answer would never be read.
    clock.advance(kIntervaloMs);
    answer = bad;
    EXPECT_FALSE(test::await(fonte().atualizar()));
    EXPECT_EQ(prefs->getString(kChaveFeed).value_or(QString()), stored);
  }
}

TEST_F(EcossistemaFonteTest, TheFooterShowsBuiltInThenStoredThenFreshAndOpensOnlyHttps) {
  test::WidgetFixture f;
  QList<QUrl> opened;
  prefs->setString(kChaveFeed, QString::fromUtf8(R"({"marcas": [{"id": "guardada", "nome": "Guardada", "url": "https://g.example"}]})"));
  // Exactly six hours old: still good enough to show at once, and old enough for a fetch to start.
  prefs->setInt(kChaveQuando, clock.nowMs() - kIntervaloMs);
  // Holds the answer back on the fake clock, so the stored copy can be seen before the fresh
  // document replaces it.
  delay = 1000;
  auto* rodape = new EcossistemaRodape(QStringLiteral("kivora"), QStringLiteral("Kivora by Pellam"), fonte(),
                                       QStringLiteral("en"), [&](QUrl u) { opened << u; });
  f.show(rodape);
  EXPECT_EQ(rodape->dados().marcas.first().id, "guardada") << "the stored copy shows at once";
  clock.advance(1000);
  // The count alone rises before the delay is over, so the test also waits for the two brands of
  // the fresh document; the stored one has a single brand.
  ASSERT_TRUE(test::waitUntil([&] { return fetches == 1 && rodape->dados().marcas.size() == 2; }));
  f.settle();
  EXPECT_EQ(rodape->dados().marcas.first().id, "kivora") << "then the fresh document";
  ASSERT_EQ(rodape->cartoes().size(), 1) << "the host product has no card of its own";
  EXPECT_EQ(rodape->cartoes()[0]->objectName(), "ecossistema-marca-nova");
  QTest::mouseClick(rodape->cartoes()[0], Qt::LeftButton);
  // The chip is found by its label, network and then brand, because the object name is built from
  // it.
  auto* chip = rodape->findChild<QPushButton*>(QStringLiteral("ecossistema-rede-YouTube · Nova"));
  ASSERT_NE(chip, nullptr);
  QTest::mouseClick(chip, Qt::LeftButton);
  EXPECT_EQ(rodape->findChild<QPushButton*>(QStringLiteral("ecossistema-rede-Site")), nullptr) << "http is dropped";
  // The list holds both clicks in order, the card first and then the chip, which also shows that
  // no click opened its link twice.
  EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://nova.example")), QUrl(QStringLiteral("https://yt.example/nova"))}));
  EXPECT_EQ(rodape->findChild<QLabel*>(QStringLiteral("ecossistema-legal"))->text(),
            ecossistemaRetrato().razaoSocial + QStringLiteral(" · CNPJ ") + ecossistemaRetrato().cnpj);
  f.resize(QSize(600 + 32, 600));
  EXPECT_EQ(rodape->colunas(), 3);
}

TEST(EcossistemaAbout, TheAboutSectionShowsTheFooter) {
  test::WidgetFixture f;
  // The settings section is chosen before the page is built, since the page is made from the
  // navigation state.
  f.root.state->navigation().openSettings(QStringLiteral("about"));
  QWidget* view = routePage(*f.root.state, QString(), f.window.get());
  f.show(view);
  view->show();
  auto* rodape = view->findChild<EcossistemaRodape*>();
  ASSERT_NE(rodape, nullptr);
  EXPECT_EQ(rodape->findChild<QLabel*>(QStringLiteral("ecossistema-assinatura"))->text(), "Kivora by Pellam");
  EXPECT_EQ(rodape->accessibleName(), "Pellam ecosystem");
  EXPECT_EQ(rodape->cartoes().size(), 5) << "the built-in list without the host product";
}

EcossistemaMarca marcaDeTeste(const QString& id, const QString& nome) {
  EcossistemaMarca m;
  m.id = id;
  m.nome = nome;
  m.url = QStringLiteral("https://") + id + QStringLiteral(".example");
  return m;
}

// A card's logo: which one the theme asks for, what loads and what falls back
// to the monogram.
struct LogoCase {
  const char* name;
  Brightness brightness;
  bool white;              // the brand has a white logo
  const char* asked;       // the address fetched; empty: nothing fetched
  QByteArray bytes;        // the answer; empty: the fetch fails
  bool shown;
};

class EcossistemaLogo : public testing::TestWithParam<LogoCase> {};

TEST_P(EcossistemaLogo, TheThemeChoosesTheLogoAndAFailureKeepsTheMonogram) {
  const LogoCase& c = GetParam();
  test::WidgetFixture f;
  // The theme is set on the window before the card goes into it, so the card chooses its logo for
  // the right brightness from the start.
  KivoraTheme::setFor(f.window.get(), &kivoraTheme(c.brightness, QStringLiteral("en"), false));
  EcossistemaMarca marca = marcaDeTeste(QStringLiteral("arte"), QStringLiteral("Arte"));
  // The coloured logo is there in all the cases and the white one just in some, which lets one
  // case show a dark theme falling back to the coloured logo.
  marca.logoCor = QStringLiteral("https://arte.example/cor.png");
  if (c.white) marca.logoBranco = QStringLiteral("https://arte.example/branco.png");
  QStringList asked;
  const QByteArray bytes = c.bytes;
  BaixarLogo baixar = [&asked, bytes](QUrl url) -> QCoro::Task<QByteArray> {
    // The address is noted before the fetch can fail, so a failed fetch also counts as asked. The
    // exception reaches the card when it awaits the task.
    asked << url.toString();
    if (bytes.isEmpty()) throw std::runtime_error("no route");
    co_return bytes;
  };
  auto* cartao = new CartaoMarca(marca, std::nullopt, {}, baixar);
  f.show(cartao);
  cartao->resize(200, cartao->sizeHint().height());
  if (c.shown) {
    ASSERT_TRUE(test::waitUntil([&] { return cartao->mostraLogo(); }));
  } else {
    // There is no signal for a logo that will not appear, so the test gives the fetch and the
    // decoding time to end before it looks.
    f.settle();
    QTest::qWait(50);
    f.settle();
    EXPECT_FALSE(cartao->mostraLogo());
  }
  // Painting again after the outcome must not start another fetch. The list of addresses is
  // compared after this and would then hold two.
  cartao->repaint();
  EXPECT_EQ(asked, QString::fromLatin1(c.asked).isEmpty() ? QStringList() : QStringList{QString::fromLatin1(c.asked)})
      << "each address is fetched once, the other never";
  EXPECT_GE(cartao->height(), 84);
}

// The first three cases choose a logo by theme. The last three fail at different points: the fetch
// throws, the bytes are no picture, and the picture is larger than the decoder accepts. They all
// have to end with the monogram.
INSTANTIATE_TEST_SUITE_P(
    Cases, EcossistemaLogo,
    testing::Values(
        LogoCase{"DarkTakesTheWhiteLogo", Brightness::dark, true, "https://arte.example/branco.png",
                 test::pictureBytes(QSize(90, 30)), true},
        LogoCase{"DarkWithoutAWhiteOneTakesTheColourOne", Brightness::dark, false, "https://arte.example/cor.png",
                 test::pictureBytes(QSize(60, 60)), true},
        LogoCase{"LightTakesTheColourLogo", Brightness::light, true, "https://arte.example/cor.png",
                 test::pictureBytes(QSize(90, 30), "JPG"), true},
        LogoCase{"AFailedFetchKeepsTheMonogram", Brightness::light, true, "https://arte.example/cor.png", QByteArray(),
                 false},
        LogoCase{"BytesThatAreNoPictureKeepTheMonogram", Brightness::light, false, "https://arte.example/cor.png",
                 QByteArray("<html>not found</html>"), false},
        LogoCase{"APictureBeyondTheDecodeBoundsKeepsTheMonogram", Brightness::light, false,
                 "https://arte.example/cor.png", test::declaredHugePng(), false}),
    [](const testing::TestParamInfo<LogoCase>& info) { return std::string(info.param.name); });

// With neither logo set there is no address to ask for, so the monogram stays without a call to
// the fetcher, even after a repaint.
TEST(EcossistemaLogoSemEndereco, ABrandWithoutALogoFetchesNothing) {
  test::WidgetFixture f;
  int fetches = 0;
  BaixarLogo baixar = [&fetches](QUrl) -> QCoro::Task<QByteArray> {
    ++fetches;
    co_return QByteArray();
  };
  auto* cartao = new CartaoMarca(marcaDeTeste(QStringLiteral("x"), QStringLiteral("Xis")), QStringLiteral("Texto"), {},
                                 baixar);
  f.show(cartao);
  cartao->repaint();
  EXPECT_EQ(fetches, 0);
  EXPECT_FALSE(cartao->enderecoLogo());
  EXPECT_FALSE(cartao->mostraLogo());
}

// An unknown language such as "es" gets the English labels, while an empty language gets the
// Portuguese ones. The two fallbacks differ and are easy to mix up.
TEST(EcossistemaRotulos, TheLabelsFollowTheLanguage) {
  EXPECT_EQ(RotulosEcossistema::de(QStringLiteral("pt")).titulo, "Ecossistema Pellam");
  EXPECT_EQ(RotulosEcossistema::de(QStringLiteral("ja")).redes, "SNS");
  EXPECT_EQ(RotulosEcossistema::de(QStringLiteral("es")).titulo, "Pellam ecosystem");
  EXPECT_EQ(RotulosEcossistema::de(QString()).titulo, "Ecossistema Pellam");
}

}  // namespace
}  // namespace kivora::ecossistema
