// The composer's media library over a loopback service: the parameters it
// sends, search versus catalog, the ETag cache and its limit, favourites, and
// the session binding.
#include <QUrlQuery>
#include <gtest/gtest.h>
#include "data/api_error.h"
#include "data/http_api.h"
#include "data/loopback_server.h"
#include "data/media_library.h"
#include "data/pending.h"
#include "support/await.h"

namespace kivora {
namespace {

// Answers with ETag e1 and a running number n, so two full replies never compare equal. A request
// that brings e1 back gets an unchanged reply without n, which means a test that still sees n
// received the cached body. The token and language are set before a test body creates its library.
class MediaLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api.setAccessToken(QStringLiteral("tok-1"));
    api.setLanguage(QStringLiteral("pt"));
    server.onRequest([this](const test::LoopbackRequest& r, std::shared_ptr<test::LoopbackExchange> ex) {
      // Parks the exchange unanswered, so a test can change state while the request is in flight
      // and then reply through held.
      if (hold) {
        held.push_back(ex);
        return;
      }
      // Returns before served is raised, so a refused search does not use up a number.
      if (r.path() == "/api/v1/media-lib/gifs/search" && searchStatus != 200) {
        ex->respond(searchStatus, R"({"error":{"code":"x"}})");
        return;
      }
      ++served;
      const QUrlQuery q(QString::fromUtf8(r.query()));
      if (unchangedForEtag && q.queryItemValue(QStringLiteral("etag")) == QStringLiteral("e1")) {
        ex->respond(200, R"({"unchanged":true,"etag":"e1"})");
        return;
      }
      ex->respond(200, dumpJson(Json{{"etag", "e1"}, {"n", served}}).c_str());
    });
  }
  Json run(QCoro::Task<Json> t) { return test::await(std::move(t), 5000); }
  // Needs at least one recorded request. The reference points into the server's growing vector, so
  // use it before the next request is made.
  const test::LoopbackRequest& last() const { return server.requests().back(); }

  // Must stay declared before api, whose initializer reads the port the server is already
  // listening on.
  test::LoopbackServer server;
  HttpApi api{server.apiBase()};
  int served = 0;
  int searchStatus = 200;
  bool unchangedForEtag = true;
  bool hold = false;
  std::vector<std::shared_ptr<test::LoopbackExchange>> held;
};

// Comparing the whole target fixes the order of the parameters as well as their values: category
// comes last, after locale.
TEST_F(MediaLibraryTest, CatalogSendsItsParametersInOrder) {
  MediaLibrary lib(api);
  run(lib.catalog(QStringLiteral("stickers"), QStringLiteral("mascot"), QStringLiteral("wave"),
                  QStringLiteral("recent")));
  EXPECT_EQ(last().method, "GET");
  EXPECT_EQ(last().target, "/api/v1/media-lib/stickers?q=wave&view=recent&locale=pt&category=mascot");
  EXPECT_EQ(last().header("Authorization"), "Bearer tok-1");
}

// The POST search is taken only for gifs with a non-blank query, no category and the trending
// view. Changing any one of these, as the rows do in turn, leads back to the GET catalog.
TEST_F(MediaLibraryTest, OnlyAPlainGifSearchUsesTheSearchEndpoint) {
  struct Row {
    const char* name;
    const char* kind;
    std::optional<QString> category;
    const char* query;
    const char* view;
    const char* method;
    const char* path;
  };
  const Row rows[] = {
      {"search", "gifs", std::nullopt, "cat", "trending", "POST", "/api/v1/media-lib/gifs/search"},
      {"blank_query", "gifs", std::nullopt, "   ", "trending", "GET", "/api/v1/media-lib/gifs"},
      {"with_category", "gifs", QStringLiteral("animals"), "cat", "trending", "GET", "/api/v1/media-lib/gifs"},
      {"other_view", "gifs", std::nullopt, "cat", "recent", "GET", "/api/v1/media-lib/gifs"},
      {"stickers", "stickers", std::nullopt, "cat", "trending", "GET", "/api/v1/media-lib/stickers"},
  };
  for (const Row& row : rows) {
    // A fresh library per row starts with an empty cache, so no row depends on an earlier one.
    MediaLibrary lib(api);
    run(lib.catalog(QString::fromLatin1(row.kind), row.category, QString::fromLatin1(row.query),
                    QString::fromLatin1(row.view)));
    EXPECT_EQ(last().method, row.method) << row.name;
    EXPECT_EQ(last().path(), row.path) << row.name;
  }
  // The search sends the parameters as its JSON body.
  MediaLibrary lib(api);
  // Leaves out the view, so the body also shows that it defaults to trending.
  run(lib.catalog(QStringLiteral("gifs"), std::nullopt, QStringLiteral("cat")));
  EXPECT_EQ(parseJson(last().body), (Json{{"q", "cat"}, {"view", "trending"}, {"locale", "pt"}}));
}

