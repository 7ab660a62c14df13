// Settings changes: applied at once, saved one after the other, put back
// exactly when refused, device keys kept on this computer; settings pushed
// by another device are merged and reconfigure the alerts.
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "services/desktop/desktop_alerts_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "state/messaging_scene.h"

namespace kivora::test {
namespace settings_sync_tests {

// A key that was never stored is read as the JSON text null, so no branch is needed for it here. A
// test that must tell an absent key from a stored null asks prefs().contains instead.
Json storedJson(MessagingScene& m, const QString& key) {
  return parseJson(m.h.prefs().getString(key).value_or(QStringLiteral("null")).toUtf8());
}

TEST(SettingsSync, ADeviceKeyAloneIsKeptHereAndSendsNothing) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  const qint64 revision = desktop.settingsRevision();
  // A change made only of device keys lands in two places: settings.local, the copy of the
  // settings as a whole, and device-settings:1, where the 1 is the signed-in account's id.
  await(desktop.updateSettings(Json{{"linkPreviews", false}}));
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/settings"), 0);
  EXPECT_EQ(field(desktop.settings(), "linkPreviews"), false);
  EXPECT_GT(desktop.settingsRevision(), revision);
  EXPECT_EQ(field(storedJson(m, QStringLiteral("settings.local")), "linkPreviews"), false);
  EXPECT_EQ(field(storedJson(m, QStringLiteral("device-settings:1")), "linkPreviews"), false);
}

TEST(SettingsSync, AVoiceChangeOfOnlyTheAppVolumeSendsNoVoice) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  // The next change is compared with this value. The sensitivity stays at -40 and only app_volume
  // moves, from 0.5 to 0.8, so voice drops out of the body and theme goes alone.
  putSetting(m.s(), "voice", Json{{"sensitivity", -40}, {"app_volume", 0.5}});
  await(desktop.updateSettings(Json{{"voice", {{"sensitivity", -40}, {"app_volume", 0.8}}}, {"theme", "light"}}));
  ASSERT_EQ(m.rest.count("PATCH", "/users/@me/settings"), 1);
  EXPECT_EQ(m.rest.lastBody("PATCH", "/users/@me/settings"), (Json{{"theme", "light"}}));
  EXPECT_EQ(field(field(desktop.settings(), "voice"), "app_volume"), 0.8);
  // Now sensitivity moves from -40 to -30, so voice is sent, but stripped of app_volume and
  // duck_mode, which belong to this computer.
  await(desktop.updateSettings(Json{{"voice", {{"sensitivity", -30}, {"app_volume", 0.8}, {"duck_mode", "on"}}}}));
  ASSERT_EQ(m.rest.count("PATCH", "/users/@me/settings"), 2);
  EXPECT_EQ(m.rest.lastBody("PATCH", "/users/@me/settings"), (Json{{"voice", {{"sensitivity", -30}}}}));
  await(desktop.updateSettings(Json{{"voice", {{"sensitivity", -30}, {"app_volume", 0.2}}}}));
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/settings"), 2) << "only a device key of the voice moved";
}

TEST(SettingsSync, SoundsSplitIntoTheAccountsAndThisComputers) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  // Each switch takes its own way: message goes to the account, mute to device_sounds, and join is
  // dropped from both because "loud" is no boolean.
  await(desktop.updateSettings(Json{{"sounds", {{"message", false}, {"mute", false}, {"join", "loud"}}}}));
  EXPECT_EQ(m.rest.lastBody("PATCH", "/users/@me/settings"), (Json{{"sounds", {{"message", false}}}}));
  EXPECT_EQ(field(desktop.settings(), "sounds"), (Json{{"message", false}}));
  EXPECT_EQ(field(desktop.settings(), "device_sounds"), (Json{{"mute", false}}));
}

TEST(SettingsSync, ATeensChoicesAreSavedAsTheSaferOnes) {
  MessagingScene m;
  // The age group comes with the signed-in user. The stricter values replace the chosen ones
  // before the request is built, so the body and the local settings agree.
  m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}, {"age_group", "teen"}}, QStringLiteral("family-a"));
  ASSERT_TRUE(m.s().session().teen());
  await(m.s().desktop().updateSettings(Json{{"dm_policy", "everyone"}, {"sensitive_filter", "off"}}));
  EXPECT_EQ(m.rest.lastBody("PATCH", "/users/@me/settings"),
            (Json{{"dm_policy", "friends"}, {"sensitive_filter", "blur_all"}}));
  EXPECT_EQ(field(m.s().desktop().settings(), "dm_policy"), "friends");
}

