// The soundboard's clip player on a real sound server (a PulseAudio daemon
// of the test's own with a null sink): clips come from a loopback service,
// play into the media module's playback mix and are heard on the null
// sink's monitor. A library sound in the conversation goes through it at
// the application's volume; one clip plays at a time in the program; a
// deafened user is told why nothing plays; the clip cache keeps 16.
#include <gtest/gtest.h>

#include <QTest>
#include <QtEndian>
#include <cmath>
#include <numbers>

#include "model/async/detach.h"
#include "platform/media_module.h"
#include "services/media/soundboard_clip_player.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "support/pcm_tone.h"
#include "ui/chat/chat_audio.h"
#include "ui/kit/k_toast.h"

namespace kivora::test {
namespace {

MediaEngines* engines() { return openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE)); }

// A mono 48 kHz WAV of a 440 Hz tone at `amplitude` for `ms`.
QByteArray toneWav(int ms, double amplitude) {
  const int rate = 48000;
  const int samples = rate * ms / 1000;
  QByteArray data(samples * 2, Qt::Uninitialized);
  for (int i = 0; i < samples; ++i) {
    const auto v = qint16(std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * 440.0 * i / rate)));
    qToLittleEndian<qint16>(v, data.data() + 2 * i);
  }
  QByteArray wav;
  auto u32 = [&wav](quint32 v) {
    char b[4];
    qToLittleEndian<quint32>(v, b);
    wav.append(b, 4);
  };
  auto u16 = [&wav](quint16 v) {
    char b[2];
    qToLittleEndian<quint16>(v, b);
    wav.append(b, 2);
  };
  wav.append("RIFF");
  u32(quint32(36 + data.size()));
  wav.append("WAVEfmt ");
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  wav.append("data");
  u32(quint32(data.size()));
  wav.append(data);
  return wav;
}

SoundboardClipPlayer::Output moduleOutput() {
  return [](ClipPlaybackSpec spec) -> std::unique_ptr<ClipPlayback> {
    MediaEngines* e = engines();
    if (!e) throw std::runtime_error("no media module");
    return e->createClipPlayback(std::move(spec));
  };
}

// What the null sink plays, from its monitor.
class Listener {
 public:
  Listener() {
    PcmCaptureSpec spec;
    spec.sampleRate = 48000;
    spec.device = QStringLiteral("nullsink.monitor");
    capture_ = engines()->createPcmCapture(spec);
    PcmCaptureEvents events;
    events.chunk = [this](QByteArray pcm) { heard_ += pcm; };
    capture_->setEvents(std::move(events));
    capture_->start();
  }
  void clear() { heard_.clear(); }
  qsizetype heardBytes() const { return heard_.size(); }
  // The loudest stretch of 100 ms heard since the last clear, as an RMS.
  double loudest() const {
    double best = 0;
    const qsizetype window = 4800 * 2;
    for (qsizetype at = 0; at + window <= heard_.size(); at += window) best = std::max(best, rms(heard_.mid(at, window)));
    return best;
  }

 private:
  std::unique_ptr<PcmCapture> capture_;
  QByteArray heard_;
};

class SoundboardPlayerOnPulse : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(engines(), nullptr) << "the media module opens";
    SoundboardClipCache::shared().clear();
  }
  SoundboardPolicy policy(double volume = 1.0) {
    SoundboardPolicy p;
    p.mayPlay = [this] { return allowed; };
    p.volume = [volume] { return volume; };
    return p;
  }
  QString clip(const char* name, int ms, double amplitude = 0.5) {
    const QString path = QStringLiteral("/files/%1.wav").arg(QLatin1String(name));
    rest.onBytes("GET", path, toneWav(ms, amplitude));
    return rest.apiBase() + path;
  }

  bool allowed = true;
  FakeRest rest;
  WidgetFixture h{[this] {
    WidgetFixture::Options o;
    o.state.apiBase = rest.apiBase();
    return o;
  }()};
};

