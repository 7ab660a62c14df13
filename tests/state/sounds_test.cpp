// Event sounds and the soundboard: the per-person gate for others' comings
// and goings, the switches and volume handed to the alerts, the player's
// policy, one's own echo, the favourites and the shortcuts, and the clip
// addresses that may be fetched.
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"
#include "voice_scene.h"

namespace kivora::test {
namespace {

// The address lies under the fake service's own base, because clips from another host are not
// played.
Json sound(const VoiceScene& v, const char* id) {
  return Json{{"id", id},
              {"url", (v.rest.apiBase() + QStringLiteral("/sounds/") + QString::fromLatin1(id)).toStdString()}};
}

// The event names the sound twice, as id and as sound_id, and is always for v1, the channel these
// tests join.
Json played(const VoiceScene& v, const char* id, const char* user) {
  Json event = sound(v, id);
  event["sound_id"] = id;
  event["user_id"] = user;
  event["channel_id"] = "v1";
  return event;
}

int count(const QStringList& list, const char* item) { return static_cast<int>(list.count(QString::fromLatin1(item))); }

TEST(Sounds, OthersComingAndGoingSoundOncePerPersonEveryOneAndAHalfSeconds) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  // One's own join sounds once the service has the voice state, which on a
  // busy machine can come after the join returned.
  ASSERT_TRUE(waitUntil([&] { return count(v.h.alerts->sounds, "join") == 1; }, 5000));
  // The wait above makes this 1. Later checks add to it, so one's own join is not mistaken for
  // another person's.
  const int joins = count(v.h.alerts->sounds, "join");
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "5"}});
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "6"}});
  v.settle();
  EXPECT_EQ(count(v.h.alerts->sounds, "join"), joins + 2) << "two people, two sounds";
  // Half a second later person 5 leaves and returns. Both fall within the 1.5 s since the last
  // sound for 5, and leaving shares the gate with joining.
  v.h.clock.advance(500);
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "5"}, {"left", true}});
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v1"}, {"user_id", "5"}});
  v.settle();
  EXPECT_EQ(count(v.h.alerts->sounds, "leave"), 0);
  EXPECT_EQ(count(v.h.alerts->sounds, "join"), joins + 2) << "the same person within 1.5 s";
  // This makes 500 + 1'000 = 1'500 ms since the sound that was heard. The two silent events must
  // not restart the gate, or only 1'000 ms would have passed for 5.
  v.h.clock.advance(1'000);
  // Moving to v2 counts as leaving v1, so the sound is "leave" even though the event has no left
  // flag.
  v.h.send("VOICE_STATE_UPDATE", {{"channel_id", "v2"}, {"user_id", "5"}});
  v.settle();
  EXPECT_EQ(count(v.h.alerts->sounds, "leave"), 1);
}

TEST(Sounds, WithVoiceSoundsOffNothingPlaysNotEvenTheOwnMuteNorAClip) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  putSetting(v.s(), "voice_sounds", false);
  // Counted after the join, whose own sound may already be in the list.
  const qsizetype before = v.h.alerts->sounds.size();
  await(v.voice().toggleMute());
  v.voice().receiveVoiceSound(played(v, "s1", "5"));
  v.settle();
  EXPECT_EQ(v.h.alerts->sounds.size(), before);
  ASSERT_NE(v.h.soundboard, nullptr);
  EXPECT_FALSE(v.h.soundboard->playing) << "the player's policy refuses it";
}

TEST(Sounds, EventSoundsPlayAtHalfTheApplicationVolume) {
  VoiceScene v;
  // Half of 0.6 is 0.3. The volume of 4 below is first cut to 1, which gives 0.5 and not 2.
  putSetting(v.s(), "voice", {{"app_volume", 0.6}});
  await(v.voice().voiceSound(QStringLiteral("join")));
  EXPECT_DOUBLE_EQ(v.h.alerts->volume, 0.3);
  putSetting(v.s(), "voice", {{"app_volume", 4}});
  await(v.voice().voiceSound(QStringLiteral("join")));
  EXPECT_DOUBLE_EQ(v.h.alerts->volume, 0.5);
  putSetting(v.s(), "status", "dnd");
  await(v.voice().voiceSound(QStringLiteral("join")));
  EXPECT_TRUE(v.h.alerts->doNotDisturb);
}