TEST(SettingsSync, TheFirstOfTwoRefusedIsPutBackAndTheSecondStillGoes) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  putSetting(m.s(), "theme", "dark");
  // The hold keeps the first save on its way for as long as the test needs, so the second change
  // has to queue behind it.
  m.rest.hold("PATCH", "/users/@me/settings");
  m.rest.fail("PATCH", "/users/@me/settings", 500, "unavailable");
  // Neither task is awaited yet. updateSettings runs up to its first suspension when called, so
  // the new values can be read before the event loop turns.
  QCoro::Task<void> first = desktop.updateSettings(Json{{"theme", "light"}, {"compact", true}});
  QCoro::Task<void> second = desktop.updateSettings(Json{{"locale", "pt"}});
  EXPECT_EQ(field(desktop.settings(), "theme"), "light") << "applied at once";
  ASSERT_TRUE(m.arrived("PATCH", "/users/@me/settings"));
  EXPECT_EQ(m.rest.waiting("PATCH", "/users/@me/settings"), 1) << "one change at a time";
  m.rest.release("PATCH", "/users/@me/settings");
  // The held request took its answer, the 500, at the release. Success may be set only after that,
  // or the first change would be saved too; the second has not been sent yet and gets this answer.
  m.rest.on("PATCH", "/users/@me/settings", Json::object());
  EXPECT_THROW(await(std::move(first)), ApiError);
  await(std::move(second));
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/settings"), 2);
  EXPECT_EQ(m.rest.lastBody("PATCH", "/users/@me/settings"), (Json{{"locale", "pt"}}));
  // The rollback restores the keys of the refused change one by one. Putting back a snapshot of
  // all settings would also undo locale, which the second change had already applied.
  EXPECT_EQ(field(desktop.settings(), "theme"), "dark");
  EXPECT_FALSE(desktop.settings().contains("compact")) << "absent before: removed";
  EXPECT_EQ(field(desktop.settings(), "locale"), "pt");
}

TEST(SettingsSync, ARollbackKeepsWhatAnotherDeviceChangedMeanwhile) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  putSetting(m.s(), "theme", "dark");
  putSetting(m.s(), "compact", false);
  m.rest.hold("PATCH", "/users/@me/settings");
  m.rest.fail("PATCH", "/users/@me/settings", 500, "unavailable");
  QCoro::Task<void> change = desktop.updateSettings(Json{{"theme", "light"}, {"compact", true}});
  ASSERT_TRUE(m.arrived("PATCH", "/users/@me/settings"));
  // The push arrives while the save is still out. Afterwards theme no longer holds the "light"
  // this change wrote, so the rollback leaves it alone; compact still holds its true and returns
  // to false.
  await(desktop.receiveSettings(Json{{"settings", {{"theme", "system"}}}}));
  m.rest.release("PATCH", "/users/@me/settings");
  EXPECT_THROW(await(std::move(change)), ApiError);
  EXPECT_EQ(field(desktop.settings(), "theme"), "system") << "the pushed value stays";
  EXPECT_EQ(field(desktop.settings(), "compact"), false);
}

TEST(SettingsSync, AQueuedCatalogueShowsAtOnceAndTheSettingsOneAfterward) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  m.rest.hold("PATCH", "/users/@me/settings");
  QCoro::Task<void> change = desktop.updateSettings(Json{{"notifications", {{"message", false}, {"dm", nullptr}}}});
  // The fallback is the opposite of the expected value in both lookups, so an entry missing from
  // the catalogue fails the check instead of passing by default.
  EXPECT_EQ(m.s().alerts().catalogue.value(QStringLiteral("message"), true), false);
  EXPECT_EQ(m.s().alerts().catalogue.value(QStringLiteral("dm"), false), true) << "only false switches off";
  ASSERT_TRUE(m.arrived("PATCH", "/users/@me/settings"));
  // The failure can still be set here, since a held request takes its answer only when it is
  // released.
  m.rest.fail("PATCH", "/users/@me/settings", 500, "unavailable");
  m.rest.release("PATCH", "/users/@me/settings");
  EXPECT_THROW(await(std::move(change)), ApiError);
  EXPECT_FALSE(m.s().alerts().catalogue.contains(QStringLiteral("message"))) << "back to the restored settings";
}

