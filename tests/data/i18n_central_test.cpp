// Language packs without network: tag normalisation, the lookup order, the
// list entries' strict reading and the start-up choice from a signed cache.
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sodium.h>
#include "data/i18n_central.h"
#include "platform/preferences.h"
#include "support/await.h"

namespace kivora {
namespace {

// An empty code is a real expectation here: normalizar must give an empty string for a tag it has
// no language for, not the tag itself.
struct TagCase {
  const char* tag;
  const char* code;
};

class NormalizeTest : public ::testing::TestWithParam<TagCase> {};

TEST_P(NormalizeTest, GivesTheLanguageCode) {
  EXPECT_EQ(I18nCentral::normalizar(QString::fromLatin1(GetParam().tag)), QString::fromLatin1(GetParam().code));
}

// Both separators and either letter case are accepted. Chinese depends on the rest of the tag:
// zh-CN becomes zh-Hans, while a Hant script or the HK region gives no code. fil and tl share the
// code tl.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeTest,
                         ::testing::Values(TagCase{"pt_BR", "pt"}, TagCase{"zh-Hant-TW", ""}, TagCase{"zh-HK", ""},
                                           TagCase{"zh-CN", "zh-Hans"}, TagCase{"fil-PH", "tl"}, TagCase{"tl", "tl"},
                                           TagCase{"es-MX", "es"}, TagCase{"ja_JP", "ja"}, TagCase{"EN-us", "en"}));

TEST(IdiomaInfo, ReadsDefaultsAndRefusesWrongTypes) {
  const auto info = IdiomaInfo::deJson(Json::parse(R"({"codigo":"es","nome":"Español"})"));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->locale, QStringLiteral("es"));
  EXPECT_EQ(info->status, QStringLiteral("indisponivel"));
  EXPECT_FALSE(info->completo());
  EXPECT_EQ(info->dir, QStringLiteral("ltr"));
  // One wrong field refuses the whole entry instead of falling back to that field's default:
  // versao 1.5 is a number but not a whole one, and the last text is an array where an object is
  // needed.
  for (const char* bad : {R"({"nome":"x"})", R"({"codigo":1,"nome":"x"})", R"({"codigo":"es","nome":"x","versao":1.5})",
                          R"({"codigo":"es","nome":"x","hash":3})", R"([])"})
    EXPECT_FALSE(IdiomaInfo::deJson(Json::parse(bad)).has_value()) << bad;
  // embutido is read leniently, unlike the fields above: the string "true" keeps the entry but
  // does not count as true.
  EXPECT_FALSE(IdiomaInfo::deJson(Json::parse(R"({"codigo":"es","nome":"x","embutido":"true"})"))->embutido);
}

class I18nCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init gives 0 the first time and 1 when it has already run, as it has from the second
    // test on; only a negative result is a failure.
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  QString sign(const QByteArray& body) {
    QByteArray sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(body.constData()), body.size(), sk);
    return QString::fromLatin1(sig.toBase64());
  }
  // Reads the fixture's prefs, so cacheList has to run before iniciar. Each table holds a key the
  // other lacks, only_en and blank, which lets the lookup tests tell where a text came from.
  std::unique_ptr<I18nCentral> central(QStringList locales) {
    I18nCentral::Tables tables = {
        {QStringLiteral("en"),
         {{QStringLiteral("hello"), QStringLiteral("Hello")}, {QStringLiteral("only_en"), QStringLiteral("E")}}},
        {QStringLiteral("pt"),
         {{QStringLiteral("hello"), QStringLiteral("Olá")}, {QStringLiteral("blank"), QString()}}}};
    auto c = std::make_unique<I18nCentral>(tables, prefs, QStringLiteral("http://127.0.0.1:9/i18n/v1"),
                                           QByteArray(reinterpret_cast<const char*>(pk), 32), clock);
    c->setSystemLocales(std::move(locales));
    return c;
  }
  void cacheList(bool validSignature) {
    const QByteArray list =
        R"({"nucleo":{"idiomas":[{"codigo":"es","nome":"Español","status":"completo","versao":2,"url":"p/es.json"}]}})";
    prefs.setString(QStringLiteral("i18n:kivora:lista"), QString::fromUtf8(list));
    QString sig = sign(list);
    // Swaps one base64 letter for another, so the text still decodes to the full length and only
    // the signature check can fail. The fourth letter always changes: A becomes B, and anything
    // else becomes A.
    if (!validSignature) sig[3] = sig[3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    prefs.setString(QStringLiteral("i18n:kivora:lista:sig"), sig);
    prefs.setString(QStringLiteral("i18n:kivora:pac:es"), QStringLiteral(R"({"versao":2,"chaves":{"hello":"Hola"}})"));
  }

  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  FakeClock clock;
  QTemporaryDir dir;
  // Declared after dir because its path comes from there; it is also destroyed first, before the
  // directory is removed.
  Preferences prefs{dir.filePath(QStringLiteral("p.json"))};
};

