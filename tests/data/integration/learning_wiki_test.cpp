// The learning wiki's client against the development service's wiki on
// FakeClock: size bound, redirects, time limits, stored copies and pruning.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "data/wiki/learning_wiki.h"
#include "data/wiki/preference_wiki_cache.h"
#include "model/format_error.h"
#include "model/wiki/wiki_document.h"
#include "platform/preferences.h"
#include "support/await.h"
#include "support/dev_service_process.h"

namespace kivora {
namespace {

using test::DevServiceProcess;
using test::await;

// A load started now and watched from the test without awaiting it.
struct Watched {
  bool done = false;
  std::exception_ptr error;
  Json value;
};

// Both parameters are taken by value, so the coroutine's frame owns the load and shares the
// result. An exception is kept in the result instead of leaving the coroutine.
QCoro::Task<void> watch(QCoro::Task<Json> task, std::shared_ptr<Watched> out) {
  try {
    out->value = co_await std::move(task);
  } catch (...) {
    out->error = std::current_exception();
  }
  // Set last on both paths: a test that sees done can rely on the value or the error being in
  // place.
  out->done = true;
}

class LearningWikiService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc.started()) << svc.error().toStdString();
    svc.clearFaults();
    // Built in this order because each object uses the one before: the cache refers to the
    // preferences, and the wiki takes a plain pointer to the cache. The members are declared in
    // the same order, so they are destroyed the other way round.
    prefs = std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json")), QStringLiteral("t."));
    cache = std::make_unique<PreferenceWikiCache>(*prefs);
    wiki = std::make_unique<LearningWiki>(cache.get(), clock, WikiSite::fromBase(svc.baseUrl()));
  }
  void TearDown() override { svc.clearFaults(); }

  // Sets one rule for one wiki document, named by its path on the site.
  void document(const std::string& path, Json rule) {
    svc.setFaults(Json{{"wiki.documents", Json{{path, std::move(rule)}}}});
  }
  // Turns the outcome into text: the exception's message, or "loaded" on success. A test can then
  // compare one string, and an unexpected success shows up as a mismatch.
  std::string failure(QString slug, bool article = true) {
    try {
      await(wiki->load(slug, QStringLiteral("pt"), article));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "loaded";
  }
  // The result is shared between the test and the coroutine, so it stays valid whichever of the
  // two ends first.
  std::shared_ptr<Watched> start(QString slug) {
    auto out = std::make_shared<Watched>();
    QCoro::Task<void> watching = watch(wiki->load(slug, QStringLiteral("pt"), true), out);
    detachForTest(std::move(watching));
    return out;
  }
  static void detachForTest(QCoro::Task<void> task) {
    // Static, so the tasks are held past the end of start() and of the test itself.
    static std::vector<QCoro::Task<void>> held;
    held.push_back(std::move(task));
  }
  // The condition is never true, so this handles events for the whole real time given. The
  // FakeClock does not move meanwhile.
  static void spin(int ms) { test::waitUntil([] { return false; }, ms); }

  DevServiceProcess svc;
  QTemporaryDir dir;
  FakeClock clock;
  std::unique_ptr<Preferences> prefs;
  std::unique_ptr<PreferenceWikiCache> cache;
  std::unique_ptr<LearningWiki> wiki;
};

TEST_F(LearningWikiService, LoadsTheIndexAndAnArticleAndStoresThem) {
  const WikiIndex index = await(wiki->index(QStringLiteral("pt")));
  ASSERT_FALSE(index.guides().isEmpty());
  EXPECT_EQ(index.guides().front().slug(), "aprender");
  const WikiArticle article = await(wiki->article(QStringLiteral("trilha-amigos"), QStringLiteral("pt")));
  EXPECT_EQ(article.guide().title(), "Trilha com amigos");
  EXPECT_FALSE(wiki->fromCache());
  // Keys are made of the language and the slug, with "indice" in the slug's place for the index.
  EXPECT_TRUE(prefs->getString(QStringLiteral("wiki.kivora.v1.pt.indice")).has_value());
  EXPECT_TRUE(prefs->getString(QStringLiteral("wiki.kivora.v1.pt.trilha-amigos")).has_value());
}

TEST_F(LearningWikiService, EveryFixtureChecksumMatchesOurCanonicalForm) {
  // Three languages and six slugs make 18 articles. A checksum that differs makes the load throw,
  // so not throwing is the whole test.
  for (const char* lang : {"pt", "en", "ja"})
    for (const char* slug : {"aprender", "primeiros-passos", "trilha-iniciante", "trilha-amigos", "trilha-comunidade",
                             "trilha-criador"})
      EXPECT_NO_THROW(await(wiki->article(QString::fromLatin1(slug), QString::fromLatin1(lang)))) << lang << "/" << slug;
}