TEST(SettingsSync, APushSetsTheStatusAndTheAlertsButNeverThisComputersKeys) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  // games_scan is a device key: the push below carries false for it, and the true set here must
  // survive.
  putSetting(m.s(), "games_scan", true);
  const qint64 revision = desktop.settingsRevision();
  // The service's presence_status is kept under the key status, and its value "dnd" also switches
  // the alerts to do not disturb. Here the keys stand at the top level; a push may also wrap them
  // in "settings".
  await(desktop.receiveSettings(Json{{"presence_status", "dnd"},
                                     {"games_scan", false},
                                     {"streamer_mode", true},
                                     {"quiet_hours", {{"enabled", true}}}}));
  EXPECT_EQ(field(desktop.settings(), "status"), "dnd");
  EXPECT_EQ(field(desktop.settings(), "games_scan"), true);
  EXPECT_GT(desktop.settingsRevision(), revision);
  EXPECT_TRUE(m.s().alerts().doNotDisturb);
  EXPECT_TRUE(m.s().alerts().streamerMode);
  EXPECT_EQ(field(m.s().alerts().policy.quietHours, "enabled"), true);
  EXPECT_EQ(field(storedJson(m, QStringLiteral("settings.local")), "status"), "dnd");
}

TEST(SettingsSync, AnAccountKeyIsSavedLocallyWithoutTouchingThisComputersKeys) {
  MessagingScene m;
  DesktopArea& desktop = m.s().desktop();
  await(desktop.updateSettings(Json{{"theme", "light"}}));
  EXPECT_EQ(m.rest.lastBody("PATCH", "/users/@me/settings"), (Json{{"theme", "light"}}));
  EXPECT_EQ(field(storedJson(m, QStringLiteral("settings.local")), "theme"), "light");
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("device-settings:1"))) << "no device key changed";
  // A change of both sends only the account's key and keeps the device's here.
  await(desktop.updateSettings(Json{{"theme", "dark"}, {"call_overlay", false}, {"games_scan", true}}));
  EXPECT_EQ(m.rest.lastBody("PATCH", "/users/@me/settings"), (Json{{"theme", "dark"}}));
  // The whole object is compared, so an account key such as theme slipping into the device's store
  // would fail here.
  EXPECT_EQ(storedJson(m, QStringLiteral("device-settings:1")), (Json{{"call_overlay", false}, {"games_scan", true}}));
}

TEST(SettingsSync, ASaveThatEndsAfterAnAccountSwitchTouchesNothingHere) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "saved");
    MessagingScene m;
    DesktopArea& desktop = m.s().desktop();
    m.rest.hold("PATCH", "/users/@me/settings");
    if (refused) m.rest.fail("PATCH", "/users/@me/settings", 500, "unavailable");
    // The change mixes an account key with a device key, so a late end could do harm in both
    // stores.
    QCoro::Task<void> change = desktop.updateSettings(Json{{"theme", "light"}, {"linkPreviews", false}});
    ASSERT_TRUE(m.arrived("PATCH", "/users/@me/settings"));
    m.h.signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
    putSetting(m.s(), "theme", "system");
    // Both values are read after the new account has signed in and has its theme, so a difference
    // later can come only from the old save ending.
    const QString localBefore = m.h.prefs().getString(QStringLiteral("settings.local")).value_or(QString());
    const qint64 revision = desktop.settingsRevision();
    m.rest.release("PATCH", "/users/@me/settings");
    // The caller still learns of the refusal after the switch; only the rollback is left out.
    if (refused) {
      EXPECT_THROW(await(std::move(change)), ApiError);
    } else {
      await(std::move(change));
    }
    EXPECT_EQ(field(desktop.settings(), "theme"), "system") << "the new account's value stays";
    EXPECT_EQ(desktop.settingsRevision(), revision);
    EXPECT_EQ(m.h.prefs().getString(QStringLiteral("settings.local")).value_or(QString()), localBefore);
    // linkPreviews was part of the old change, yet it is stored neither under the account that
    // asked for it nor under the one signed in now.
    EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("device-settings:1")));
    EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("device-settings:5")));
  }
}

}  // namespace settings_sync_tests
}  // namespace kivora::test