// Both instances share prefs, yet the second ends on en: the language picked by the first start
// does not carry over.
TEST_F(I18nCacheTest, AFirstStartUsesTheSystemLanguageWhenBuiltInElseEnglish) {
  auto pt = central({QStringLiteral("pt-BR")});
  test::await(pt->iniciar(), 1000);
  EXPECT_EQ(pt->atual(), QStringLiteral("pt"));
  auto other = central({QStringLiteral("ko-KR")});
  test::await(other->iniciar(), 1000);
  EXPECT_EQ(other->atual(), QStringLiteral("en"));
}

TEST_F(I18nCacheTest, ASignedCachedListAndPackAreUsedAtStart) {
  cacheList(true);
  auto c = central({QStringLiteral("es-MX")});
  test::await(c->iniciar(), 1000);
  EXPECT_EQ(c->atual(), QStringLiteral("es"));
  EXPECT_EQ(c->t(QStringLiteral("hello")), QStringLiteral("Hola"));
  EXPECT_EQ(c->t(QStringLiteral("only_en")), QStringLiteral("E"));
  // Three are the built-in en and pt plus es from the cached list, which comes last.
  ASSERT_EQ(c->disponiveis().size(), 3);
  EXPECT_EQ(c->disponiveis().last().codigo, QStringLiteral("es"));
}

// The es pack is still in prefs, but without an accepted list es is not offered, so the start
// falls to en.
TEST_F(I18nCacheTest, ACachedListWithABadSignatureIsIgnored) {
  cacheList(false);
  auto c = central({QStringLiteral("es-MX")});
  test::await(c->iniciar(), 1000);
  EXPECT_EQ(c->atual(), QStringLiteral("en"));
  EXPECT_TRUE(c->lista().isEmpty());
}

TEST_F(I18nCacheTest, LookupFallsBackThroughEnglishPortugueseAndTheFallback) {
  auto c = central({QStringLiteral("en")});
  test::await(c->iniciar(), 1000);
  EXPECT_EQ(c->t(QStringLiteral("hello")), QStringLiteral("Hello"));
  EXPECT_EQ(c->t(QStringLiteral("missing"), QStringLiteral("fb")), QStringLiteral("fb"));
  EXPECT_EQ(c->t(QStringLiteral("missing"), QString()), QString());
  // blank exists only in the pt table, with an empty text. QString compares null and empty as
  // equal, so these checks accept either.
  EXPECT_EQ(c->t(QStringLiteral("blank")), QString());
  EXPECT_EQ(c->t(QStringLiteral("missing")), QString());
}

TEST_F(I18nCacheTest, ChoosingALanguageWithoutAPackKeepsTheCurrentOne) {
  auto c = central({QStringLiteral("en")});
  test::await(c->iniciar(), 1000);
  EXPECT_FALSE(test::await(c->mudar(QStringLiteral("de")), 1000));
  EXPECT_EQ(c->atual(), QStringLiteral("en"));
  EXPECT_FALSE(prefs.contains(QStringLiteral("i18n:kivora:idioma")));
  EXPECT_TRUE(test::await(c->mudar(QStringLiteral("pt_BR")), 1000));
  // The normalised code is stored, not the tag that was passed in; the refused de above left the
  // key unset.
  EXPECT_EQ(prefs.getString(QStringLiteral("i18n:kivora:idioma")), QStringLiteral("pt"));
}

}  // namespace
}  // namespace kivora