// 404 and 405 mean the endpoint does not exist, so the same query is repeated as a GET. Other
// failures, here 500, must reach the caller as ApiError.
TEST_F(MediaLibraryTest, ASearchTheServiceLacksFallsBackToTheCatalog) {
  for (int status : {404, 405}) {
    searchStatus = status;
    MediaLibrary lib(api);
    const int before = server.count();
    run(lib.catalog(QStringLiteral("gifs"), std::nullopt, QStringLiteral("cat")));
    // Two requests: the refused POST, then the catalog GET.
    ASSERT_EQ(server.count(), before + 2) << status;
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().target, "/api/v1/media-lib/gifs?q=cat&view=trending&locale=pt");
  }
  searchStatus = 500;
  MediaLibrary lib(api);
  try {
    run(lib.catalog(QStringLiteral("gifs"), std::nullopt, QStringLiteral("cat")));
    ADD_FAILURE() << "a failed search was hidden";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.status(), 500);
  }
  // The POST is still the last request, so no fallback followed the 500.
  EXPECT_EQ(last().method, "POST");
}

// The first reply carries n = 1. The second request raises served to 2 but gets only the unchanged
// marker, so equality with the first proves the cached body was returned. The third reply is a
// full one with n = 3.
TEST_F(MediaLibraryTest, TheSecondCallSendsTheEtagAndAnUnchangedReplyGivesTheFirst) {
  MediaLibrary lib(api);
  const Json first = run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QString()));
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(last().query())).hasQueryItem(QStringLiteral("etag")));
  const Json second = run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QString()));
  EXPECT_EQ(QUrlQuery(QString::fromUtf8(last().query())).queryItemValue(QStringLiteral("etag")), QStringLiteral("e1"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(lib.cachedEntries(), 1);
  // A changed reply replaces the cached one.
  unchangedForEtag = false;
  const Json third = run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QString()));
  EXPECT_NE(third, first);
  EXPECT_EQ(whole(field(third, "n")), 3);
  // Another language is another entry.
  api.setLanguage(QStringLiteral("en"));
  run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QString()));
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(last().query())).hasQueryItem(QStringLiteral("etag")));
  EXPECT_EQ(lib.cachedEntries(), 2);
}

// Queries q0 to q16 are 17 different keys, one more than fits, so q0 is evicted. Whether a key is
// cached shows in the next request for it: an etag parameter is sent only for a cached entry.
TEST_F(MediaLibraryTest, TheSeventeenthEntryEvictsTheFirst) {
  MediaLibrary lib(api);
  for (int i = 0; i < MediaLibrary::kCacheEntries + 1; ++i)
    run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QStringLiteral("q%1").arg(i)));
  EXPECT_EQ(lib.cachedEntries(), MediaLibrary::kCacheEntries);
  run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QStringLiteral("q0")));
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(last().query())).hasQueryItem(QStringLiteral("etag")))
      << "the first entry was still cached";
  // Fetching q0 again stored it and pushed out another old entry, but the newest, q16, must have
  // survived.
  run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QStringLiteral("q16")));
  EXPECT_TRUE(QUrlQuery(QString::fromUtf8(last().query())).hasQueryItem(QStringLiteral("etag")));
}

