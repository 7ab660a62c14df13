// The event sounds and the ringtone: who may play, at what volume, how many
// players live at once, and a stop that wins over a start still loading.
#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QtEndian>

#include "engine/messenger_link.h"
#include "platform/fake/fake_alert_audio.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "support/await.h"

namespace kivora {
namespace {

using Player = FakeAlertAudio::Player;

// One alerts service over a fake audio backend and a fake clock. Members are destroyed in reverse
// order, so alerts goes first, while the link and the clock it was given still exist; keep it
// declared last.
struct SoundScene {
  MessengerLink link;
  FakeClock clock{1'750'000'000'000};
  // Borrowed, not owned: the constructor moves the owning pointer into the parts handed to alerts,
  // so this must not be deleted here.
  FakeAlertAudio* audio = nullptr;
  std::unique_ptr<DesktopChannelAlerts> alerts;
  SoundScene() {
    DesktopAlertsParts parts;
    auto a = std::make_unique<FakeAlertAudio>();
    // Taken before the move below, after which a is null.
    audio = a.get();
    parts.audio = std::move(a);
    parts.clock = &clock;
    alerts = std::make_unique<DesktopChannelAlerts>(
        MethodChannel(&link.application(), QStringLiteral("com.kivora.app/desktop")), std::move(parts));
  }
  // The sources played so far, in order.
  QStringList played() const {
    // Lists only players that still exist and are marked as playing, each cut down to the part of
    // its source after the last slash, so a path ending in /message.wav gives message.wav. The
    // entries are QPointers that turn null when their player is deleted, hence the check on p.
    QStringList out;
    for (const QPointer<Player>& p : audio->players)
      if (p && p->playing) out << p->source.section(QLatin1Char('/'), -1);
    return out;
  }
  // Deletions through the event loop happen late, so a test that expects a release calls settle()
  // before reading this.
  int alive() const { return audio->counters->alive; }
  // Runs the deferred deletions of released players.
  void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

// One combination of switches and whether the sound must be heard. The rows fill it by position
// and many neighbours are bools, so a field added in the middle would shift the later values
// without a compile error.
struct SoundRow {
  const char* name;
  const char* sound;
  // Gets a sound past do not disturb, but not past a volume of zero or deafening, as the Forced
  // rows show.
  bool force;
  double volume;
  bool deafened;
  bool doNotDisturb;
  // When false, the rows expect mute and unmute to be silent while deafen still plays.
  bool microphoneSounds;
  bool switchedOff;
  bool plays;
};

class AlertSoundsTable : public testing::TestWithParam<SoundRow> {};

// Sets every switch before the one call to sound(), then checks either the single player it opened
// or that none was opened.
TEST_P(AlertSoundsTable, PlaysOnlyWhenEverySwitchAllows) {
  const SoundRow& row = GetParam();
  SoundScene scene;
  scene.alerts->volume = row.volume;
  scene.alerts->deafened = row.deafened;
  scene.alerts->doNotDisturb = row.doNotDisturb;
  scene.alerts->microphoneSounds = row.microphoneSounds;
  // Switches off the very sound the row asks for.
  if (row.switchedOff) scene.alerts->soundsOff << QString::fromLatin1(row.sound);
  scene.alerts->sound(QString::fromLatin1(row.sound), row.force);
  if (row.plays) {
    // Must be an ASSERT: the checks below index players[0], which exists only if something was
    // opened.
    ASSERT_EQ(scene.played(), QStringList{QString::fromLatin1(row.sound) + QStringLiteral(".wav")});
    // A volume outside 0 to 1 is brought into range: 1.7 must reach the player as 1.0, while 0.5
    // stays 0.5.
    EXPECT_DOUBLE_EQ(scene.audio->players[0]->volume, std::clamp(row.volume, 0.0, 1.0));
    EXPECT_FALSE(scene.audio->players[0]->looping);
  } else {
    // A refused sound must not open a player at all; one that was merely muted would fail here.
    EXPECT_TRUE(scene.audio->players.empty());
  }
}

// The field order is name, sound, force, volume, deafened, doNotDisturb, microphoneSounds,
// switchedOff, plays. The names become test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Switches, AlertSoundsTable,
    testing::Values(SoundRow{"Plain", "message", false, 0.5, false, false, true, false, true},
                    SoundRow{"LoudVolumeClamped", "join", false, 1.7, false, false, true, false, true},
                    SoundRow{"VolumeZero", "message", false, 0.0, false, false, true, false, false},
                    SoundRow{"VolumeZeroForced", "mention", true, 0.0, false, false, true, false, false},
                    SoundRow{"Deafened", "message", false, 0.5, true, false, true, false, false},
                    SoundRow{"DeafenedForced", "mention", true, 0.5, true, false, true, false, false},
                    SoundRow{"DoNotDisturb", "message", false, 0.5, false, true, true, false, false},
                    SoundRow{"DoNotDisturbForced", "mention", true, 0.5, false, true, true, false, true},
                    SoundRow{"MuteWithoutMicrophoneSounds", "mute", false, 0.5, false, false, false, false, false},
                    SoundRow{"UnmuteWithoutMicrophoneSounds", "unmute", false, 0.5, false, false, false, false, false},
                    SoundRow{"DeafenWithoutMicrophoneSounds", "deafen", false, 0.5, false, false, false, false, true},
                    SoundRow{"NotOneOfTheTen", "trumpet", false, 0.5, false, false, true, false, false},
                    SoundRow{"SwitchedOff", "leave", false, 0.5, false, false, true, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AlertSounds, QuietHoursSilenceUnforcedSounds) {
  SoundScene scene;
  // Start and end are equal, and the test expects silence, so such a window has to count as quiet
  // rather than as empty.
  scene.alerts->policy.quietHours = Json{{"enabled", true}, {"tz", "UTC"}, {"start", "00:00"}, {"end", "00:00"}};
  scene.alerts->sound(QStringLiteral("message"));
  EXPECT_TRUE(scene.audio->players.empty());
  scene.alerts->sound(QStringLiteral("mention"), true);
  EXPECT_EQ(scene.played().size(), 1);
}

TEST(AlertSounds, ABurstOpensOnePlayerAndAFinishedSoundIsReleased) {
  SoundScene scene;
  // Repeats of a sound that is still playing are dropped, not queued or layered, so 500 requests
  // leave one player.
  for (int i = 0; i < 500; ++i) scene.alerts->sound(QStringLiteral("message"));
  EXPECT_EQ(scene.audio->players.size(), 1u);
  EXPECT_EQ(scene.alerts->playingSounds(), 1);
  // Another sound plays beside it.
  scene.alerts->sound(QStringLiteral("join"));
  EXPECT_EQ(scene.alerts->playingSounds(), 2);
  // The player at index 0 is the message, as it was opened first; join keeps playing.
  scene.audio->players[0]->finish();
  scene.settle();
  EXPECT_EQ(scene.alerts->playingSounds(), 1);
  EXPECT_EQ(scene.alive(), 1);
  scene.alerts->sound(QStringLiteral("message"));
  // The list keeps the entries of released players, so it counts every player ever opened:
  // message, join and the second message make 3. The new one shows that a finished sound no longer
  // blocks its own repeat.
  EXPECT_EQ(scene.audio->players.size(), 3u);
}

TEST(AlertSounds, SilenceReleasesEverySoundStillPlaying) {
  SoundScene scene;
  scene.alerts->sound(QStringLiteral("message"));
  scene.alerts->sound(QStringLiteral("join"));
  scene.alerts->silence();
  scene.settle();
  EXPECT_EQ(scene.alerts->playingSounds(), 0);
  EXPECT_EQ(scene.alive(), 0);
}

TEST(AlertSounds, ASoundThatFailsToLoadIsReleased) {
  SoundScene scene;
  // Set before sound(), because the player has to meet the failure while it loads.
  scene.audio->counters->failLoads = true;
  scene.alerts->sound(QStringLiteral("message"));
  scene.settle();
  EXPECT_EQ(scene.alerts->playingSounds(), 0);
  EXPECT_EQ(scene.alive(), 0);
}

TEST(AlertSounds, TheRingtoneLoopsAtFullVolumeWhateverVolumeAndDeafenSay) {
  SoundScene scene;
  scene.alerts->volume = 0;
  scene.alerts->deafened = true;
  scene.alerts->startRinging();
  // A second start while ringing must change nothing, so there is still one player below.
  scene.alerts->startRinging();
  ASSERT_EQ(scene.audio->players.size(), 1u);
  // A plain pointer, good only until stopRinging() and settle() have deleted the player.
  Player* ring = scene.audio->players[0];
  EXPECT_TRUE(ring->playing);
  EXPECT_TRUE(ring->looping);
  EXPECT_DOUBLE_EQ(ring->volume, 1.0);
  EXPECT_EQ(ring->source, alertSoundSource(QStringLiteral("call")));
  scene.alerts->stopRinging();
  scene.settle();
  EXPECT_EQ(scene.alive(), 0);
  EXPECT_FALSE(scene.alerts->ringing());
}

TEST(AlertSounds, NoRingtoneInDoNotDisturbOrWithTheCallSoundOff) {
  SoundScene scene;
  scene.alerts->doNotDisturb = true;
  scene.alerts->startRinging();
  // Lifted again so that the second start can be refused only by the switched-off call sound.
  scene.alerts->doNotDisturb = false;
  scene.alerts->soundsOff << QStringLiteral("call");
  scene.alerts->startRinging();
  EXPECT_TRUE(scene.audio->players.empty());
  EXPECT_FALSE(scene.alerts->ringing());
}

TEST(AlertSounds, AStopWinsOverAStartStillLoading) {
  SoundScene scene;
  // Loads now stay pending until releaseLoad(), which lets the test place a stop between a start
  // and its load.
  scene.audio->counters->holdLoads = true;
  scene.alerts->startRinging();
  ASSERT_EQ(scene.audio->players.size(), 1u);
  // Guarded, because the stop may delete this player before its load is released.
  QPointer<Player> first = scene.audio->players[0];
  scene.alerts->stopRinging();
  // A new ring starts before the first one's sound loaded.
  scene.alerts->startRinging();
  ASSERT_EQ(scene.audio->players.size(), 2u);
  if (first) first->releaseLoad();
  scene.audio->players[1]->releaseLoad();
  // Both loads have been let through, yet only one play is counted: the stopped ring must not
  // start when its sound arrives late.
  EXPECT_EQ(scene.audio->counters->plays, 1);
  EXPECT_TRUE(scene.audio->players[1]->playing);
  scene.alerts->stopRinging();
  scene.settle();
  EXPECT_EQ(scene.alive(), 0);
}

// The ten sounds are made by the build and compiled in; the ring is one
// period of its pattern that starts and ends in silence, so its loop seam
// never clicks.
class AlertSoundAsset : public testing::TestWithParam<QString> {};

// Returns the sample bytes of a built-in sound, or an empty array if it can't be opened or has no
// RIFF/WAVE header. The rate is written only once the header has passed, so callers set it
// beforehand.
QByteArray pcmOf(const QString& name, int* rate) {
  // Cutting three characters turns a qrc:/ URL into the :/ path that QFile opens.
  QFile file(alertSoundSource(name).mid(3));
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  const QByteArray wav = file.readAll();
  // 44 bytes is the plain WAV header: the rate is at offset 24, the bits per sample at 34, and the
  // samples follow at 44.
  if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return QByteArray();
  *rate = qFromLittleEndian<quint32>(wav.constData() + 24);
  EXPECT_EQ(qFromLittleEndian<quint16>(wav.constData() + 34), 16);
  return wav.mid(44);
}

TEST_P(AlertSoundAsset, IsAShortSixteenBitSoundThatStartsAndEndsInSilence) {
  int rate = 0;
  const QByteArray pcm = pcmOf(GetParam(), &rate);
  // Stops here on a missing sound, before the first and last samples are read.
  ASSERT_FALSE(pcm.isEmpty()) << "no sound " << GetParam().toStdString();
  EXPECT_EQ(rate, 48000);
  const auto* samples = reinterpret_cast<const qint16*>(pcm.constData());
  const qsizetype count = pcm.size() / 2;
  // At 48000 samples a second, 96000 samples are two seconds.
  EXPECT_LE(count, 48000 * 2);
  int peak = 0;
  // Widened to int before abs, since the magnitude of -32768 doesn't fit in 16 bits.
  for (qsizetype i = 0; i < count; ++i) peak = std::max(peak, std::abs(int(samples[i])));
  EXPECT_GT(peak, 3000);
  EXPECT_LE(std::abs(int(samples[0])), 64);
  EXPECT_LE(std::abs(int(samples[count - 1])), 64);
  // Nowhere a jump that is a click rather than a tone.
  int jump = 0;
  // The difference is taken in int as well: a step from -20000 to 20000 is 40000, more than a
  // qint16 holds.
  for (qsizetype i = 1; i < count; ++i) jump = std::max(jump, std::abs(int(samples[i]) - int(samples[i - 1])));
  // Looped, the last sample runs into the first.
  jump = std::max(jump, std::abs(int(samples[0]) - int(samples[count - 1])));
  EXPECT_LT(jump, 8000);
}

// Built from the service's own list, so a name added there is tested without a change here.
INSTANTIATE_TEST_SUITE_P(Ten, AlertSoundAsset, testing::ValuesIn(DesktopAlerts::soundNames().toVector()),
                         [](const auto& info) { return info.param.toStdString(); });

}  // namespace
}  // namespace kivora
