// Help articles: the channel filter, the shipped copy standing in for the
// service, and the not-found rule for filtered articles, over a loopback
// service.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include "data/api_error.h"
#include "data/help_repository.h"
#include "data/http_api.h"
#include "data/loopback_server.h"
#include "support/await.h"

namespace kivora {
namespace {

// Builds small articles and checks which of them HelpRepository shows on each channel and where it
// takes them from. The filter cases ask allowed() directly, while the repository tests go through
// a loopback service whose status and reply they set before each call, with a temporary asset file
// as the shipped copy. An empty or failed answer leads to the shipped copy, and the channel filter
// applies to both sources. The last test reads the real shipped asset instead.
Json art(const char* slug, const char* category = "conta", const char* title = "T", const char* summary = "S",
         const char* body = "B") {
  return Json{{"slug", slug}, {"category", category}, {"title", title}, {"summary", summary}, {"body_md", body}};
}

// The four flags are the expected answers for the channels of the same names, so one row pins an
// article's visibility everywhere.
struct FilterCase {
  const char* name;
  Json article;
  bool site;
  bool play;
  bool appstore;
  bool web;
};

class HelpFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HelpFilter, HidesWhatTheChannelDoesNotOffer) {
  const FilterCase& c = GetParam();
  test::LoopbackServer server;
  HttpApi api(server.apiBase());
  for (const auto& [channel, expected] : {std::pair{"site", c.site}, std::pair{"play", c.play},
                                          std::pair{"appstore", c.appstore}, std::pair{"web", c.web}}) {
    // The channel is fixed when the repository is built, so each one needs its own.
    HelpRepository repo(api, QString::fromLatin1(channel));
    EXPECT_EQ(repo.allowed(c.article), expected) << channel;
  }
}

// Words match whole and in any case: "Android" hides an article on appstore, "Androids" does not,
// and "apkfile" is not "apk". Blanks may repeat, as in "Google  Play". The fields are searched as
// one text, so a title "google" followed by a summary "play" counts as the store's name.
INSTANTIATE_TEST_SUITE_P(
    Articles, HelpFilter,
    ::testing::Values(
        FilterCase{"plain", art("voice"), true, true, true, true},
        FilterCase{"store_payments_category", art("x", "pagamentos"), true, false, false, false},
        FilterCase{"site_only_slug", art("install-windows"), true, false, false, false},
        FilterCase{"beginner_guide", art("beginner-guide"), true, false, false, false},
        FilterCase{"screen_share_on_appstore", art("screen-share-golive"), true, true, false, true},
        FilterCase{"screen_problems_on_appstore", art("screen-problems"), true, true, false, true},
        FilterCase{"google_play_with_two_blanks", art("a", "conta", "T", "S", "Get it on Google  Play"), true, true,
                   false, true},
        FilterCase{"android_word", art("a", "conta", "Android tips"), true, true, false, true},
        FilterCase{"androids_is_another_word", art("a", "conta", "Androids"), true, true, true, true},
        FilterCase{"apk_in_summary", art("a", "conta", "T", "Open the APK file"), true, false, false, false},
        FilterCase{"pix_any_case", art("a", "conta", "T", "S", "pague com PIX"), true, false, false, false},
        FilterCase{"stripe", art("a", "conta", "Stripe receipts"), true, false, false, false},
        FilterCase{"apkfile_is_not_apk", art("a", "conta", "apkfile"), true, true, true, true},
        FilterCase{"words_meet_across_fields", art("a", "conta", "google", "play"), true, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

class HelpRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    assetPath = dir.filePath(QStringLiteral("articles.json"));
    // The English list includes "pix", which only the site channel may show, so a fallback that
    // skipped the filter would be noticed. There is no Japanese list, which lets a test ask for a
    // language the file lacks.
    writeAsset(Json{{"en", Json::array({art("shipped-en"), art("pix"), art("shared", "conta", "Shipped shared")})},
                    {"pt", Json::array({art("shipped-pt")})}});
    // The handler reads status and reply when a request arrives, so a test can change them between
    // calls without installing a new handler.
    server.onRequest([this](const test::LoopbackRequest& r, std::shared_ptr<test::LoopbackExchange> ex) {
      ex->respond(status, reply);
    });
  }
  void writeAsset(const Json& doc) {
    QFile f(assetPath);
    // A fatal assertion leaves only this helper; the calling test is marked as failed but goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dumpJson(doc).c_str());
  }
  // Keeps the order of the list, so comparisons also check that filtering does not rearrange
  // articles.
  static QStringList slugs(const std::vector<Json>& list) {
    QStringList out;
    for (const Json& a : list) out << stringAt(a, "slug");
    return out;
  }

  QTemporaryDir dir;
  QString assetPath;
  test::LoopbackServer server;
  // Declared after the server because its address comes from there, and so destroyed before it.
  HttpApi api{server.apiBase()};
  int status = 200;
  QByteArray reply = "[]";
};

TEST_F(HelpRepositoryTest, ServiceArticlesAreFilteredAndAskedInTheLanguage) {
  // One of three survives on play: "receipts" falls by its slug, as its other fields are the
  // harmless defaults, and "other" falls by the APK in its body.
  reply =
      dumpJson(Json::array({art("served"), art("receipts"), art("other", "conta", "T", "S", "Get the APK")})).c_str();
  HelpRepository repo(api, QStringLiteral("play"), assetPath);
  EXPECT_EQ(slugs(test::await(repo.articles(QStringLiteral("pt")), 5000)), (QStringList{"served"}));
  ASSERT_EQ(server.count(), 1);
  EXPECT_EQ(server.requests()[0].target, "/api/v1/help/articles?lang=pt");
}

TEST_F(HelpRepositoryTest, AllFilteredStaysEmptyInsteadOfFallingBack) {
  // The service did answer with an article, and the filter removed it. The result must stay empty
  // although the asset has English articles to offer: the fallback depends on what was served, not
  // on what is left after filtering.
  reply = dumpJson(Json::array({art("receipts")})).c_str();
  HelpRepository repo(api, QStringLiteral("play"), assetPath);
  EXPECT_TRUE(test::await(repo.articles(QStringLiteral("en")), 5000).empty());
}

TEST_F(HelpRepositoryTest, EmptyOrFailedListsFallBackToTheShippedArticles) {
  struct Row {
    int status;
    const char* body;
    const char* language;
    QStringList expected;
  };
  // The rows cover an empty list, a language missing from the asset, an error status, a body that
  // is not JSON, and an object where a list is expected. Japanese falls back to the English
  // articles, and "pix" is absent from them because the repository is on appstore.
  const Row rows[] = {{200, "[]", "pt", {"shipped-pt"}},
                      {200, "[]", "ja", {"shipped-en", "shared"}},
                      {500, R"({"error":{"code":"x"}})", "en", {"shipped-en", "shared"}},
                      {200, "not json", "pt", {"shipped-pt"}},
                      {200, R"({"articles":[]})", "pt", {"shipped-pt"}}};
  HelpRepository repo(api, QStringLiteral("appstore"), assetPath);
  for (const Row& row : rows) {
    status = row.status;
    reply = row.body;
    EXPECT_EQ(slugs(test::await(repo.articles(QString::fromLatin1(row.language)), 5000)), row.expected)
        << row.status << " " << row.body << " " << row.language;
  }
}

TEST_F(HelpRepositoryTest, AFilteredArticleFetchedBySlugIsNotFound) {
  // The service answers 200 and the asset holds "pix" as well, so the 404 checked below is made by
  // the client. A refusal by the filter must not lead to the shipped copy.
  reply = dumpJson(art("pix")).c_str();
  HelpRepository repo(api, QStringLiteral("play"), assetPath);
  try {
    test::await(repo.article(QStringLiteral("pix"), QStringLiteral("en")), 5000);
    ADD_FAILURE() << "a filtered article was returned";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("not_found"));
    EXPECT_EQ(e.message(), QStringLiteral("Help article unavailable in this channel."));
    EXPECT_EQ(e.status(), 404);
    EXPECT_TRUE(e.notFound());
  }
}

TEST_F(HelpRepositoryTest, OneArticleFallsBackToTheShippedCopyElseTheFirstFailure) {
  HelpRepository repo(api, QStringLiteral("site"), assetPath);
  status = 200;
  // Served and shipped copies share a slug but differ in title, which shows where the result came
  // from. The served one wins while the service works.
  reply = dumpJson(art("shared", "conta", "Served shared")).c_str();
  EXPECT_EQ(stringAt(test::await(repo.article(QStringLiteral("shared"), QStringLiteral("en")), 5000), "title"),
            QStringLiteral("Served shared"));
  EXPECT_EQ(server.requests().back().target, "/api/v1/help/articles/shared?lang=en");

  status = 503;
  reply = R"({"error":{"code":"maintenance","message":"Later"}})";
  EXPECT_EQ(stringAt(test::await(repo.article(QStringLiteral("shared"), QStringLiteral("en")), 5000), "title"),
            QStringLiteral("Shipped shared"));
  try {
    // This slug is not in the asset either, so the caller gets the service's own maintenance error
    // and not a misleading "not found".
    test::await(repo.article(QStringLiteral("nowhere"), QStringLiteral("en")), 5000);
    ADD_FAILURE() << "an unknown article was returned";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("maintenance"));
    EXPECT_EQ(e.status(), 503);
  }
}

