// The settings and the notification preferences of the state against the
// development service: a change reaches the account's other session and
// never carries this computer's keys; a channel's mute is saved there, ended
// there, and ending it twice is no failure.
#include <gtest/gtest.h>

#include "services/desktop/desktop_alerts_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "support/dev_service_process.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Follows a settings change from one signed-in state to the service and on to a second state of
// the same account. The request log names the members of each body, which shows what left this
// computer, and the gateway event shows what reached the other session. Notification scopes are
// checked in three places: the service's stored state, the policy held by the alerts, and the
// requests sent. Both sessions have to be ready before a change is made, or the later one would
// simply load the new values at its start.
constexpr const char* kScopesGeneral = "300000000000000102";

class SettingsSyncOnTheService : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.started()) << service.error().toStdString(); }

  std::unique_ptr<StateFixture> signedIn() {
    auto h = std::make_unique<StateFixture>(StateFixture::Options{.service = &service});
    h->initialize();
    h->signIn(demo::kEmail, demo::kPassword);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in
    // a function that returns one.
    EXPECT_TRUE(h->waitForReady());
    return h;
  }
  // The member names of the bodies of "METHOD path" requests, in order.
  std::vector<Json> bodyKeys(const char* method, const char* path) {
    // Each matching request adds one element, an empty array if the entry names no members, so the
    // size of the result is also the number of requests.
    std::vector<Json> out;
    for (const Json& entry : service.requestLog())
      if (entry.value("method", std::string()) == method &&
          QString::fromStdString(entry.value("path", std::string())) == QStringLiteral("/api/v1") + QLatin1String(path))
        out.push_back(entry.contains("body_keys") ? entry["body_keys"] : Json::array());
    return out;
  }

  DevServiceProcess service;
};

TEST_F(SettingsSyncOnTheService, AChangeReachesTheOtherSessionWithoutThisComputersKeys) {
  auto here = signedIn();
  auto elsewhere = signedIn();
  ASSERT_TRUE(here->state->session().user() && elsewhere->state->session().user());
  service.clearRequestLog();

  DesktopArea& desktop = here->state->desktop();
  // Starts from the complete current voice object, so the change looks like one from a settings
  // page that hands back everything it was given.
  Json voice = object(desktop.setting(QStringLiteral("voice")));
  voice["sensitivity"] = -35;
  voice["app_volume"] = 0.3;
  voice["duck_mode"] = "on";
  // One call with both kinds of key: theme, voice.sensitivity and sounds.message belong to the
  // account, while linkPreviews, voice.app_volume and sounds.mute have to stay here.
  await(desktop.updateSettings(Json{{"theme", "light"},
                                    {"linkPreviews", false},
                                    {"call_overlay", false},
                                    {"voice", voice},
                                    {"sounds", {{"message", false}, {"mute", false}}}}),
        10000);

  const std::vector<Json> sent = bodyKeys("PATCH", "/users/@me/settings");
  // The mixed change goes out as a single request; nested members appear in its list with a dot,
  // as in voice.sensitivity.
  ASSERT_EQ(sent.size(), 1u);
  const Json& keys = sent[0];
  EXPECT_NE(std::find(keys.begin(), keys.end(), Json("theme")), keys.end()) << keys.dump();
  EXPECT_NE(std::find(keys.begin(), keys.end(), Json("voice.sensitivity")), keys.end()) << keys.dump();
  // Reads the state's own list of device keys, so the check follows that list when it changes.
  for (const QString& key : DesktopArea::deviceOnlyKeys())
    EXPECT_EQ(std::find(keys.begin(), keys.end(), Json(key.toStdString())), keys.end()) << key.toStdString();
  for (const QString& key : DesktopArea::deviceOnlyVoiceKeys())
    EXPECT_EQ(std::find(keys.begin(), keys.end(), Json("voice." + key.toStdString())), keys.end()) << key.toStdString();
  EXPECT_EQ(std::find(keys.begin(), keys.end(), Json("sounds.mute")), keys.end()) << "a switch of this computer";

  // The other session takes the account's keys and keeps its own.
  ASSERT_TRUE(
      waitUntil([&] { return isText(elsewhere->state->desktop().setting(QStringLiteral("theme")), "light"); }, 10000));
  EXPECT_EQ(elsewhere->countEvents("USER_SETTINGS_UPDATE"), 1);
  EXPECT_EQ(here->countEvents("USER_SETTINGS_UPDATE"), 0) << "the session that saved is not told";
  const Json& theirs = elsewhere->state->desktop().settings();
  EXPECT_FALSE(theirs.contains("linkPreviews"));
  EXPECT_EQ(field(field(theirs, "voice"), "sensitivity"), -35);
  // The other session may have any volume of its own, only not the 0.3 set here.
  EXPECT_NE(field(field(theirs, "voice"), "app_volume"), 0.3);
  EXPECT_EQ(field(field(theirs, "sounds"), "message"), false);

  // Only this computer's keys move: nothing is sent.
  Json louder = object(desktop.setting(QStringLiteral("voice")));
  // The voice object still contains the sensitivity of -35 from before. Since it did not change,
  // it must not cause a request either.
  louder["app_volume"] = 0.9;
  await(desktop.updateSettings(Json{{"voice", louder}, {"linkPreviews", true}}), 10000);
  // The log was not cleared in between, so the one request counted is still the first.
  EXPECT_EQ(bodyKeys("PATCH", "/users/@me/settings").size(), 1u);
}