TEST(Sounds, OnesOwnPlayIsNotPlayedTwiceWithinThirtySeconds) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  // The clip is played here at once and also posted for the others. The service then sends the
  // event back to its sender too, which is the echo to be skipped.
  await(v.voice().playSoundboard(sound(v, "s1")));
  EXPECT_EQ(v.rest.lastBody("POST", "/voice/channels/v1/sound"), Json({{"sound_id", "s1"}}));
  ASSERT_NE(v.h.soundboard, nullptr);
  EXPECT_EQ(v.h.soundboard->played, QStringList{"s1"});
  EXPECT_EQ(v.h.soundboard->sender, QStringLiteral("1"));
  v.voice().receiveVoiceSound(played(v, "s1", "1"));
  v.settle();
  EXPECT_EQ(v.h.soundboard->played, QStringList{"s1"}) << "the echo is skipped";
  // The same sound from person 5 is no echo: the sender has to match as well as the sound.
  v.voice().receiveVoiceSound(played(v, "s1", "5"));
  v.settle();
  EXPECT_EQ(v.h.soundboard->played.size(), 2) << "another person's play of it is heard";
  // At 31 s the thirty seconds are over, so an event with one's own id is played like any other.
  v.h.clock.advance(31'000);
  v.voice().receiveVoiceSound(played(v, "s1", "1"));
  v.settle();
  EXPECT_EQ(v.h.soundboard->played.size(), 3);
}

TEST(Sounds, ARefusedPlayForgetsItsEchoAndReachesTheCaller) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  // The refused play is not heard on the spot, and its echo entry must go. Otherwise the event
  // below would be skipped and the list would stay empty.
  v.rest.fail("POST", "/voice/channels/v1/sound", 429, "rate_limited");
  EXPECT_THROW(await(v.voice().playSoundboard(sound(v, "s1"))), ApiError);
  v.voice().receiveVoiceSound(played(v, "s1", "1"));
  v.settle();
  ASSERT_NE(v.h.soundboard, nullptr);
  EXPECT_EQ(v.h.soundboard->played, QStringList{"s1"}) << "heard from the service's event";
}

struct ClipCase {
  const char* name;
  const char* url;  // "{api}" is the service's own origin
  // Compared with v1, the channel the test has joined.
  const char* channel;
  bool plays;
};

// GoogleTest finds this by argument lookup. Without it a failing case would be printed as raw
// bytes, pointer values included.
void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }

class SoundsClips : public testing::TestWithParam<ClipCase> {};

TEST_P(SoundsClips, OnlyClipsOfTheJoinedChannelFromTheServicesHostPlay) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  QString url = QString::fromLatin1(GetParam().url);
  // The base address is known only once the scene runs, so the table holds a placeholder for it.
  url.replace(QStringLiteral("{api}"), v.rest.apiBase());
  v.voice().receiveVoiceSound(
      Json{{"sound_id", "s1"}, {"user_id", "5"}, {"channel_id", GetParam().channel}, {"url", url.toStdString()}});
  v.settle();
  // The player may be null if no clip got as far as needing one, and that counts as not heard.
  const bool heard = v.h.soundboard && !v.h.soundboard->played.isEmpty();
  EXPECT_EQ(heard, GetParam().plays);
}