TEST_F(HelpRepositoryTest, ASlugCannotChangeThePath) {
  reply = dumpJson(art("x")).c_str();
  HelpRepository repo(api, QStringLiteral("site"), assetPath);
  // The slug tries to climb out of the folder and to start a query of its own. It has to be
  // escaped into a single path segment.
  test::await(repo.article(QStringLiteral("../../users/@me?x=1"), QStringLiteral("en")), 5000);
  ASSERT_EQ(server.count(), 1);
  const QByteArray path = server.requests()[0].path();
  EXPECT_TRUE(path.startsWith("/api/v1/help/articles/")) << path.toStdString();
  // /api/v1/help/articles/ has five slashes, the last one just before the slug. The slug brings
  // three more, and a higher count would mean that they were sent unescaped.
  EXPECT_EQ(path.count('/'), 5) << path.toStdString();
  EXPECT_FALSE(path.contains("?"));
}

TEST_F(HelpRepositoryTest, AnUnreadableAssetFailsTheShippedListOnly) {
  const QString missing = dir.filePath(QStringLiteral("missing.json"));
  HelpRepository repo(api, QStringLiteral("site"), missing);
  // Reading the shipped list directly reports the missing file.
  EXPECT_THROW(test::await(repo.bundled(QStringLiteral("en")), 5000), std::exception);
  status = 200;
  reply = "[]";
  // An empty answer needs the fallback, so the missing file surfaces here too. With an article
  // served, as in the next step, the same repository works without the asset.
  EXPECT_THROW(test::await(repo.articles(QStringLiteral("en")), 5000), std::exception);
  reply = dumpJson(Json::array({art("served")})).c_str();
  EXPECT_EQ(slugs(test::await(repo.articles(QStringLiteral("en")), 5000)), (QStringList{"served"}));
}