TEST_F(SoundboardPlayerOnPulse, ALibrarySoundPlaysOnceThroughTheSoundboardAtTheAppVolume) {
  const QString url = clip("bell", 1500, 0.5);
  double appVolume = 0.5;
  std::vector<SoundboardClipPlayer*> made;
  ChatAudioOwner owner;
  owner.userId = [] { return QStringLiteral("1"); };
  owner.accessToken = [] { return std::optional<QString>(QStringLiteral("t")); };
  owner.selfDeaf = [] { return false; };
  owner.appVolume = [&appVolume] { return appVolume; };
  owner.soundboardPlayers = [this, &made](SoundboardPolicy p) -> std::unique_ptr<SoundboardPlayer> {
    auto player = std::make_unique<SoundboardClipPlayer>(std::move(p), &h.root.state->api(), moduleOutput());
    made.push_back(player.get());
    return player;
  };
  const Json item = {{"id", "s1"},
                     {"url", url.toStdString()},
                     {"content_type", "audio/ogg"},
                     {"duration_ms", 1500},
                     {"library_sound", true}};
  const ImageSources sources{QUrl(rest.apiBase()), {}, {}};
  auto* audio = new ChatAudio(item, nullptr, &h.root.state->api(), sources, owner, {}, h.window.get());
  h.show(audio);
  EXPECT_EQ(audio->duration(), 1500) << "a library sound's length is its duration_ms";
  audio->toggle();
  ASSERT_TRUE(waitUntil([&] { return audio->playing(); }, 5000));
  ASSERT_EQ(made.size(), 1u) << "one clip player of the soundboard's kind";
  EXPECT_TRUE(made[0]->playing()) << "the clip holds the slot";
  EXPECT_DOUBLE_EQ(made[0]->volume(), 0.5) << "at the application's volume";
  EXPECT_EQ(rest.count("GET", QStringLiteral("/files/bell.wav")), 1)
      << "the clip itself: no WAV form is asked for a library sound";
  // The ticker follows the clip on the view's clock and ends it at its length.
  h.root.clock.advance(1000);
  h.settle();
  EXPECT_TRUE(audio->playing());
  EXPECT_GE(audio->position(), 900);
  h.root.clock.advance(600);
  h.settle();
  EXPECT_FALSE(audio->playing());
  EXPECT_FALSE(made[0]->playing()) << "played once: the stop ends the clip";
}

// What the null sink plays while a clip runs. The test's sound server has
// just started: its idle sink runs up to two seconds ahead and reads the new
// stream only then, so a clip that dropped what the mix could not take at
// once, or closed the stream at its end, was never heard.
TEST_F(SoundboardPlayerOnPulse, TheClipIsHeardOnTheSinkAtItsVolume) {
  Listener listener;
  const QString url = clip("tone", 1500, 0.5);
  SoundboardClipPlayer player(policy(0.5), &h.root.state->api(), moduleOutput());
  await(player.play(Json{{"url", url.toStdString()}}), 5000);
  ASSERT_TRUE(waitUntil([&] { return listener.loudest() > 0.05; }, 5000))
      << "heard " << listener.heardBytes() << " bytes, loudest " << listener.loudest();
  QTest::qWait(600);
  // A 0.5 sine has an RMS of 0.354; at half the volume 0.177.
  EXPECT_NEAR(listener.loudest(), 0.5 / std::sqrt(2.0) * 0.5, 0.05);
}

TEST_F(SoundboardPlayerOnPulse, ASecondStartAnywhereTakesTheOneSlot) {
  const QString longClip = clip("long", 3000);
  const QString other = clip("other", 3000);
  SoundboardClipPlayer library(policy(), &h.root.state->api(), moduleOutput());
  SoundboardClipPlayer voice(policy(), &h.root.state->api(), moduleOutput());
  await(library.play(Json{{"url", longClip.toStdString()}}), 5000);
  ASSERT_TRUE(library.playing());
  await(voice.play(Json{{"url", other.toStdString()}}), 5000);
  EXPECT_TRUE(voice.playing());
  EXPECT_FALSE(library.playing()) << "the first clip stopped for the second";
  await(voice.play(Json{{"url", longClip.toStdString()}}), 5000);
  EXPECT_EQ(voice.playingUrl(), longClip) << "in one player too, the new clip replaces the old";
  allowed = false;
  voice.syncPolicy();
  EXPECT_FALSE(voice.playing()) << "a clip that may no longer play stops";
  await(voice.play(Json{{"url", other.toStdString()}}), 5000);
  EXPECT_FALSE(voice.playing()) << "nor does one start";
}