TEST_F(LearningWikiService, AcceptsExactlyTheBoundAndNotOneByteMore) {
  document("/kivora/trilha-amigos.json", Json{{"pad_to", kWikiMaxBytes}});
  EXPECT_EQ(failure(QStringLiteral("trilha-amigos")), "loaded");
  // Removes the copy stored by the load above, so the next result cannot come from it.
  prefs->clear();
  document("/kivora/trilha-amigos.json", Json{{"pad_to", kWikiMaxBytes + 1}});
  EXPECT_EQ(failure(QStringLiteral("trilha-amigos")), "Wiki too large");
}

TEST_F(LearningWikiService, RedirectsAndNotModifiedAreUnavailable) {
  for (const Json& rule : {Json{{"status", 301}}, Json{{"redirect", "/kivora/aprender.json"}}, Json{{"status", 304}}}) {
    document("/kivora/trilha-amigos.json", rule);
    EXPECT_EQ(failure(QStringLiteral("trilha-amigos")), "Wiki unavailable") << rule.dump();
  }
  // The error text alone would not show whether the target was fetched. The log does.
  for (const Json& e : svc.requestLog())
    EXPECT_NE(e.value("path", std::string()), "/kivora/aprender.json") << "the redirect was not followed";
}

TEST_F(LearningWikiService, RefusesMalformedTextAndUpperCaseChecksums) {
  document("/kivora/trilha-amigos.json", Json{{"bad_utf8", true}});
  EXPECT_EQ(failure(QStringLiteral("trilha-amigos")), "Wiki text is not UTF-8");
  // The checksum comparison is case-sensitive: the same digits in capitals count as a mismatch.
  document("/kivora/trilha-amigos.json", Json{{"upper_checksum", true}});
  EXPECT_EQ(failure(QStringLiteral("trilha-amigos")), "Wiki checksum mismatch");
  EXPECT_FALSE(prefs->getString(QStringLiteral("wiki.kivora.v1.pt.trilha-amigos")).has_value())
      << "nothing invalid is stored";
}

TEST_F(LearningWikiService, GivesUpEightSecondsIntoASilentHead) {
  // The 9000 ms run in the service's real time. The test waits 100 + 50 ms and at most 3000 more,
  // so the head cannot arrive first and the failure must come from the client's clock.
  svc.setFaults(Json{{"http", Json::array({{{"path_prefix", "/kivora/trilha-amigos.json"}, {"delay_head_ms", 9000}}})}});
  auto watched = start(QStringLiteral("trilha-amigos"));
  // Lets the request get under way before the clock moves.
  spin(100);
  clock.advance(7999);
  spin(50);
  EXPECT_FALSE(watched->done);
  clock.advance(1);
  ASSERT_TRUE(test::waitUntil([&] { return watched->done; }, 3000));
  ASSERT_TRUE(watched->error);
  EXPECT_THROW(std::rethrow_exception(watched->error), TimeoutError);
}

TEST_F(LearningWikiService, GivesUpEightSecondsAfterTheLastPiece) {
  svc.setFaults(Json{{"http", Json::array({{{"path_prefix", "/kivora/trilha-amigos.json"},
                                             {"delay_head_ms", 200},
                                             {"stall_after_bytes", 64},
                                             {"stall_ms", -1}}})}});
  auto watched = start(QStringLiteral("trilha-amigos"));
  // The head comes 5 s into the head's limit (on the test's clock), the
  // first bytes with it; then the body goes silent.
  clock.advance(5000);
  // 600 ms of real time cover the 200 ms head delay, so the head and the first 64 bytes arrive
  // while the test's clock stands at 5000.
  spin(600);
  // The clock now stands at 7999, and the next step makes it 8000, where the limit for the head
  // would have ended the load.
  clock.advance(2999);
  spin(50);
  EXPECT_FALSE(watched->done);
  clock.advance(1);
  spin(50);
  EXPECT_FALSE(watched->done) << "the head's limit no longer counts";
  // The last piece came at 5000, so the silence may last until 13000. This step reaches 12999 and
  // the next one the limit.
  clock.advance(4999);
  spin(50);
  EXPECT_FALSE(watched->done) << "the silence is measured from the last piece";
  clock.advance(1);
  ASSERT_TRUE(test::waitUntil([&] { return watched->done; }, 3000));
  ASSERT_TRUE(watched->error);
  EXPECT_THROW(std::rethrow_exception(watched->error), TimeoutError);
}