TEST(HelpRepositoryAsset, TheShippedArticlesCoverTheBuiltInLanguages) {
  test::LoopbackServer server;
  HttpApi api(server.apiBase());
  // No asset path is given, so both repositories use the default one, which is the real shipped
  // file.
  HelpRepository site(api, QStringLiteral("site"));
  HelpRepository play(api, QStringLiteral("play"));
  for (const char* lang : {"en", "pt", "ja"}) {
    const std::vector<Json> all = test::await(site.bundled(QString::fromLatin1(lang)), 5000);
    EXPECT_FALSE(all.empty()) << lang;
    // Checks that each article has text in all five fields, so an incomplete translation fails
    // with its language and key named.
    for (const Json& a : all)
      for (const char* key : {"slug", "category", "title", "summary", "body_md"})
        EXPECT_FALSE(stringAt(a, key).isEmpty()) << lang << " " << key;
    // The site-only articles are not shown on a store channel.
    EXPECT_LE(test::await(play.bundled(QString::fromLatin1(lang)), 5000).size(), all.size());
  }
  // The size check above would also pass if nothing were filtered, so this looks for one known
  // site-only slug in the play list.
  const std::vector<Json> english = test::await(play.bundled(QStringLiteral("en")), 5000);
  for (const Json& a : english) EXPECT_NE(stringAt(a, "slug"), QStringLiteral("install-windows"));
}

}  // namespace
}  // namespace kivora