TEST_F(SoundboardPlayerOnPulse, ADeafenedUserIsToldWhyTheSoundDoesNotPlay) {
  const QString url = clip("quiet", 500);
  int players = 0;
  ChatAudioOwner owner;
  owner.userId = [] { return QStringLiteral("1"); };
  owner.accessToken = [] { return std::optional<QString>(QStringLiteral("t")); };
  owner.selfDeaf = [] { return true; };
  owner.soundboardPlayers = [this, &players](SoundboardPolicy p) -> std::unique_ptr<SoundboardPlayer> {
    ++players;
    return std::make_unique<SoundboardClipPlayer>(std::move(p), &h.root.state->api(), moduleOutput());
  };
  const Json item = {{"id", "s2"}, {"url", url.toStdString()}, {"duration_ms", 500}, {"library_sound", true}};
  auto* audio = new ChatAudio(item, nullptr, &h.root.state->api(), ImageSources{QUrl(rest.apiBase()), {}, {}}, owner,
                              [](const QString& key) { return QStringLiteral("[") + key + QLatin1Char(']'); },
                              h.window.get());
  h.show(audio);
  audio->toggle();
  h.settle();
  EXPECT_FALSE(audio->playing());
  EXPECT_FALSE(audio->loading());
  QStringList texts;
  for (const auto& t : KToasts::of(h.window.get())->toasts()) texts << t->text;
  EXPECT_EQ(texts, QStringList{QStringLiteral("[soundDeafened]")});
  EXPECT_EQ(players, 0);
  EXPECT_EQ(rest.total(), 0) << "nothing is downloaded";
}

TEST_F(SoundboardPlayerOnPulse, TheClipCacheKeepsTheSixteenPlayedLast) {
  SoundboardClipPlayer player(policy(), &h.root.state->api(), moduleOutput());
  QStringList urls;
  for (int i = 0; i < 17; ++i) {
    const QByteArray name = "c" + QByteArray::number(i);
    urls << clip(name.constData(), 40);
    await(player.play(Json{{"url", urls.last().toStdString()}}), 5000);
  }
  SoundboardClipCache& cache = SoundboardClipCache::shared();
  EXPECT_EQ(cache.size(), kSoundboardCachedClips);
  EXPECT_FALSE(cache.holds(urls[0]));
  EXPECT_TRUE(cache.holds(urls[1]));
  await(player.play(Json{{"url", urls[1].toStdString()}}), 5000);
  EXPECT_EQ(rest.count("GET", QStringLiteral("/files/c1.wav")), 1) << "a kept clip is not fetched again";
  await(player.play(Json{{"url", urls[0].toStdString()}}), 5000);
  EXPECT_EQ(rest.count("GET", QStringLiteral("/files/c0.wav")), 2) << "the oldest was let go";
  player.stop();
}

TEST_F(SoundboardPlayerOnPulse, AClipOverOneMebibyteIsRefused) {
  const QString path = QStringLiteral("/files/big.wav");
  rest.onBytes("GET", path, QByteArray(int(kSoundboardClipLimit) + 1, 'x'));
  SoundboardClipPlayer player(policy(), &h.root.state->api(), moduleOutput());
  EXPECT_THROW(await(player.play(Json{{"url", (rest.apiBase() + path).toStdString()}}), 5000), std::exception);
  EXPECT_FALSE(player.playing());
  EXPECT_FALSE(SoundboardClipCache::shared().holds(rest.apiBase() + path));
}

}  // namespace
}  // namespace kivora::test
