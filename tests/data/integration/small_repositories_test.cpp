// Help articles, the media library, the release documents and the public
// information document against the development service over loopback.
#include <gtest/gtest.h>
#include "data/api_error.h"
#include "data/app_releases.h"
#include "data/help_repository.h"
#include "data/http_api.h"
#include "data/media_library.h"
#include "data/public_app_info.h"
#include "support/await.h"
#include "support/dev_service_process.h"

namespace kivora {
namespace {

using test::DevServiceProcess;

class SmallRepositories : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(svc.started()) << svc.error().toStdString(); }

  // Logs in through the service helper rather than the client, and gives the client just the
  // access token.
  void signIn() {
    const Json session = svc.login(QString::fromLatin1(test::demo::kEmail), QString::fromLatin1(test::demo::kPassword));
    ASSERT_TRUE(session.is_object());
    api.setAccessToken(QString::fromStdString(session.value("access", std::string())));
  }
  static QStringList slugs(const std::vector<Json>& list) {
    QStringList out;
    for (const Json& a : list) out << stringAt(a, "slug");
    return out;
  }
  // The request log entries whose path is `path`.
  std::vector<Json> logged(const std::string& path) {
    std::vector<Json> out;
    for (const Json& e : svc.requestLog())
      if (e.value("path", std::string()) == path) out.push_back(e);
    return out;
  }

  DevServiceProcess svc;
  // Built from svc, which must therefore be declared first. No FakeClock is passed here.
  HttpApi api{svc.apiBase()};
};

TEST_F(SmallRepositories, HelpArticlesAreFilteredPerChannel) {
  // One channel and the slugs it should show. The lists are compared in order, so the service's
  // order has to survive the filter.
  struct Row {
    const char* channel;
    QStringList expected;
  };
  const Row rows[] = {
      {"site", {"getting-started", "mobile-app", "sideload", "receipts", "card-payments"}},
      {"play", {"getting-started", "mobile-app"}},
      {"appstore", {"getting-started"}},
  };
  for (const Row& row : rows) {
    // A new repository for each channel, so no list is carried over from the row before.
    HelpRepository repo(api, QString::fromLatin1(row.channel));
    EXPECT_EQ(slugs(test::await(repo.articles(QStringLiteral("en")), 10000)), row.expected) << row.channel;
  }
  const std::vector<Json> asked = logged("/api/v1/help/articles");
  // One request per repository. Stopping here on another count also protects the access to the
  // first entry below.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0]["query"].value("lang", std::string()), "en");
}

TEST_F(SmallRepositories, AnEmptyServiceListShowsTheShippedArticles) {
  svc.setFaults({{"help.articles_empty", true}});
  HelpRepository repo(api, QStringLiteral("play"));
  const QStringList shown = slugs(test::await(repo.articles(QStringLiteral("pt")), 10000));
  EXPECT_FALSE(shown.isEmpty());
  // This slug is in the service's list, as the channel test shows, so its absence tells which list
  // was used.
  EXPECT_FALSE(shown.contains(QStringLiteral("getting-started"))) << "the service's list was shown";
  EXPECT_FALSE(shown.contains(QStringLiteral("install-windows"))) << "a site-only article passed the filter";
}

TEST_F(SmallRepositories, ArticlesBySlugFollowTheChannelAndTheShippedCopy) {
  // The title expected below is the service's wording, which shows that the service's article is
  // preferred when it has one.
  HelpRepository play(api, QStringLiteral("play"));
  EXPECT_EQ(
      stringAt(test::await(play.article(QStringLiteral("getting-started"), QStringLiteral("pt")), 10000), "title"),
      QStringLiteral("Primeiros passos no serviço"));
  try {
    // The site channel lists this article. On "play" it is refused even when asked for by its
    // slug, so the filter cannot be bypassed with a direct link.
    test::await(play.article(QStringLiteral("sideload"), QStringLiteral("en")), 10000);
    ADD_FAILURE() << "an APK article was shown on a store channel";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Help article unavailable in this channel."));
  }
  // Unknown to the service, known to the shipped copy.
  EXPECT_EQ(
      stringAt(test::await(play.article(QStringLiteral("sign-in-problems"), QStringLiteral("en")), 10000), "slug"),
      QStringLiteral("sign-in-problems"));
  try {
    // Neither the service nor the shipped copy knows this slug, so the service's 404 reaches the
    // caller.
    test::await(play.article(QStringLiteral("nowhere"), QStringLiteral("en")), 10000);
    ADD_FAILURE() << "an unknown article was returned";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 404);
  }
}

