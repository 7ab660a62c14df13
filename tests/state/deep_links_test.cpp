// Where a link leads: rows in tests/state/cases/deep_links name a link, the
// scene it meets (signed in or out, a call, a live voice connection, a
// restricted or guardian-locked session, a social sign-in under way, what
// the service answers) and what follows: the fields and preferences it left,
// the page and the requests it sent. The races and the replay after sign-in
// are written out below.
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/messaging_scene.h"
#include "state/voice/voice_area.h"
#include "support/cases/case_table.h"

namespace kivora::test {
namespace deep_link_tests {

// Follows links through handleLink() and compares the resulting state, preferences and requests
// with what is expected. For table rows, prepare() turns the row's scene into state and scripted
// replies, the link is followed, and observed() and expectedValue() bring both sides to JSON so
// that one comparison serves every field. The requests sent before the link are noted first, so
// that only those it caused are judged. The later tests hold a reply back, sign in at a chosen
// moment or replay a parked link, which a row cannot express. An unset optional becomes JSON null
// throughout.
Json optionalJson(const std::optional<QString>& s) { return s ? Json(s->toStdString()) : Json(); }

// The field of the scene a row's expectation names, read the same way for
// every row.
Json observed(MessagingScene& m, const std::string& key) {
  KivoraState& s = m.s();
  if (key == "page") return m.nav().page().toStdString();
  if (key == "settingsTab") return m.nav().settingsTab().toStdString();
  if (key == "guildId") return m.nav().guildId().toStdString();
  if (key == "channelId") return m.nav().channelId().toStdString();
  if (key == "pendingGroupInvite") return optionalJson(m.nav().pendingGroupInvite());
  if (key == "pendingInvite") return optionalJson(m.nav().pendingInvite());
  if (key == "pendingLink") return optionalJson(m.nav().pendingLink());
  // A pending notification is already JSON and is compared whole; null stands for none.
  if (key == "pendingNotification") return m.nav().pendingNotification().value_or(Json());
  if (key == "browserLoginCode") return optionalJson(s.session().browserLoginCode());
  if (key == "pendingQr") return optionalJson(s.session().pendingQr());
  if (key == "liveUser") return m.nav().liveUser().toStdString();
  if (key == "liveClip") return optionalJson(m.nav().liveClip());
  // "absent" keeps a setting that was not there apart from one stored as null.
  if (key == "familyLinkCode")
    return s.desktop().settings().contains("family_link_code") ? s.desktop().setting(QStringLiteral("family_link_code"))
                                                               : Json("absent");
  if (key == "failure") {
    // The row names the text's key; the state shows the text.
    const std::optional<QString>& failure = s.session().failure();
    return failure ? Json(failure->toStdString()) : Json();
  }
  if (key == "username") return s.session().user() ? Json(s.session().user()->username().toStdString()) : Json();
  // The failure is recorded before null is returned, so a misspelt key cannot pass just because
  // its row expects null.
  ADD_FAILURE() << "unknown field " << key;
  return Json();
}

// Translates the text key of a "failure" row through the same state that shows the text, so rows
// do not depend on the wording. Null, meaning no failure, passes through unchanged.
Json expectedValue(MessagingScene& m, const std::string& key, const Json& value) {
  if (key == "failure" && value.is_string())
    return m.s().t(QString::fromStdString(value.get<std::string>())).toStdString();
  return value;
}

void prepare(MessagingScene& m, const Json& row) {
  const Json& scene = field(row, "scene");
  // A scope or a user record signs account 1 in again, replacing the fixture's plain session, and
  // the scene is seeded afresh after that.
  if (const Json& scope = field(scene, "scope"); scope.is_string()) {
    m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-a"),
                      scope.get_ref<const std::string&>().c_str());
    m.seed();
  }
  if (const Json& user = field(scene, "user"); user.is_object()) {
    // Copied because the row is const and the record still needs a username.
    Json record = user;
    record["username"] = "me";
    m.h.signInLocally(QStringLiteral("1"), record, QStringLiteral("family-a"));
    m.seed();
  }
  if (isTrue(scene, "call")) m.s().voice().makeCallCurrent(Json{{"id", "call1"}, {"channel_id", "d1"}});
  if (isTrue(scene, "voiceConnected")) m.h.voice->isConnected = true;
  if (const Json& page = field(scene, "page"); page.is_string())
    m.nav().open(QString::fromStdString(page.get<std::string>()));
  for (const Json& reply : objects(field(row, "replies"))) {
    // A reply without an integer status is sent as 200.
    const int status = field(reply, "status").is_number_integer() ? field(reply, "status").get<int>() : 200;
    m.rest.on(stringAt(reply, "method").toLatin1().constData(), stringAt(reply, "path"), field(reply, "body"), status);
  }
  if (isTrue(scene, "socialStarted")) {
    m.rest.on("POST", "/auth/social/start",
              Json{{"url", "https://accounts.example/sign-in"}, {"state", "s1"}, {"poll_key", "p1"}});
    // Awaited so that the social sign-in is already under way when the link arrives.
    await(m.s().session().beginSocial());
  }
  // Lets work started by the preparation finish, so its requests fall before the snapshot the test
  // takes next.
  m.settle();
}

class DeepLinkCase : public testing::TestWithParam<CaseRow> {};

TEST_P(DeepLinkCase, LeadsWhereTheTableSays) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "case file is not a JSON list";
  ASSERT_TRUE(row.contains("link") && row.contains("expect"));
  StateFixtureOptions options;
  // Signed in unless the row says "signedOut": true; a missing or non-boolean value also means
  // signed in.
  options.signedIn = !field(row, "signedOut").is_boolean() || !field(row, "signedOut").get<bool>();
  MessagingScene m(options);
  prepare(m, row);
  const QStringList before = m.rest.requests();

