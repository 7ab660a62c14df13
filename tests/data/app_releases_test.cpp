// Releases of the client from the site's manifests and stores document: the
// official-listing test, the state of each release, and the load over a
// loopback site with its no-cache headers and its 6 s limit on FakeClock.
#include <gtest/gtest.h>
#include "data/app_releases.h"
#include "data/loopback_server.h"
#include "data/pending.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::LoopbackServer;

// The listings the accepting rows are built on. Refused rows such as play_plain_http and
// play_other_path change one part of this address, so a failing row points at the check that let
// it through.
constexpr const char* kPlay = "https://play.google.com/store/apps/details?id=app.kivora.android";
// The listing number has to match as a whole. The refused rows change its last digit (6470000001)
// or add one digit (64700000001); a plain prefix test would take the second.
constexpr const char* kAppStore = "https://apps.apple.com/br/app/kivora/id6470000000";

// One address offered for one platform, with the answer wanted for it.
struct StoreUrlCase {
  const char* name;
  const char* platform;
  // Json rather than text, so that rows can also offer a number or null, which have to be refused
  // like a wrong address.
  Json value;
  bool official;
};

class OfficialStoreUrl : public ::testing::TestWithParam<StoreUrlCase> {};

// An accepted address comes back as it was written, apart from the outer spaces: the row with
// ":443" keeps its port and the row with a trailing slash keeps the slash. A refusal is an empty
// string, not an exception.
TEST_P(OfficialStoreUrl, AcceptsOnlyTheProductsOwnListings) {
  const StoreUrlCase& c = GetParam();
  const QString got = officialStoreUrl(QString::fromLatin1(c.platform), c.value);
  if (c.official)
    EXPECT_EQ(got, string(c.value).trimmed());
  else
    EXPECT_TRUE(got.isEmpty()) << got.toStdString();
}