// The first case is the one that plays. The others each change one thing about it: the channel,
// the host, the scheme, or leaving the address empty.
INSTANTIATE_TEST_SUITE_P(Addresses, SoundsClips,
                         testing::Values(ClipCase{"the_services_host", "{api}/sounds/s1", "v1", true},
                                         ClipCase{"another_channel", "{api}/sounds/s1", "v2", false},
                                         ClipCase{"another_host", "http://198.51.100.7/a.wav", "v1", false},
                                         ClipCase{"a_local_file", "file:///etc/passwd", "v1", false},
                                         ClipCase{"no_address", "", "v1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sounds, MutingTheSoundboardOrASenderStopsTheRunningClip) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.voice().receiveVoiceSound(played(v, "s1", "5"));
  v.settle();
  ASSERT_TRUE(v.h.soundboard && v.h.soundboard->playing);
  // Muting has to reach the clip that is already running, not only the next one.
  await(v.voice().updateSoundboard(Json{{"muted", true}}));
  EXPECT_FALSE(v.h.soundboard->playing);
  await(v.voice().updateSoundboard(Json{{"muted", false}}));
  // A new clip is sent after unmuting, since the stopped one is not expected to go on.
  v.voice().receiveVoiceSound(played(v, "s2", "5"));
  v.settle();
  ASSERT_TRUE(v.h.soundboard->playing);
  // The volume set for a person in voice also governs the clips they send: 0 stops the running one
  // and gives that sender 0.0 in the player's policy.
  await(v.voice().setParticipantVolume(QStringLiteral("5"), 0));
  EXPECT_FALSE(v.h.soundboard->playing);
  EXPECT_EQ(v.h.soundboard->policy.senderVolume(QStringLiteral("5")), 0.0);
  await(v.voice().updateSoundboard(Json{{"muted_users", Json::array({"6"})}}));
  EXPECT_EQ(v.h.soundboard->policy.senderVolume(QStringLiteral("6")), 0.0);
}

TEST(Sounds, AClipStopsWithTheChangeThatNoLongerLetsItPlay) {
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  v.voice().receiveVoiceSound(played(v, "s1", "5"));
  v.settle();
  ASSERT_TRUE(v.h.soundboard && v.h.soundboard->playing);
  // Remembered so that the next check proves the player was really looked at again; that it is
  // still playing would not show this.
  const int checks = v.h.soundboard->syncs;
  // Any notification looks again: still in the channel, the clip goes on.
  v.s().notifyListeners();
  EXPECT_GT(v.h.soundboard->syncs, checks);
  EXPECT_TRUE(v.h.soundboard->playing);
  putSetting(v.s(), "status", "dnd");
  v.s().notifyListeners();
  EXPECT_FALSE(v.h.soundboard->playing) << "do not disturb";
  // The status is put back first, or the policy would refuse s2 as well and the last step would
  // have no running clip to stop.
  putSetting(v.s(), "status", "online");
  v.voice().receiveVoiceSound(played(v, "s2", "5"));
  v.settle();
  ASSERT_TRUE(v.h.soundboard->playing);
  // Leaving runs in the background and nothing is awaited or settled, so the clip must already
  // have stopped when this line returns.
  v.voice()._voiceBackground(v.voice().leaveVoice());
  EXPECT_FALSE(v.h.soundboard->playing) << "the channel was left";
}

TEST(Sounds, TheSoundboardsPreferencesStayOnThisDevice) {
  VoiceScene v;
  await(v.voice().updateSoundboard(Json{{"volume", 0.4}}));
  const Json stored =
      parseJson(v.h.prefs().getString(QStringLiteral("device-settings:1")).value_or(QString()).toUtf8());
  EXPECT_EQ(field(field(stored, "soundboard"), "volume"), 0.4);
  EXPECT_EQ(v.rest.count("PATCH", "/users/@me/settings"), 0);
  // The soundboard's own volume is multiplied by the application's: 0.4 * 0.5 = 0.2.
  putSetting(v.s(), "voice", {{"app_volume", 0.5}});
  EXPECT_DOUBLE_EQ(v.voice().soundboardVolume(), 0.2);
}

TEST(Sounds, FavouritesToggleAndStopGrowingAtAHundred) {
  VoiceScene v;
  await(v.voice().favoriteSound(QStringLiteral("a")));
  await(v.voice().favoriteSound(QStringLiteral("b")));
  // The second call for "a" takes it out again, which leaves only "b".
  await(v.voice().favoriteSound(QStringLiteral("a")));
  EXPECT_EQ(v.voice().soundboardFavorites(), QStringList{"b"});
  // The hundred entries f0 to f99 replace the list, so the next favourite would be number 101.
  Json full = Json::array();
  for (int i = 0; i < 100; ++i) full.push_back("f" + std::to_string(i));
  await(v.voice().updateSoundboard(Json{{"favorites", full}}));
  // The stored entry is removed so that finding it at the end proves a new write by the refused
  // favourite.
  v.h.prefs().remove(QStringLiteral("device-settings:1"));
  await(v.voice().favoriteSound(QStringLiteral("new")));
  EXPECT_EQ(v.voice().soundboardFavorites().size(), 100);
  EXPECT_FALSE(v.voice().soundboardFavorites().contains("new"));
  EXPECT_TRUE(v.h.prefs().contains(QStringLiteral("device-settings:1"))) << "saved all the same";
}

TEST(Sounds, TheSplitSendsAccountSoundsToTheServiceAndKeepsTheRestHere) {
  // call is a known sound, but "yes" is no boolean, so it appears in neither half.
  const auto [account, device] = VoiceArea::splitSounds(Json{{"join", true}, {"mute", false}, {"call", "yes"}});
  EXPECT_EQ(account, Json({{"join", true}}));
  EXPECT_EQ(device, Json({{"mute", false}}));
}

TEST(Sounds, SavedSwitchesReachTheAlertsAndTheDevicesWin) {
  VoiceScene v;
  // Only a boolean false for a known sound switches it off: join does, while beep is unknown and
  // call holds a text.
  putSetting(v.s(), "sounds", {{"join", false}, {"leave", false}, {"beep", false}, {"call", "no"}});
  // The device's true for leave overrides the account's false, and mute is switched off from this
  // side alone.
  putSetting(v.s(), "device_sounds", {{"leave", true}, {"mute", false}});
  v.voice()._applySavedSounds();
  EXPECT_TRUE(v.h.alerts->soundsOff.contains("join"));
  EXPECT_FALSE(v.h.alerts->soundsOff.contains("leave"));
  EXPECT_TRUE(v.h.alerts->soundsOff.contains("mute"));
  EXPECT_FALSE(v.h.alerts->soundsOff.contains("beep"));
  EXPECT_FALSE(v.h.alerts->soundsOff.contains("call"));
}

struct ShortcutCase {
  const char* name;
  // Counted from zero, so slot 0 plays the favourite f0.
  int slot;
  int favourites;
  bool plays;
};

void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

class SoundsShortcuts : public testing::TestWithParam<ShortcutCase> {};

TEST_P(SoundsShortcuts, PlayTheFavouriteOfTheirSlotFromTheCatalogue) {
  const ShortcutCase c = GetParam();
  VoiceScene v;
  v.join(QStringLiteral("v1"));
  Json favourites = Json::array();
  Json sounds = Json::array();
  // Favourites and catalogue get the same ids. The favourites hold only ids, so the address of the
  // clip has to be looked up in the catalogue.
  for (int i = 0; i < c.favourites; ++i) {
    favourites.push_back("f" + std::to_string(i));
    sounds.push_back(sound(v, ("f" + std::to_string(i)).c_str()));
  }
  await(v.voice().updateSoundboard(Json{{"favorites", favourites}}));
  v.rest.on("GET", "/soundboard", {{"guilds", Json::array({{{"id", "g1"}, {"sounds", sounds}}})}});
  await(v.voice().playSoundboardShortcut(c.slot));
  EXPECT_EQ(v.rest.count("POST", "/voice/channels/v1/sound"), c.plays ? 1 : 0);
  if (c.plays) {
    EXPECT_EQ(field(v.rest.lastBody("POST", "/voice/channels/v1/sound"), "sound_id"), "f" + std::to_string(c.slot));
    // The catalogue is asked for with the joined channel as its parameter; the filter picks that
    // request out of all those recorded.
    EXPECT_EQ(v.rest.requests().filter(QStringLiteral("GET /soundboard")).first(),
              QStringLiteral("GET /soundboard?channel_id=v1"));
  }
}

// Slot 3 of three favourites and slot -1 find nothing to play. Slot 9 is refused although f9
// exists among the twelve, so the limit on slots does not depend on the list's length.
INSTANTIATE_TEST_SUITE_P(Slots, SoundsShortcuts,
                         testing::Values(ShortcutCase{"first", 0, 3, true}, ShortcutCase{"last_kept", 2, 3, true},
                                         ShortcutCase{"beyond_the_favourites", 3, 3, false},
                                         ShortcutCase{"the_tenth_never", 9, 12, false},
                                         ShortcutCase{"a_negative_slot", -1, 3, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Sounds, AShortcutOutsideVoiceAndCallsAsksNothing) {
  VoiceScene v;
  // Slot 0 has a favourite here, so what stops the shortcut is that no channel was joined, and it
  // stops before the catalogue is fetched.
  await(v.voice().updateSoundboard(Json{{"favorites", Json::array({"f0"})}}));
  await(v.voice().playSoundboardShortcut(0));
  EXPECT_EQ(v.rest.count("GET", "/soundboard"), 0);
}

}  // namespace
}  // namespace kivora::test