  bool threw = false;
  try {
    // The second argument is true unless the row sets previewVoice to "off".
    await(m.nav().handleLink(stringAt(row, "link"), !isText(field(row, "previewVoice"), "off")));
  } catch (const std::exception&) {
    // Noted instead of failing at once, so that rows expecting an exception still have their state
    // and requests checked.
    threw = true;
  }
  m.settle();
  EXPECT_EQ(threw, isTrue(row, "throws"));

  const Json& expect = field(row, "expect");
  for (auto it = expect.begin(); it != expect.end(); ++it) {
    // These three keys are not fields of the scene and have their own checks below.
    if (it.key() == "prefs" || it.key() == "requests" || it.key() == "requestsInclude") continue;
    EXPECT_EQ(observed(m, it.key()), expectedValue(m, it.key(), it.value())) << it.key();
  }
  const Json& prefs = field(expect, "prefs");
  for (auto it = prefs.begin(); it != prefs.end(); ++it) {
    const std::optional<QString> stored = m.h.prefs().getString(QString::fromStdString(it.key()));
    // A row expects null for a preference that must not be stored.
    EXPECT_EQ(optionalJson(stored), it.value()) << "preference " << it.key();
  }
  // Every row says what reached the service: exactly these requests, or at
  // least these in this order where a selection also loads its side data.
  const QStringList sent = m.rest.requests().mid(before.size());
  Json sentJson = Json::array();
  for (const QString& r : sent) sentJson.push_back(r.toStdString());
  if (const Json& include = field(expect, "requestsInclude"); include.is_array()) {
    // The search resumes behind each match, which enforces order and counts repeats. With A, B, A
    // sent, the wanted list A, A matches at 0 and 2, while B, B fails on its second entry.
    qsizetype from = 0;
    for (const Json& wanted : include) {
      const qsizetype at = sent.indexOf(QString::fromStdString(wanted.get<std::string>()), from);
      EXPECT_GE(at, 0) << "missing " << wanted << " in " << sentJson;
      // A missing entry leaves the position alone, so the entries after it are still looked for.
      if (at >= 0) from = at + 1;
    }
  } else {
    // A row that lists no requests claims that none were sent.
    EXPECT_EQ(sentJson, field(expect, "requests").is_array() ? field(expect, "requests") : Json::array());
  }
}

INSTANTIATE_TEST_SUITE_P(DeepLinks, DeepLinkCase, testing::ValuesIn(loadCases("state", "deep_links")), rowName);

// ---- races and replays -----------------------------------------------------------------

TEST(DeepLinks, TheAccountsReplyIsDroppedWhenAnotherAccountSignedInMeanwhile) {
  // Both links reload the account before they go on, so both are open to the same race.
  for (const char* host : {"connections", "age-verified"}) {
    SCOPED_TRACE(host);
    MessagingScene m;
    m.rest.on("GET", "/users/@me", Json{{"id", "1"}, {"username", "renamed"}});
    m.rest.hold("GET", "/users/@me");
    auto following = m.nav().handleLink(QStringLiteral("kivora://%1").arg(QLatin1String(host)));
    MessagingScene::start(std::move(following));
    // The other account may sign in only once the request is out; earlier, the link would be
    // followed for the new account.
    ASSERT_TRUE(m.arrived("GET", QStringLiteral("/users/@me")));
    m.h.signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
    m.rest.release("GET", QStringLiteral("/users/@me"));
    m.settle();
    EXPECT_EQ(m.s().session().user()->id(), "5");
    // "renamed" here would mean that the first account's reply had been written over the second
    // account.
    EXPECT_EQ(m.s().session().user()->username(), "other");
    EXPECT_NE(m.nav().settingsTab(), "connections");
  }
}

TEST(DeepLinks, TheAccountsReplyIsDroppedForANewSignInOfTheSameAccount) {
  MessagingScene m;
  m.rest.on("GET", "/users/@me", Json{{"id", "1"}, {"username", "renamed"}});
  m.rest.hold("GET", "/users/@me");
  auto following = m.nav().handleLink(QStringLiteral("kivora://connections"));
  MessagingScene::start(std::move(following));
  ASSERT_TRUE(m.arrived("GET", QStringLiteral("/users/@me")));
  // The id is again "1" and only the session family differs, so comparing account ids would not be
  // enough to spot the stale reply.
  m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-b"));
  m.rest.release("GET", QStringLiteral("/users/@me"));
  m.settle();
  EXPECT_EQ(m.s().session().user()->username(), "me");
  EXPECT_NE(m.nav().page(), "settings");
}