// The last argument turns each row's name into the test's name. GoogleTest wants these to be
// unique and made of ASCII letters and digits, with underscores accepted in practice, so a new row
// needs its own name in that style.
INSTANTIATE_TEST_SUITE_P(
    Listings, OfficialStoreUrl,
    ::testing::Values(
        StoreUrlCase{"play", "android", kPlay, true},
        StoreUrlCase{"play_trimmed", "android", std::string("  ") + kPlay + " ", true},
        StoreUrlCase{"play_explicit_443", "android",
                     "https://play.google.com:443/store/apps/details?id=app.kivora.android", true},
        StoreUrlCase{"play_other_port", "android",
                     "https://play.google.com:8443/store/apps/details?id=app.kivora.android", false},
        StoreUrlCase{"play_user_info", "android", "https://me@play.google.com/store/apps/details?id=app.kivora.android",
                     false},
        StoreUrlCase{"play_plain_http", "android", "http://play.google.com/store/apps/details?id=app.kivora.android",
                     false},
        StoreUrlCase{"play_other_app", "android", "https://play.google.com/store/apps/details?id=com.other", false},
        StoreUrlCase{"play_two_ids", "android",
                     "https://play.google.com/store/apps/details?id=app.kivora.android&id=com.other", false},
        StoreUrlCase{"play_other_path", "android", "https://play.google.com/store/apps/details/x?id=app.kivora.android",
                     false},
        StoreUrlCase{"play_lookalike_host", "android",
                     "https://play.google.com.evil.example/store/apps/details?id=app.kivora.android", false},
        StoreUrlCase{"play_on_ios", "ios", kPlay, false}, StoreUrlCase{"app_store", "ios", kAppStore, true},
        StoreUrlCase{"app_store_trailing_slash", "ios", std::string(kAppStore) + "/", true},
        StoreUrlCase{"app_store_two_slashes", "ios", std::string(kAppStore) + "//", false},
        StoreUrlCase{"app_store_other_listing", "ios", "https://apps.apple.com/br/app/kivora/id6470000001", false},
        StoreUrlCase{"app_store_longer_listing", "ios", "https://apps.apple.com/br/app/kivora/id64700000001", false},
        StoreUrlCase{"app_store_on_android", "android", kAppStore, false},
        StoreUrlCase{"windows_never", "windows", kPlay, false}, StoreUrlCase{"number", "android", 12, false},
        StoreUrlCase{"null", "ios", nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// One manifest read for a platform and a channel. The channel is part of the input because the
// same Android manifest can give different states: with a download address but no listing it is
// enough on "site" and not on "play".
struct ManifestCase {
  const char* name;
  const char* platform;
  const char* channel;
  Json manifest;
  PublicReleaseState state;
  // Empty for the comingSoon rows, even when the manifest names a version: version_without_url has
  // "1.2.0" and still shows no label.
  const char* label;
  // The store listing, not the download address. The "download" row has a setup address in its
  // manifest and still expects an empty url here.
  const char* url;
};

class FromManifest : public ::testing::TestWithParam<ManifestCase> {};

// Checks the four results together, so a row also catches a release that gets the right state but
// keeps a version or a listing it should not show.
TEST_P(FromManifest, GivesTheStateVersionAndListing) {
  const ManifestCase& c = GetParam();
  const PublicAppRelease r =
      PublicAppRelease::fromManifest(QString::fromLatin1(c.platform), c.manifest, QString::fromLatin1(c.channel));
  EXPECT_EQ(r.platform, QString::fromLatin1(c.platform));
  EXPECT_EQ(r.state, c.state);
  EXPECT_EQ(r.versionLabel(), QString::fromLatin1(c.label));
  EXPECT_EQ(r.url, QString::fromLatin1(c.url));
}

// Windows needs both a version and a download url. A status of "internal" or "internal_test", or a
// test flag that is the boolean true, turns the release into internalTest; the text "true" does
// not count. Android on "site" is available with a download alone, while on "play" it needs an
// official listing under play_url or store_url. iOS needs appstore_url even on "site", and a
// download does not replace it. With build "7" and version "3" the iOS label is "3+7".
INSTANTIATE_TEST_SUITE_P(
    Manifests, FromManifest,
    ::testing::Values(
        ManifestCase{
            "version_without_url", "windows", "site", {{"version", "1.2.0"}}, PublicReleaseState::comingSoon, "", ""},
        ManifestCase{"download",
                     "windows",
                     "site",
                     {{"version", "1.2.0"}, {"build", "55"}, {"url", "https://x/y.exe"}},
                     PublicReleaseState::available,
                     "1.2.0+55",
                     ""},
        ManifestCase{"internal",
                     "windows",
                     "site",
                     {{"version", "1.2.0"}, {"url", "u"}, {"status", "internal"}},
                     PublicReleaseState::internalTest,
                     "1.2.0",
                     ""},
        ManifestCase{"internal_test",
                     "windows",
                     "site",
                     {{"version", "1.2.0"}, {"url", "u"}, {"status", "internal_test"}},
                     PublicReleaseState::internalTest,
                     "1.2.0",
                     ""},
        ManifestCase{"test_flag",
                     "windows",
                     "site",
                     {{"version", "1"}, {"url", "u"}, {"test", true}},
                     PublicReleaseState::internalTest,
                     "1",
                     ""},
        ManifestCase{"test_flag_as_text",
                     "windows",
                     "site",
                     {{"version", "1"}, {"url", "u"}, {"test", "true"}},
                     PublicReleaseState::available,
                     "1",
                     ""},
        ManifestCase{
            "no_version", "windows", "site", {{"url", "u"}, {"build", "9"}}, PublicReleaseState::comingSoon, "", ""},
        ManifestCase{"android_site_download",
                     "android",
                     "site",
                     {{"version", "2"}, {"url", "u"}, {"play_url", kPlay}},
                     PublicReleaseState::available,
                     "2",
                     kPlay},
        ManifestCase{"android_store_only_needs_listing",
                     "android",
                     "play",
                     {{"version", "2"}, {"url", "u"}},
                     PublicReleaseState::comingSoon,
                     "",
                     ""},
        ManifestCase{"android_store_only_listed",
                     "android",
                     "play",
                     {{"version", "2"}, {"play_url", kPlay}},
                     PublicReleaseState::available,
                     "2",
                     kPlay},
        ManifestCase{"android_store_url_fallback",
                     "android",
                     "play",
                     {{"version", "2"}, {"store_url", kPlay}},
                     PublicReleaseState::available,
                     "2",
                     kPlay},
        ManifestCase{"android_unofficial_listing",
                     "android",
                     "play",
                     {{"version", "2"}, {"play_url", "https://play.google.com/store/apps/details?id=x"}},
                     PublicReleaseState::comingSoon,
                     "",
                     ""},
        ManifestCase{"ios_listing",
                     "ios",
                     "site",
                     {{"version", "3"}, {"build", "7"}, {"appstore_url", kAppStore}},
                     PublicReleaseState::available,
                     "3+7",
                     kAppStore},
        ManifestCase{"ios_download_is_not_enough",
                     "ios",
                     "site",
                     {{"version", "3"}, {"url", "u"}},
                     PublicReleaseState::comingSoon,
                     "",
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

// One stores document read for a platform. There is no channel, since fromStoreMetadata does not
// take one, and no label, since the test expects none in any row.
struct StoresCase {
  const char* name;
  const char* platform;
  Json stores;
  PublicReleaseState state;
  const char* url;
};

class FromStores : public ::testing::TestWithParam<StoresCase> {};

// The stores document says only whether a listing is public, so version and label have to stay
// empty even for an available release. Callers cannot take an empty label to mean comingSoon.
TEST_P(FromStores, PublicListingsAreAvailable) {
  const StoresCase& c = GetParam();
  const PublicAppRelease r = PublicAppRelease::fromStoreMetadata(QString::fromLatin1(c.platform), c.stores);
  EXPECT_EQ(r.state, c.state);
  EXPECT_EQ(r.url, QString::fromLatin1(c.url));
  EXPECT_TRUE(r.version.isEmpty());
  EXPECT_TRUE(r.versionLabel().isEmpty());
}

// The two platforms have opposite defaults. An iOS listing is public unless app_store_publico is
// false, while an Android listing stays hidden until play_publico is the boolean true; the text
// "true" leaves it hidden. The keys also differ from the manifest's: here iOS is read from
// app_store_url, and appstore_url is ignored. A public flag does not help an address that is not
// the official listing.
INSTANTIATE_TEST_SUITE_P(
    Stores, FromStores,
    ::testing::Values(
        StoresCase{
            "ios_public_when_unsaid", "ios", {{"app_store_url", kAppStore}}, PublicReleaseState::available, kAppStore},
        StoresCase{"ios_hidden",
                   "ios",
                   {{"app_store_url", kAppStore}, {"app_store_publico", false}},
                   PublicReleaseState::comingSoon,
                   ""},
        StoresCase{
            "ios_manifest_key_is_not_read", "ios", {{"appstore_url", kAppStore}}, PublicReleaseState::comingSoon, ""},
        StoresCase{"android_needs_the_flag", "android", {{"play_url", kPlay}}, PublicReleaseState::comingSoon, ""},
        StoresCase{"android_public",
                   "android",
                   {{"play_url", kPlay}, {"play_publico", true}},
                   PublicReleaseState::available,
                   kPlay},
        StoresCase{"android_flag_as_text",
                   "android",
                   {{"play_url", kPlay}, {"play_publico", "true"}},
                   PublicReleaseState::comingSoon,
                   ""},
        StoresCase{"android_public_unofficial",
                   "android",
                   {{"play_url", "https://example.org/app"}, {"play_publico", true}},
                   PublicReleaseState::comingSoon,
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The build is only a suffix to a version: without a version the label is empty, so a lone build
// "55" is not shown as "+55".
TEST(PublicAppReleaseLabel, JoinsVersionAndBuild) {
  struct Row {
    const char* version;
    const char* build;
    const char* label;
  };
  for (const Row& row : {Row{"1.2.0", "55", "1.2.0+55"}, Row{"1.2.0", "", "1.2.0"}, Row{"", "55", ""}}) {
    PublicAppRelease r;
    r.version = QString::fromLatin1(row.version);
    r.build = QString::fromLatin1(row.build);
    EXPECT_EQ(r.versionLabel(), QString::fromLatin1(row.label)) << row.version << "/" << row.build;
  }
}

// GoogleTest builds a new fixture for each test, so the request counts start from nothing and a
// clock moved in one test does not affect the next.
class AppReleasesLoad : public ::testing::Test {
 protected:
  FakeClock clock;
  LoopbackServer site;
};

// On the "site" channel, Windows and Android come from their manifests and iOS from the stores
// document, which makes three requests in all.
TEST_F(AppReleasesLoad, ReadsEveryDocumentPastTheCachesAndOrdersTheReleases) {
  // The Android manifest is marked internal while the stores document also has a Play listing, so
  // the expected internalTest shows that the manifest decides on this channel. Any path not named
  // here gets a 404 and would also raise the request count.
  site.onRequest([](const test::LoopbackRequest& r, std::shared_ptr<test::LoopbackExchange> ex) {
    if (r.path() == "/app/lojas.json")
      ex->respond(200, dumpJson(Json{{"app_store_url", kAppStore}, {"play_url", kPlay}}).c_str());
    else if (r.path() == "/download/windows/manifest.json")
      ex->respond(200, R"({"version":"0.3.88","build":"101","url":"https://x/setup.exe"})");
    else if (r.path() == "/download/android/manifest.json")
      ex->respond(200, dumpJson(Json{{"version", "0.3.80"}, {"url", "u"}, {"status", "internal"}}).c_str());
    else
      ex->respond(404, "{}");
  });
  AppReleasesRepository repo(QStringLiteral("site"), site.origin(), clock);
  const QList<PublicAppRelease> releases = test::await(repo.load(), 5000);
  // An assertion that stops the test, because the lines below index into the list. The order
  // windows, android, ios is part of what load promises, and the other tests rely on the same
  // positions.
  ASSERT_EQ(releases.size(), 3);
  EXPECT_EQ(releases[0].platform, QStringLiteral("windows"));
  EXPECT_EQ(releases[0].state, PublicReleaseState::available);
  EXPECT_EQ(releases[0].versionLabel(), QStringLiteral("0.3.88+101"));
  EXPECT_EQ(releases[1].platform, QStringLiteral("android"));
  EXPECT_EQ(releases[1].state, PublicReleaseState::internalTest);
  EXPECT_EQ(releases[2].platform, QStringLiteral("ios"));
  EXPECT_EQ(releases[2].state, PublicReleaseState::available);
  // No iOS manifest is served, so this address can only have come from app_store_url in the stores
  // document.
  EXPECT_EQ(releases[2].url, QString::fromLatin1(kAppStore));

  // Three requests exactly: an extra manifest request or a repeated document would fail here even
  // if the releases came out right.
  ASSERT_EQ(site.count(), 3);
  // The headers are checked on each request without assuming the order in which the documents were
  // asked for.
  for (const test::LoopbackRequest& r : site.requests()) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.header("Cache-Control"), "no-cache, no-store") << r.target.toStdString();
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    // These documents are read as public files, so neither the account's token nor the client's
    // platform header may go with them.
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("X-Kivora-Platform"));
  }
}

// On the "play" channel the Android release comes from the stores document, with its play_publico
// flag, and the Android manifest is not asked for at all.
TEST_F(AppReleasesLoad, AStoreChannelReadsAndroidFromTheStoresDocument) {
  // Every other path answers with a usable manifest, so a request for the Android one would
  // succeed quietly; the count of zero below is what catches it.
  site.onRequest([](const test::LoopbackRequest& r, std::shared_ptr<test::LoopbackExchange> ex) {
    if (r.path() == "/app/lojas.json")
      ex->respond(200, dumpJson(Json{{"play_url", kPlay}, {"play_publico", true}}).c_str());
    else
      ex->respond(200, R"({"version":"9","url":"u"})");
  });
  AppReleasesRepository repo(QStringLiteral("play"), site.origin(), clock);
  const QList<PublicAppRelease> releases = test::await(repo.load(), 5000);
  ASSERT_EQ(releases.size(), 3);
  EXPECT_EQ(releases[1].state, PublicReleaseState::available);
  EXPECT_EQ(releases[1].url, QString::fromLatin1(kPlay));
  EXPECT_EQ(site.count("GET", "/download/android/manifest.json"), 0);
  // Windows still reads its own manifest on a store channel, so the channel changes only where
  // Android is read from.
  EXPECT_EQ(site.count("GET", "/download/windows/manifest.json"), 1);
}

TEST_F(AppReleasesLoad, BrokenDocumentsGiveComingSoonReleases) {
  // Not JSON, a list instead of a map, a failure status: every release is
  // still produced.
  site.onRequest([](const test::LoopbackRequest& r, std::shared_ptr<test::LoopbackExchange> ex) {
    // The broken replies hide good content on purpose. The Windows list holds a complete manifest,
    // so code that took its first item would report an available release, and the 500 reply
    // carries a complete manifest too, so only its status can rule it out.
    if (r.path() == "/app/lojas.json")
      ex->respond(200, "not json");
    else if (r.path() == "/download/windows/manifest.json")
      ex->respond(200, R"([{"version":"1","url":"u"}])");
    else
      ex->respond(500, R"({"version":"1","url":"u"})");
  });
  AppReleasesRepository repo(QStringLiteral("site"), site.origin(), clock);
  const QList<PublicAppRelease> releases = test::await(repo.load(), 5000);
  ASSERT_EQ(releases.size(), 3);
  // A broken document costs only its own release's details: load does not throw, and the list
  // keeps its full length with empty addresses.
  for (const PublicAppRelease& r : releases) {
    EXPECT_EQ(r.state, PublicReleaseState::comingSoon) << r.platform.toStdString();
    EXPECT_TRUE(r.url.isEmpty());
  }
}

// The limit belongs to each document, not to the whole load: one silent manifest ends as
// comingSoon while the others keep their results.
TEST_F(AppReleasesLoad, ADocumentThatNeverAnswersEndsAfterSixSeconds) {
  // Keeps the unanswered exchange alive until the test ends, and its size tells the test that the
  // Windows request has arrived.
  std::vector<std::shared_ptr<test::LoopbackExchange>> held;
  site.onRequest([&](const test::LoopbackRequest& r, std::shared_ptr<test::LoopbackExchange> ex) {
    if (r.path() == "/download/windows/manifest.json")
      held.push_back(ex);  // never answered
    else
      ex->respond(200, dumpJson(Json{{"app_store_url", kAppStore}}).c_str());
  });
  AppReleasesRepository repo(QStringLiteral("site"), site.origin(), clock);
  // The load is started without being awaited, because the test has to move the clock while it is
  // still running.
  test::Pending<QList<PublicAppRelease>> loading(repo.load());
  // The clock must not move before all three requests have reached the site. Time advanced before
  // a request is under way might not count towards its limit, and the check of the last
  // millisecond would then mean nothing.
  ASSERT_TRUE(test::waitUntil([&] { return site.count() == 3 && held.size() == 1; }, 5000));
  // One millisecond short of the limit: with 6 s that is 5999 ms, when the load still has to be
  // waiting.
  clock.advance(AppReleasesRepository::kDocumentLimitMs - 1);
  // The result is ignored because this wait is expected to run out. It gives the event loop a
  // chance to finish the load too early, which the next check would then see.
  test::waitUntil([&] { return loading.done(); }, 50);
  EXPECT_FALSE(loading.done());
  // The clock now stands at exactly kDocumentLimitMs, so the limit is reached at that value and
  // not one millisecond after it.
  clock.advance(1);
  ASSERT_TRUE(test::waitUntil([&] { return loading.done(); }, 5000));
  const QList<PublicAppRelease> releases = loading.get();
  // Windows, the silent document, falls back to comingSoon, while iOS keeps the listing that the
  // stores document had already delivered.
  EXPECT_EQ(releases[0].state, PublicReleaseState::comingSoon);
  EXPECT_EQ(releases[2].state, PublicReleaseState::available);
}

}  // namespace
}  // namespace kivora
