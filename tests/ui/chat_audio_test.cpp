// The inline sound player on a fake platform player, downloading from a
// loopback server: a second press while loading does nothing, an Ogg voice
// note without a playable copy asks for its WAV form and plays it as WAV,
// the playback stops when its account changes, when the window is hidden
// and when the sound ends; the time and the bars follow their rules.
#include <gtest/gtest.h>

#include <QTest>

#include "data/http_api.h"
#include "data/loopback_server.h"
#include "model/async/value_signal.h"
#include "platform/fake/fake_message_players.h"
#include "state/session/session_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/chat_audio.h"
#include "ui/kit/k_icon.h"

namespace kivora::test {
namespace {

// Times are cut off, not rounded: 9,999 ms is still 0:09. 3,905,000 ms is 65 minutes and 5
// seconds, and the minutes run past 59. The duration comes in seconds, so 2.4 becomes 2,400 ms,
// while a string or a missing value counts as 0.
TEST(ChatAudioRules, TimeIsWholeMinutesAndTwoDigitsOfSeconds) {
  EXPECT_EQ(chatAudioTime(0), QStringLiteral("0:00"));
  EXPECT_EQ(chatAudioTime(9999), QStringLiteral("0:09"));
  EXPECT_EQ(chatAudioTime(65 * 60 * 1000 + 5000), QStringLiteral("65:05")) << "no hours";
  EXPECT_EQ(chatAudioDuration(Json{{"duration", 2.4}}), 2400);
  EXPECT_EQ(chatAudioDuration(Json{{"duration", "2"}}), 0);
  EXPECT_EQ(chatAudioDuration(Json::object()), 0);
}

TEST(ChatAudioRules, BarsSampleTheLevels) {
  QList<double> levels;
  // Each level is different, so an equal value shows exactly which index was picked.
  for (int i = 0; i < 200; ++i) levels << double(i) / 200;
  // There is one bar for every 4 pixels: a width of 100 gives 25 bars, and 200 levels over 25 bars
  // is a step of 8, so bar 24 takes level 192. A width of 400 would give 100 but stops at 48, and
  // a width of 2 still gives one. Without levels, 40 pixels give 10 bars of 0.12.
  const QList<double> narrow = chatAudioBars(levels, 100);
  ASSERT_EQ(narrow.size(), 25);
  EXPECT_DOUBLE_EQ(narrow[1], levels[8]) << "every eighth level";
  EXPECT_DOUBLE_EQ(narrow[24], levels[192]);
  EXPECT_EQ(chatAudioBars(levels, 400).size(), 48);
  EXPECT_EQ(chatAudioBars(levels, 2).size(), 1);
  EXPECT_EQ(chatAudioBars({}, 40), QList<double>(10, 0.12));
  // The text entry is dropped, while the numbers out of range are kept and pulled in to between 0
  // and 1.
  EXPECT_EQ(chatAudioLevels(Json{{"waveform", Json::array({0.5, "x", 3, -1})}}), (QList<double>{0.5, 1, 0}));
}

TEST(ChatAudioRules, AnOggWithoutPlayableCopyAsksForItsWavForm) {
  // The type is recognised in spite of its capitals and the codec parameter. The address already
  // has a question mark, so the new parameter is joined with an ampersand.
  const AudioSource ogg =
      chatAudioSource(Json{{"url", "/api/v1/files/3?x=1"}, {"content_type", "audio/OGG; codecs=opus"}});
  EXPECT_EQ(ogg.address, QStringLiteral("/api/v1/files/3?x=1&playback=wav")) << "parameters kept";
  EXPECT_EQ(ogg.contentType, QStringLiteral("audio/wav"));
  EXPECT_EQ(ogg.limit, kPlaybackDownloadLimit);
  const AudioSource copy = chatAudioSource(Json{
      {"url", "/u"}, {"playback_url", "/p"}, {"content_type", "audio/ogg"}, {"playback_content_type", "audio/mpeg"}});
  EXPECT_EQ(copy.address, QStringLiteral("/p"));
  EXPECT_EQ(copy.contentType, QStringLiteral("audio/mpeg"));
  const AudioSource wav = chatAudioSource(Json{{"url", "/w"}, {"content_type", "audio/wav"}});
  EXPECT_EQ(wav.address, QStringLiteral("/w"));
  EXPECT_EQ(wav.limit, kOriginalAudioLimit);
  EXPECT_TRUE(chatAudioSource(Json{{"content_type", "audio/ogg"}}).address.isEmpty()) << "nothing to play";
}

// Wires a real player widget to fakes on both sides: a loopback server for the download and a fake
// platform player for the sound. A test changes the account, token, visibility or deafness here
// and then looks at what the player did.
class ChatAudioPlayer : public testing::Test {
 protected:
  ChatAudioPlayer() : screen(WidgetFixture::Options{}) {
    held = false;
    // The target is noted before the check of held, so a request counts even when its answer is
    // kept back. A kept exchange stays open until the test answers it.
    server.onRequest([this](const LoopbackRequest& r, std::shared_ptr<LoopbackExchange> ex) {
      targets << QString::fromUtf8(r.target);
      if (held) {
        waiting.push_back(ex);
        return;
      }
      ex->respond(200, QByteArray("RIFF-fake-sound"), "audio/wav");
    });
    api = std::make_unique<HttpApi>(server.apiBase());
    api->setAccessToken(QStringLiteral("token-a"));
  }
  ChatAudio* make(Json item) {
    ChatAudioOwner owner;
    SessionArea* session = &screen.root.state->session();
    // The owner is a set of functions, not of values, so the player can compare the present
    // account and token with those it started under. Nobody signed in reads as an empty id.
    owner.userId = [session] { return session->user() ? session->user()->id() : QString(); };
    HttpApi* a = api.get();
    owner.accessToken = [a] { return a->accessToken(); };
    owner.selfDeaf = [this] { return deaf; };
    owner.notifier = screen.root.state.get();
    owner.windowVisible = &visible;
    ImageSources sources;
    sources.apiBase = QUrl(server.apiBase());
    auto* audio = new ChatAudio(
        std::move(item), &players, api.get(), sources, owner, [](const QString& k) { return k; }, screen.window.get());
    audio->setGeometry(0, 0, 340, 48);
    screen.show(audio);
    return audio;
  }
  // Waits about 2 seconds at most, 400 rounds of 5 ms, and returns without a word when the time
  // runs out. A test has to check the condition itself afterwards.
  void waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) QTest::qWait(5);
  }