TEST(DeepLinks, AQrLinkIsParkedForItsAccountOnlyAndNeverApproved) {
  MessagingScene m;
  const QString link = QStringLiteral("kivora://login/iiiiiiiiiiiiiiiiiiii?key=kkkkkkkkkkkkkkkkkkkk");
  await(m.nav().handleLink(link));
  EXPECT_EQ(m.s().session().pendingQr(), std::optional<QString>(link));
  // A new session of the same user id already counts as another owner: the parked link is not
  // handed out to it.
  m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-b"));
  EXPECT_FALSE(m.s().session().takePendingQr().has_value());
  m.settle();
  // Counted over the whole test, so neither parking the link nor trying to take it contacted the
  // service.
  EXPECT_EQ(m.rest.total(), 0);
}

TEST(DeepLinks, AMessageLinkReceivedTwiceSignedOutKeepsTheSecond) {
  StateFixtureOptions options;
  options.signedIn = false;
  MessagingScene m(options);
  await(m.nav().handleLink(QStringLiteral("kivora://message/11/21")));
  await(m.nav().handleLink(QStringLiteral("kivora://message/12/22")));
  EXPECT_EQ(m.nav().pendingLink(), std::optional<QString>(QStringLiteral("kivora://message/12/22")));
  // Taking the link hands it over and clears it, as the next check confirms; a second take cannot
  // replay it.
  EXPECT_EQ(m.nav().takePendingLink(), std::optional<QString>(QStringLiteral("kivora://message/12/22")));
  EXPECT_FALSE(m.nav().pendingLink().has_value());
}

TEST(DeepLinks, ALiveLinkSignedOutWaitsAsANotificationAndOpensTheViewerAfterSignIn) {
  StateFixtureOptions options;
  options.signedIn = false;
  MessagingScene m(options);
  await(m.nav().handleLink(QStringLiteral("kivora://clip/abcdefghijabcdefghijabcdefghij12")));
  ASSERT_TRUE(m.nav().pendingNotification().has_value());
  const Json kept = *m.nav().pendingNotification();
  // A clip link carries only the slug, so the username is kept as an empty string.
  EXPECT_EQ(kept, (Json{{"kind", "live"}, {"username", ""}, {"clip_slug", "abcdefghijabcdefghijabcdefghij12"}}));
  EXPECT_NE(m.nav().page(), "liveViewer");
  m.h.signIn();
  m.seed();
  // Gives the viewer a known page to return to, checked at the end.
  m.nav().open(QStringLiteral("friends"));
  // The test replays the kept record itself, standing in for whoever routes it after sign-in.
  await(m.nav().routeNotification(kept));
  EXPECT_EQ(m.nav().page(), "liveViewer");
  EXPECT_EQ(m.nav().liveClip(), std::optional<QString>(QStringLiteral("abcdefghijabcdefghijabcdefghij12")));
  EXPECT_EQ(m.nav().liveReturnPage(), "friends");
}

TEST(DeepLinks, AFamilyCodeIsNeverWrittenToTheLocalCopyOfTheSettings) {
  MessagingScene m;
  await(m.nav().handleLink(QStringLiteral("kivora://family/abcdefghjkmn")));
  // The twelve letters of the link are put in upper case and split into groups of four.
  ASSERT_EQ(field(m.s().desktop().settings(), "family_link_code"), "ABCD-EFGH-JKMN");
  // Changing an unrelated setting forces both the local copy and the service's copy to be written
  // while the code is held in memory.
  await(m.s().desktop().updateSettings(Json{{"theme", "light"}}));
  const QString local = m.h.prefs().getString(QStringLiteral("settings.local")).value_or(QString());
  // Shows that the local copy really was written; otherwise the absence of the code below would
  // mean nothing.
  EXPECT_TRUE(local.contains(QStringLiteral("light")));
  EXPECT_FALSE(local.contains(QStringLiteral("ABCD"))) << local.toStdString();
  EXPECT_FALSE(local.contains(QStringLiteral("family_link_code")));
  EXPECT_EQ(m.rest.count("PATCH", QStringLiteral("/users/@me/settings")), 1);
  // The request body must leave the code out as well, not just the local copy.
  EXPECT_FALSE(m.rest.lastBody("PATCH", QStringLiteral("/users/@me/settings")).contains("family_link_code"));
}

// The "connections" link reloads the account first; a refused reload fails
// the caller and leaves the stored account and the page as they were.
TEST(DeepLinks, ARefusedConnectionsReloadReachesTheCallerAndKeepsTheAccountAndPage) {
  MessagingScene m;
  m.rest.fail("GET", QStringLiteral("/users/@me"), 500, "boom");
  EXPECT_THROW(await(m.nav().handleLink(QStringLiteral("kivora://connections"))), ApiError);
  // The reload failed before anything was replaced, so the old account is still whole and the
  // settings page was not opened.
  EXPECT_EQ(m.s().session().user()->username(), "me");
  EXPECT_NE(m.nav().page(), "settings");
}

}  // namespace deep_link_tests
}  // namespace kivora::test