TEST_F(SettingsSyncOnTheService, NotificationScopesAreSavedAndAChannelsMuteEndsThere) {
  auto h = signedIn();
  DesktopArea& desktop = h->state->desktop();
  const QString general = QString::fromLatin1(kScopesGeneral);
  await(desktop.setNotificationScope(general, Json{{"level", "mentions"}, {"mute_for", "1h"}}), 10000);
  // What the service keeps of the account's scopes, read without throwing.
  auto scopes = [&] { return field(field(service.state(), "areas"), "notification_scopes"); };
  // Held in a variable so that record can refer to a part of it in the lines below.
  const Json stored = scopes();
  // Scopes are stored by user id and then by channel id.
  const Json& record = field(field(field(stored, "scopes"), demo::kUserId), kScopesGeneral);
  EXPECT_EQ(stringAt(record, "level"), QStringLiteral("mentions")) << stored.dump();
  EXPECT_EQ(field(h->state->alerts().policy.scopes.value(general), "level"), "mentions");
  // The relative "1h" has become an end time in the policy that the alerts go by.
  EXPECT_FALSE(field(h->state->alerts().policy.scopes.value(general), "muted_until").is_null());

  service.clearRequestLog();
  await(desktop.setNotificationScope(general, Json{{"mute_for", "off"}}), 10000);
  // The service had forgotten the mute: the second unmute is answered 404
  // and still counts as done.
  await(desktop.setNotificationScope(general, Json{{"mute_for", "off"}}), 10000);
  const QStringList seen = h->requests();
  // Each of the two unmutes sends a PATCH and a DELETE, which makes two of both. The client does
  // not leave out the second round because it already regards the channel as unmuted.
  EXPECT_EQ(seen.count(QStringLiteral("PATCH /channels/") + general + QStringLiteral("/notification-settings")), 2);
  EXPECT_EQ(seen.count(QStringLiteral("DELETE /channels/") + general + QStringLiteral("/mute")), 2);
  const Json muted = field(scopes(), "muted_channels");
  // Looking through a missing list would find nothing and pass, so the list has to be there first.
  ASSERT_TRUE(muted.is_array()) << scopes().dump();
  // Entries have the form user:channel, so the search is for this account's mute and not for
  // anyone else's.
  EXPECT_EQ(std::find(muted.begin(), muted.end(), Json(std::string(demo::kUserId) + ":" + kScopesGeneral)), muted.end());
  EXPECT_TRUE(field(h->state->alerts().policy.scopes.value(general), "muted_until").is_null());

  const QString token =
      QString::fromStdString(service.login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword))
                                 .value("access", std::string()));
  // The same request made directly shows that the service does answer 404 for a mute that is gone,
  // which is the answer the second unmute above had to accept.
  const DevServiceProcess::Response refused =
      service.api("DELETE", QStringLiteral("/channels/") + general + QStringLiteral("/mute"), nullptr, token);
  EXPECT_EQ(refused.status, 404);
}

}  // namespace
}  // namespace kivora::test
