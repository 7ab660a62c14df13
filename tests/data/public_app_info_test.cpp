// The site's public information document and the fixed addresses of the
// legal, help and news pages.
#include <gtest/gtest.h>
#include "data/loopback_server.h"
#include "data/public_app_info.h"
#include "data/public_app_links.h"
#include "support/await.h"

namespace kivora {
namespace {

// Checks which addresses from the site's information document are kept, how its sections are read
// by language, how a load fails, and which legal, help and news addresses are built. Table rows
// feed the address checks. One sample document serves both the reading checks and the load, where
// a loopback server returns it over HTTP. The load test keeps status and body in local variables
// that the request handler reads by reference, so changing them between loads changes the answer.
struct UrlCase {
  const char* name;
  Json value;
  bool kept;
};

class PublicInformationUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(PublicInformationUrl, KeepsOnlyTheSiteAndHelpSite) {
  const UrlCase& c = GetParam();
  const QString got = publicInformationUrl(c.value);
  // The value is converted to text for kept rows alone, and a kept address is expected without its
  // outer spaces, as help_site shows. QString equality treats null and empty alike, so a refused
  // row may give either.
  EXPECT_EQ(got, c.kept ? string(c.value).trimmed() : QString());
}

INSTANTIATE_TEST_SUITE_P(Addresses, PublicInformationUrl,
                         ::testing::Values(UrlCase{"site", "https://kivora.app/sobre", true},
                                           UrlCase{"help_site", " https://help.kivora.app/en/ ", true},
                                           UrlCase{"explicit_443", "https://kivora.app:443/x", true},
                                           UrlCase{"other_port", "https://kivora.app:444/x", false},
                                           UrlCase{"plain_http", "http://kivora.app/x", false},
                                           UrlCase{"user_info", "https://a:b@kivora.app/x", false},
                                           UrlCase{"other_host", "https://example.org/kivora", false},
                                           UrlCase{"subdomain_is_not_the_site", "https://evil.kivora.app/x", false},
                                           UrlCase{"lookalike", "https://kivora.app.example.org/x", false},
                                           UrlCase{"script", "javascript:alert(1)", false},
                                           UrlCase{"not_text", Json::object(), false}, UrlCase{"null", nullptr, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Of the English links, b has a foreign host and one entry is plain text, so a and c remain. The
// legal entry u drops out because its url is a number.
Json sampleDocument() {
  return Json::parse(R"({
    "site": {"en": {"title": "Kivora EN"}, "pt": {"title": "Kivora PT"}, "ja": "not a map"},
    "links": {"en": [{"id": "a", "url": "https://kivora.app/a"}, {"id": "b", "url": "https://example.org/b"},
                     "not a map", {"id": "c", "url": "https://help.kivora.app/c"}],
              "pt": [{"id": "p", "url": "https://kivora.app/p"}]},
    "legal": {"en": [{"id": "t", "url": "https://help.kivora.app/en/legal/terms"}, {"id": "u", "url": 5}]}
  })");
}

TEST(PublicAppInformationSections, ReadTheLanguageElseEnglishAndKeepSafeLinks) {
  const PublicAppInformation info(sampleDocument(), false);
  EXPECT_EQ(stringAt(info.site(QStringLiteral("pt")), "title"), QStringLiteral("Kivora PT"));
  // es is absent and falls back to English, whereas ja is present with the wrong type and gets no
  // fallback.
  EXPECT_EQ(stringAt(info.site(QStringLiteral("es")), "title"), QStringLiteral("Kivora EN"));
  EXPECT_TRUE(info.site(QStringLiteral("ja")).empty()) << "a mistyped section reads as empty";
  auto ids = [](const std::vector<Json>& list) {
    QStringList out;
    for (const Json& j : list) out << stringAt(j, "id");
    return out;
  };
  EXPECT_EQ(ids(info.links(QStringLiteral("en"))), (QStringList{"a", "c"}));
  EXPECT_EQ(ids(info.links(QStringLiteral("fr"))), (QStringList{"a", "c"}));
  EXPECT_EQ(ids(info.links(QStringLiteral("pt"))), (QStringList{"p"}));
  // Neither links.ja nor legal.pt exists, yet both read as empty, while fr gets the English links.
  // In the sample, ja and pt have an entry under site and fr has none, so a list missing for one
  // language is not by itself a reason to fall back.
  EXPECT_TRUE(info.links(QStringLiteral("ja")).empty());
  EXPECT_EQ(ids(info.legal(QStringLiteral("en"))), (QStringList{"t"}));
  EXPECT_TRUE(info.legal(QStringLiteral("pt")).empty());
}

TEST(PublicAppInformationLoad, AFailedLoadIsEmptyAndUnavailable) {
  FakeClock clock;
  test::LoopbackServer site;
  int status = 200;
  QByteArray body = dumpJson(sampleDocument()).c_str();
  site.onRequest(
      [&](const test::LoopbackRequest&, std::shared_ptr<test::LoopbackExchange> ex) { ex->respond(status, body); });

  const PublicAppInformation loaded = test::await(PublicAppInformation::load(site.origin(), &clock), 5000);
  EXPECT_FALSE(loaded.unavailable);
  EXPECT_EQ(stringAt(loaded.site(QStringLiteral("en")), "title"), QStringLiteral("Kivora EN"));
  // The index 0 below needs an entry, so a wrong count ends the test here.
  ASSERT_EQ(site.count(), 1);
  EXPECT_EQ(site.requests()[0].path(), "/app/info.json");
  EXPECT_EQ(site.requests()[0].header("Cache-Control"), "no-cache, no-store");

  // The 503 carries valid JSON and the 200 a broken body, so the first pair fails by its status
  // and the second by its parsing.
  for (const auto& [s, b] : {std::pair{503, QByteArray("{}")}, std::pair{200, QByteArray("{broken")}}) {
    status = s;
    body = b;
    const PublicAppInformation failed = test::await(PublicAppInformation::load(site.origin(), &clock), 5000);
    EXPECT_TRUE(failed.unavailable) << s;
    // A failed load still yields an object that can be read, with an empty document and so no
    // links.
    EXPECT_TRUE(failed.document.empty());
    EXPECT_TRUE(failed.links(QStringLiteral("en")).empty());
  }
}

// news holds the whole expected address because its path does not follow the language as the help
// addresses do: es gives /novidades/ with no language part, yet its terms address contains /es/.
struct LinksCase {
  const char* language;
  const char* news;
};

class PublicAppLinksInformation : public ::testing::TestWithParam<LinksCase> {};

TEST_P(PublicAppLinksInformation, BuildsTheFiveAddressesInOrder) {
  const LinksCase& c = GetParam();
  const QString lang = QString::fromLatin1(c.language);
  const Json links = PublicAppLinks::information(lang);
  QStringList keys;
  for (auto it = links.begin(); it != links.end(); ++it) keys << QString::fromStdString(it.key());
  // Member order is compared too, so Json must keep insertion order; sorted keys would start with
  // guidelines.
  EXPECT_EQ(keys, (QStringList{"terms", "privacy", "guidelines", "help", "news"}));
  EXPECT_EQ(stringAt(links, "terms"),
            QStringLiteral("https://help.kivora.app/") + lang + QStringLiteral("/legal/terms"));
  // Ties information() to legal(): both must build the same privacy address.
  EXPECT_EQ(stringAt(links, "privacy"), PublicAppLinks::legal(lang, QStringLiteral("privacy")));
  EXPECT_EQ(stringAt(links, "guidelines"),
            QStringLiteral("https://help.kivora.app/") + lang + QStringLiteral("/legal/guidelines"));
  EXPECT_EQ(stringAt(links, "help"), QStringLiteral("https://help.kivora.app/") + lang + QLatin1Char('/'));
  EXPECT_EQ(stringAt(links, "news"), QString::fromLatin1(c.news));
}

INSTANTIATE_TEST_SUITE_P(Languages, PublicAppLinksInformation,
                         ::testing::Values(LinksCase{"pt", "https://kivora.app/pt/novidades/"},
                                           LinksCase{"ja", "https://kivora.app/ja/novidades/"},
                                           LinksCase{"en", "https://kivora.app/novidades/"},
                                           LinksCase{"es", "https://kivora.app/novidades/"}),
                         [](const auto& info) { return std::string(info.param.language); });

}  // namespace
}  // namespace kivora