TEST_F(SmallRepositories, MediaLibraryRevalidatesAndFavouritesChangeTheCatalog) {
  signIn();
  // Created after the sign-in, because the library belongs to the session in which it was made: a
  // token set later makes it refuse to work.
  MediaLibrary lib(api);
  const Json first = test::await(lib.catalog(QStringLiteral("gifs"), QStringLiteral("animals"), QString()), 10000);
  ASSERT_EQ(field(first, "items").size(), 2u);
  const Json again = test::await(lib.catalog(QStringLiteral("gifs"), QStringLiteral("animals"), QString()), 10000);
  EXPECT_EQ(again, first);
  // Two entries show that the second call went to the service too. It sent the tag of the first
  // answer, and the caller got an equal catalog back.
  const std::vector<Json> gets = logged("/api/v1/media-lib/gifs");
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1]["query"].value("etag", std::string()), first.value("etag", std::string()));

  // A change on the service gives the catalog a new tag, so the old copy must not be shown again.
  test::await(lib.favorite(QStringLiteral("g2"), true), 10000);
  const Json after = test::await(lib.catalog(QStringLiteral("gifs"), QStringLiteral("animals"), QString()), 10000);
  EXPECT_NE(after.value("etag", std::string()), first.value("etag", std::string()));
  // Stays false if g2 is not in the list at all, so the check below covers that case too.
  bool favourite = false;
  for (const Json& item : field(after, "items"))
    if (stringAt(item, "id") == QStringLiteral("g2")) favourite = isTrue(item, "favorite");
  EXPECT_TRUE(favourite);

  // The search endpoint, and the catalog when the service has none.
  const Json found = test::await(lib.catalog(QStringLiteral("gifs"), std::nullopt, QStringLiteral("party")), 10000);
  ASSERT_EQ(field(found, "items").size(), 1u);
  EXPECT_EQ(logged("/api/v1/media-lib/gifs/search").size(), 1u);
  // With the search endpoint switched off, the library has to find "dog" in the catalog itself.
  // The result keeps the same shape, with the one matching item.
  svc.setFaults({{"media_lib.no_search", true}});
  const Json filtered = test::await(lib.catalog(QStringLiteral("gifs"), std::nullopt, QStringLiteral("dog")), 10000);
  ASSERT_EQ(field(filtered, "items").size(), 1u);
  EXPECT_EQ(stringAt(field(filtered, "items")[0], "id"), QStringLiteral("g2"));
}

TEST_F(SmallRepositories, MediaLibraryOfAnEarlierSessionSendsNothing) {
  signIn();
  MediaLibrary lib(api);
  // The same account signs in again. The library still belongs to the first session, although the
  // user is the same.
  const Json session = svc.login(QString::fromLatin1(test::demo::kEmail), QString::fromLatin1(test::demo::kPassword));
  api.setAccessToken(QString::fromStdString(session.value("access", std::string())));
  // Leaves the log empty, so an entry for the stickers could come only from the call below.
  svc.clearRequestLog();
  // The exception alone would also fit a refusal after the answer. The empty log proves that it
  // came before sending.
  EXPECT_THROW(test::await(lib.catalog(QStringLiteral("stickers"), std::nullopt, QString()), 10000),
               LibrarySessionChanged);
  EXPECT_TRUE(logged("/api/v1/media-lib/stickers").empty());
}