  WidgetFixture screen;
  LoopbackServer server;
  std::unique_ptr<HttpApi> api;
  FakeMessagePlayers players;
  ValueSignal<bool> visible{true};
  bool deaf = false;
  bool held = false;
  QStringList targets;
  std::vector<std::shared_ptr<LoopbackExchange>> waiting;
};

// It has no playback_url, so it takes the path that asks for the WAV form. The duration of 2
// seconds is what the time falls back to as 0:02 after the end.
const Json kVoiceNote = {{"id", "v1"}, {"url", "/api/v1/files/3"}, {"content_type", "audio/ogg"}, {"duration", 2}};

TEST_F(ChatAudioPlayer, ASecondPressWhileLoadingDoesNothing) {
  held = true;
  ChatAudio* audio = make(kVoiceNote);
  audio->toggle();
  EXPECT_TRUE(audio->loading());
  EXPECT_FALSE(audio->button()->isEnabled());
  waitUntil([this] { return !waiting.empty(); });
  // The button is disabled by now, so toggle is called directly: the guard has to be in toggle
  // too. The 50 ms after it give a wrong second request time to arrive.
  audio->toggle();
  QTest::qWait(50);
  EXPECT_EQ(targets.size(), 1) << "one download";
  waiting.front()->respond(200, QByteArray("RIFF"), "audio/wav");
  waitUntil([audio] { return audio->playing(); });
  EXPECT_TRUE(audio->playing());
  EXPECT_FALSE(audio->loading());
  ASSERT_EQ(players.audio.size(), 1u);
  EXPECT_EQ(players.audio[0]->plays.size(), 1u);
}