// Eviction happens before storing and does not look at whether the key is already present. With 16
// entries q0 to q15, a changed reply for q5 drops q0 and then overwrites q5, which leaves 15.
TEST_F(MediaLibraryTest, AFullCacheDropsItsOldestEntryAlsoForAKnownKey) {
  MediaLibrary lib(api);
  // A changed reply for a key already cached is stored again.
  unchangedForEtag = false;
  for (int i = 0; i < MediaLibrary::kCacheEntries; ++i)
    run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QStringLiteral("q%1").arg(i)));
  ASSERT_EQ(lib.cachedEntries(), MediaLibrary::kCacheEntries);
  run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QStringLiteral("q5")));
  EXPECT_EQ(lib.cachedEntries(), MediaLibrary::kCacheEntries - 1) << "the oldest entry stayed";
  run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QStringLiteral("q0")));
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(last().query())).hasQueryItem(QStringLiteral("etag")))
      << "the first entry was still cached";
  run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QStringLiteral("q5")));
  EXPECT_TRUE(QUrlQuery(QString::fromUtf8(last().query())).hasQueryItem(QStringLiteral("etag")))
      << "the refreshed entry was lost";
}

// A favourite changes what any section may show, so both the stickers and the gifs entry must go.
// The id a/b also checks that a slash is percent-encoded and stays within one path segment.
TEST_F(MediaLibraryTest, AFavouriteClearsEverySection) {
  MediaLibrary lib(api);
  run(lib.catalog(QStringLiteral("stickers"), std::nullopt, QString()));
  run(lib.catalog(QStringLiteral("gifs"), std::nullopt, QString()));
  test::await(lib.favorite(QStringLiteral("a/b"), true), 5000);
  EXPECT_EQ(last().method, "PUT");
  EXPECT_EQ(last().path(), "/api/v1/media-lib/items/a%2Fb/favorite");
  EXPECT_EQ(parseJson(last().body), (Json{{"favorite", true}}));
  EXPECT_EQ(lib.cachedEntries(), 0);
  run(lib.catalog(QStringLiteral("gifs"), std::nullopt, QString()));
  EXPECT_FALSE(QUrlQuery(QString::fromUtf8(last().query())).hasQueryItem(QStringLiteral("etag")));
}

// A library belongs to the token that was set when it was created. Even a refreshed token ends it,
// not just signing out, and both calls must then throw before anything is sent.
TEST_F(MediaLibraryTest, ASessionChangeEndsTheLibrary) {
  struct Row {
    const char* name;
    std::optional<QString> next;
  };
  for (const Row& row : {Row{"signed_out", std::nullopt}, Row{"refreshed", QStringLiteral("tok-2")}}) {
    // Restores the token the previous row changed, and must come before the library is created
    // because that is when it binds.
    api.setAccessToken(QStringLiteral("tok-1"));
    MediaLibrary lib(api);
    EXPECT_TRUE(lib.current());
    api.setAccessToken(row.next);
    EXPECT_FALSE(lib.current()) << row.name;
    const int before = server.count();
    EXPECT_THROW(run(lib.catalog(QStringLiteral("gifs"), std::nullopt, QString())), LibrarySessionChanged);
    EXPECT_THROW(test::await(lib.favorite(QStringLiteral("1"), true), 5000), LibrarySessionChanged);
    EXPECT_EQ(server.count(), before) << "a request went out for an old session";
  }
}

// Covers the check after the reply, where the test above covers the one before sending. The late
// reply is a valid 200 with an etag, yet it must neither be returned nor cached.
TEST_F(MediaLibraryTest, AReplyAfterTheSessionMovedOnIsDropped) {
  MediaLibrary lib(api);
  hold = true;
  // Pending lets the test go on while the call runs; run() would wait for a reply that is being
  // held back.
  test::Pending<Json> call(lib.catalog(QStringLiteral("stickers"), std::nullopt, QString()));
  // The token may change only once the request has arrived; earlier, the call could fail before
  // sending and held[0] would not exist.
  ASSERT_TRUE(test::waitUntil([&] { return held.size() == 1; }, 5000));
  api.setAccessToken(QStringLiteral("tok-2"));
  held[0]->respond(200, R"({"etag":"e9"})");
  ASSERT_TRUE(test::waitUntil([&] { return call.done(); }, 5000));
  EXPECT_THROW(call.get(), LibrarySessionChanged);
  EXPECT_EQ(lib.cachedEntries(), 0);
  // Asks for the result a second time to read the message, since EXPECT_THROW checks only the
  // type.
  try {
    call.get();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Library session changed");
  }
}

}  // namespace
}  // namespace kivora