TEST_F(LearningWikiService, OfflineAnswersFromAValidStoredCopy) {
  // Fills the store, so the 503 that follows has a copy to fall back on.
  await(wiki->article(QStringLiteral("trilha-amigos"), QStringLiteral("pt")));
  document("/kivora/trilha-amigos.json", Json{{"status", 503}});
  const WikiArticle stored = await(wiki->article(QStringLiteral("trilha-amigos"), QStringLiteral("pt")));
  EXPECT_EQ(stored.guide().slug(), "trilha-amigos");
  EXPECT_TRUE(wiki->fromCache());
  svc.clearFaults();
  await(wiki->article(QStringLiteral("trilha-amigos"), QStringLiteral("pt")));
  EXPECT_FALSE(wiki->fromCache()) << "the next download answers from the network";
}

TEST_F(LearningWikiService, OfflineWithAnInvalidStoredCopyFailsWithItsOwnReason) {
  // Valid JSON but not an object. The stored copy goes through the same kind of check as a
  // download, and its error replaces the service's 503.
  prefs->setString(QStringLiteral("wiki.kivora.v1.pt.trilha-amigos"), QStringLiteral("[1]"));
  document("/kivora/trilha-amigos.json", Json{{"status", 503}});
  EXPECT_EQ(failure(QStringLiteral("trilha-amigos")), "Wiki object required");
  EXPECT_FALSE(wiki->fromCache());
}

TEST_F(LearningWikiService, OfflineWithoutAStoredCopyPassesTheFailureOn) {
  // Shares the empty store and the clock, but points to a loopback port where the test expects no
  // answer.
  LearningWiki elsewhere(cache.get(), clock, WikiSite::fromBase(QStringLiteral("http://127.0.0.1:9")));
  try {
    await(elsewhere.load(QStringLiteral("trilha-amigos"), QStringLiteral("pt"), true));
    FAIL() << "loaded from nowhere";
  } catch (const TransportError&) {
  }
}

TEST_F(LearningWikiService, KeepsEightyArticlesOfALanguage) {
  prefs->setString(QStringLiteral("wiki.kivora.v1.pt.indice"), QStringLiteral("{}"));
  // With the article loaded below, 101 Portuguese articles compete for 80 places, so 21 must go:
  // guia-0 to guia-20. The index and the English article are not counted.
  for (int i = 0; i < 100; ++i)
    prefs->setString(QStringLiteral("wiki.kivora.v1.pt.guia-%1").arg(i), QStringLiteral("{}"));
  prefs->setString(QStringLiteral("wiki.kivora.v1.en.guia-1"), QStringLiteral("{}"));
  await(wiki->article(QStringLiteral("trilha-amigos"), QStringLiteral("pt")));
  for (int i = 0; i < 21; ++i)
    EXPECT_FALSE(prefs->contains(QStringLiteral("wiki.kivora.v1.pt.guia-%1").arg(i))) << i;
  // The 79 left here and the new article make 80. The order is that of storing, not of names:
  // sorted by name, guia-21 would be dropped and guia-9 kept.
  for (int i = 21; i < 100; ++i) EXPECT_TRUE(prefs->contains(QStringLiteral("wiki.kivora.v1.pt.guia-%1").arg(i))) << i;
  EXPECT_TRUE(prefs->contains(QStringLiteral("wiki.kivora.v1.pt.indice")));
  EXPECT_TRUE(prefs->contains(QStringLiteral("wiki.kivora.v1.en.guia-1")));
  EXPECT_TRUE(prefs->contains(QStringLiteral("wiki.kivora.v1.pt.trilha-amigos")));
}

TEST_F(LearningWikiService, TheIndexIsNeverChecksumTested) {
  // The same rule makes an article fail with a checksum mismatch.
  document("/kivora/indice.json", Json{{"upper_checksum", true}});
  EXPECT_NO_THROW(await(wiki->index(QStringLiteral("pt"))));
}

TEST_F(LearningWikiService, RefusesAnotherLanguagesDocument) {
  // Portuguese is asked for and the document declares "en", so it is refused although it arrived
  // intact.
  document("/kivora/indice.json", Json{{"text", R"({"schema_version":1,"produto":"kivora","idioma":"en","artigos":[]})"}});
  EXPECT_EQ(failure(QStringLiteral("indice"), false), "Wrong wiki locale");
}

}  // namespace
}  // namespace kivora