TEST_F(SmallRepositories, ReleasesComeFromTheSitesDocuments) {
  AppReleasesRepository site(QStringLiteral("site"), svc.baseUrl());
  QList<PublicAppRelease> releases = test::await(site.load(), 15000);
  // Stops the test on another count, since the entries are then read by position.
  ASSERT_EQ(releases.size(), 3);
  EXPECT_EQ(releases[0].state, PublicReleaseState::available);
  EXPECT_EQ(releases[0].versionLabel(), QStringLiteral("0.3.88+101"));
  EXPECT_EQ(releases[1].state, PublicReleaseState::internalTest);
  EXPECT_EQ(releases[2].state, PublicReleaseState::available);
  for (const char* path : {"/app/lojas.json", "/download/windows/manifest.json", "/download/android/manifest.json"}) {
    const std::vector<Json> seen = logged(path);
    ASSERT_EQ(seen.size(), 1u) << path;
    // Both headers ask caches on the way not to answer with an old copy, so each load sees the
    // current documents.
    EXPECT_EQ(seen[0]["headers"].value("cache-control", std::string()), "no-cache, no-store") << path;
    EXPECT_EQ(seen[0]["headers"].value("pragma", std::string()), "no-cache") << path;
    // These are public documents, read without the account's token.
    EXPECT_FALSE(seen[0]["headers"].contains("authorization")) << path;
  }

  // Without the Windows manifest and with Android hidden from the store.
  svc.setFaults(
      {{"site.documents",
        {{"/download/windows/manifest.json", "absent"},
         {"/app/lojas.json", {{"play_url", "https://play.google.com/store/apps/details?id=app.kivora.android"}}}}}});
  // The store channel still returns three entries. Those it cannot offer are marked as coming soon
  // instead of being left out.
  AppReleasesRepository play(QStringLiteral("play"), svc.baseUrl());
  releases = test::await(play.load(), 15000);
  ASSERT_EQ(releases.size(), 3);
  EXPECT_EQ(releases[0].state, PublicReleaseState::comingSoon);
  EXPECT_EQ(releases[1].state, PublicReleaseState::comingSoon);
  EXPECT_EQ(releases[2].state, PublicReleaseState::comingSoon);
  // The log was not cleared, so the one entry is the site channel's read from above. A second
  // would mean that this load had fetched the manifest as well.
  EXPECT_EQ(logged("/download/android/manifest.json").size(), 1u) << "the store channel read the Android manifest";
}

TEST_F(SmallRepositories, PublicInformationKeepsOnlyTheProductsLinks) {
  const PublicAppInformation info = test::await(PublicAppInformation::load(svc.baseUrl()), 15000);
  EXPECT_FALSE(info.unavailable);
  EXPECT_EQ(stringAt(info.site(QStringLiteral("en")), "slogan"), QStringLiteral("Your people, your places."));
  QStringList ids;
  for (const Json& l : info.links(QStringLiteral("en"))) ids << stringAt(l, "id");
  // Compares the complete list in order, so a link that should have been dropped fails the test as
  // much as a lost one.
  EXPECT_EQ(ids, (QStringList{"site", "help"}));
  // Another language reads the English lists; the plain-http page is left out.
  ASSERT_EQ(info.legal(QStringLiteral("fr")).size(), 1u);
  EXPECT_EQ(stringAt(info.legal(QStringLiteral("fr"))[0], "id"), QStringLiteral("terms"));
  // Falling back to English is not the rule for every language: French gets the English list,
  // Japanese an empty one.
  EXPECT_TRUE(info.legal(QStringLiteral("ja")).empty()) << "Japanese has no list of its own";

  svc.setFaults({{"site.documents", {{"/app/info.json", "absent"}}}});
  // A document that cannot be had is not an exception here. The load returns an object marked
  // unavailable with an empty document, so callers must look at the flag.
  const PublicAppInformation missing = test::await(PublicAppInformation::load(svc.baseUrl()), 15000);
  EXPECT_TRUE(missing.unavailable);
  EXPECT_TRUE(missing.document.empty());
}

}  // namespace
}  // namespace kivora