TEST_F(ChatAudioPlayer, AnOggVoiceNotePlaysItsWavForm) {
  ChatAudio* audio = make(kVoiceNote);
  audio->toggle();
  waitUntil([audio] { return audio->playing(); });
  ASSERT_EQ(targets.size(), 1);
  EXPECT_EQ(targets[0], QStringLiteral("/api/v1/files/3?playback=wav"));
  ASSERT_EQ(players.audio.size(), 1u);
  EXPECT_EQ(players.audio[0]->plays[0].contentType, QStringLiteral("audio/wav"));
  EXPECT_EQ(players.audio[0]->plays[0].bytes, QByteArray("RIFF-fake-sound"));
  // While playing, the time shows the position: 0:00 before the first report, then 0:01 for 1,500
  // ms. After the end, the position is 0 and the time shows the whole length again.
  EXPECT_EQ(audio->timeText(), QStringLiteral("0:00"));
  players.audio[0]->report(1500, 2000);
  EXPECT_EQ(audio->position(), 1500);
  EXPECT_EQ(audio->timeText(), QStringLiteral("0:01"));
  players.audio[0]->finish();
  EXPECT_FALSE(audio->playing()) << "the end stops it";
  EXPECT_EQ(audio->position(), 0);
  EXPECT_EQ(audio->timeText(), QStringLiteral("0:02"));
}

TEST_F(ChatAudioPlayer, AChangeOfAccountOrTokenStopsThePlayback) {
  ChatAudio* audio = make(kVoiceNote);
  audio->toggle();
  waitUntil([audio] { return audio->playing(); });
  ASSERT_TRUE(audio->playing());
  // The user stays the same and only the token changes. The player learns of it through the
  // state's notification on the next line.
  api->setAccessToken(QStringLiteral("token-b"));
  screen.root.state->notifyListeners();
  QTest::qWait(10);
  EXPECT_FALSE(audio->playing());
  ASSERT_EQ(players.audio.size(), 1u);
  EXPECT_GE(players.audio[0]->stops, 1);
}

TEST_F(ChatAudioPlayer, ALateDownloadForAnotherAccountPlaysNothing) {
  held = true;
  ChatAudio* audio = make(kVoiceNote);
  audio->toggle();
  waitUntil([this] { return !waiting.empty(); });
  // The account changes while the download is still open, and only then does a good answer come
  // in. Nothing is expected to happen, so there is nothing to wait for but a fixed 80 ms.
  screen.root.signInLocally(QStringLiteral("2"));
  screen.root.state->notifyListeners();
  waiting.front()->respond(200, QByteArray("RIFF"), "audio/wav");
  QTest::qWait(80);
  EXPECT_FALSE(audio->playing());
  // Whether a platform player was created at all is left open; what counts is that no sound was
  // handed to it.
  EXPECT_TRUE(players.audio.empty() || players.audio[0]->plays.empty()) << "nothing reaches the player";
}

TEST_F(ChatAudioPlayer, HidingTheWindowStopsItAFocusChangeDoesNot) {
  ChatAudio* audio = make(kVoiceNote);
  audio->toggle();
  waitUntil([audio] { return audio->playing(); });
  ASSERT_TRUE(audio->playing());
  screen.root.state->notifyListeners();
  EXPECT_TRUE(audio->playing()) << "an unrelated change keeps it";
  // The visibility is a signal of its own, and no wait follows, so the playback has to stop within
  // this call.
  visible.set(false);
  EXPECT_FALSE(audio->playing());
}

TEST_F(ChatAudioPlayer, DeafeningStopsIt) {
  ChatAudio* audio = make(kVoiceNote);
  audio->toggle();
  waitUntil([audio] { return audio->playing(); });
  // Setting the flag tells nobody. The player reads it through selfDeaf when the state notifies
  // its listeners.
  deaf = true;
  screen.root.state->notifyListeners();
  EXPECT_FALSE(audio->playing());
}

TEST_F(ChatAudioPlayer, WithoutAPlayerThePressFailsVisibly) {
  // Set before the press, so the fake has no player to give. The failure must be signalled, and
  // must leave the widget neither loading nor playing.
  players.unavailable = true;
  ChatAudio* audio = make(kVoiceNote);
  bool failed = false;
  QObject::connect(audio, &ChatAudio::failed, [&failed] { failed = true; });
  audio->toggle();
  waitUntil([&failed] { return failed; });
  EXPECT_TRUE(failed);
  EXPECT_FALSE(audio->loading());
  EXPECT_FALSE(audio->playing());
}

}  // namespace
}  // namespace kivora::test
