// The tray as the runner receives it from the state: configured at the end
// of start-up and kept in step with the call, the microphone, the status and
// the language by every notification, sending only what changed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <stdexcept>

#include "engine/encodable_json.h"
#include "engine/messenger_link.h"
#include "platform/fake/fake_toast_service.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "state/desktop/desktop_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

const QString kChannel = QStringLiteral("com.kivora.app/desktop");

class MutedCallEngine final : public P2PCall {
 public:
  QString id() const override { return {}; }
  bool microphoneMuted() const override { return muted; }
  QCoro::Task<void> close() override { co_return; }
  QCoro::Task<void> reconnect() override { co_return; }
  void dispose() override {}
  bool muted = false;
};

QCoro::Task<EncodableValue> answer(bool refused) {
  if (refused) throw std::runtime_error("tray refused");
  co_return EncodableValue(true);
}

// A state wired to a runner that records what reaches it.
struct TrayScene {
  explicit TrayScene(QString locale = QStringLiteral("en-US"))
      : fixture({.signedIn = false, .locale = std::move(locale), .services = [this](KivoraServices& services) {
                   const MethodChannel app(&link.application(), kChannel);
                   services.desktopChannel = app;
                   DesktopAlertsParts parts;
                   parts.toasts = std::make_unique<FakeToastService>();
                   services.alerts = std::make_unique<DesktopChannelAlerts>(app, std::move(parts));
                   auto engine = std::make_unique<MutedCallEngine>();
                   callEngine = engine.get();
                   services.callEngine = std::move(engine);
                 }}) {
    runner.setMethodCallHandler([this](MethodCall call) {
      bool refused = false;
      if (call.method == QLatin1String("configureTray")) {
        trays.push_back(toJson(call.arguments));
        // The runner refuses the next so many tray states.
        if (refuseTrays > 0) {
          --refuseTrays;
          refused = true;
        }
      }
      if (call.method == QLatin1String("setBadge")) badges.push_back(toJson(call.arguments));
      others.push_back(call.method);
      return answer(refused);
    });
  }

  KivoraState& state() { return *fixture.state; }
  // Waits for the tray state number `n` (from 1).
  Json tray(size_t n) {
    // The sync sends on the state clock's next turn.
    EXPECT_TRUE(waitUntil(
        [&] {
          fixture.clock.flush();
          return trays.size() >= n;
        },
        2000))
        << "tray state " << n << " never came";
    return trays.size() >= n ? trays[n - 1] : Json();
  }
  void start() {
    fixture.initialize();
    tray(2);
  }

  MessengerLink link;
  MethodChannel runner{&link.runner(), kChannel};
  MutedCallEngine* callEngine = nullptr;
  StateFixture fixture;
  std::vector<Json> trays;
  std::vector<Json> badges;
  int refuseTrays = 0;
  QStringList others;
};

Json labels(std::initializer_list<const char*> texts) {
  Json out = Json::array();
  for (const char* t : texts) out.push_back(t);
  return out;
}

TEST(DesktopTray, StartUpConfiguresTheTrayThenSendsItsState) {
  TrayScene scene;
  scene.state().notifyListeners();
  scene.fixture.initialize();
  // The menu texts first (the alerts' start), then the state's own tray
  // state when start-up is over; the notifications before it sent nothing.
  EXPECT_EQ(scene.tray(1),
            (Json{{"inCall", false},
                  {"description", "Kivora by Pellam"},
                  {"labels", labels({"Open Kivora", "Status", "Mute", "Deafen", "Leave call", "Quit Kivora"})}}));
  EXPECT_EQ(scene.tray(2), (Json{{"inCall", false},
                                 {"description", "Kivora"},
                                 {"labels", labels({"Open Kivora", "Status \u00B7 Online", "Mute", "Deafen",
                                                    "Leave call", "Quit Kivora"})}}));
  EXPECT_EQ(scene.trays.size(), 2u);
}

TEST(DesktopTray, NotificationsThatChangeNothingSendNothing) {
  TrayScene scene;
  scene.start();
  scene.state().notifyListeners();
  scene.state().changed();
  scene.state().notifyListeners();
  await(scene.state().voice().toggleMute());
  // The next state to arrive is the muted one: nothing went in between.
  EXPECT_EQ(scene.tray(3)["labels"][2], "Unmute");
  EXPECT_EQ(scene.trays.size(), 3u);
}

TEST(DesktopTray, AJoinedVoiceChannelIsTheTraysCallAndLeavingEndsIt) {
  TrayScene scene;
  scene.start();
  scene.fixture.signIn();
  scene.state().voice().enterVoiceChannel(Channel(Json{{"id", "v1"}, {"type", "voice"}, {"name", "Lounge"}}));
  const Json joined = scene.tray(3);
  EXPECT_EQ(joined["inCall"], true);
  EXPECT_EQ(joined["description"], "Voice connected \u00B7 Lounge");
  await(scene.state().voice().leaveVoice(false));
  const Json left = scene.tray(4);
  EXPECT_EQ(left["inCall"], false);
  EXPECT_EQ(left["description"], "Kivora");
}

TEST(DesktopTray, InADirectCallTheMuteTextFollowsTheCallsMicrophone) {
  TrayScene scene;
  scene.start();
  scene.fixture.signIn();
  scene.callEngine->muted = true;
  ASSERT_TRUE(scene.state().voice().makeCallCurrent(Json{{"id", "k1"}}));
  const Json inCall = scene.tray(3);
  EXPECT_EQ(inCall["inCall"], true);
  EXPECT_EQ(inCall["description"], "Voice connected \u00B7 Call");
  EXPECT_FALSE(scene.state().voice().selfMute());
  EXPECT_EQ(inCall["labels"][2], "Unmute");
}

TEST(DesktopTray, DeafenAndTheStatusShowInTheMenu) {
  TrayScene scene;
  scene.start();
  await(scene.state().voice().toggleDeaf());
  EXPECT_EQ(scene.tray(3)["labels"][3], "Undeafen");
  Json settings = scene.state().desktop().settings();
  settings["status"] = "dnd";
  scene.state().desktop().setSettings(settings);
  scene.state().notifyListeners();
  EXPECT_EQ(scene.tray(4)["labels"][1], "Status \u00B7 Do not disturb");
}

TEST(DesktopTray, AfterDisposeNoTrayStateIsSentAndTheTrayIsRemoved) {
  TrayScene scene;
  scene.start();
  scene.state().dispose();
  scene.state().notifyListeners();
  ASSERT_TRUE(waitUntil([&] { return scene.others.contains("removeTray"); }, 2000));
  EXPECT_EQ(scene.trays.size(), 2u);
}

// ---- what moves the tray and the badge ----------------------------------------------

TEST(TrayAndBadge, ALanguageChangeRelabelsTheTrayAndTheBadge) {
  TrayScene scene;
  scene.start();
  KivoraState& s = scene.state();
  s.desktop().updateBadge();
  ASSERT_TRUE(waitUntil([&] { return scene.badges.size() == 1; }, 2000));
  EXPECT_EQ(scene.badges[0]["description"], "0 Unread messages");

  await(s.chooseLanguage(QStringLiteral("pt")));
  const Json relabelled = scene.tray(3);
  const QString open = s.t(QStringLiteral("open"));
  ASSERT_NE(open, QStringLiteral("Open Kivora"));
  EXPECT_EQ(relabelled["labels"][0], open.toStdString());
  EXPECT_EQ(relabelled["labels"][5], s.t(QStringLiteral("logoutApp")).toStdString());
  EXPECT_EQ(relabelled["labels"][1],
            (s.t(QStringLiteral("status")) + QStringLiteral(" \u00B7 ") + s.t(QStringLiteral("online"))).toStdString());

  // The count is still 0: only the words moved, and they reach the runner.
  s.desktop().updateBadge();
  ASSERT_TRUE(waitUntil([&] { return scene.badges.size() == 2; }, 2000));
  EXPECT_EQ(scene.badges[1]["count"], 0);
  EXPECT_EQ(scene.badges[1]["description"], ("0 " + s.t(QStringLiteral("unread"))).toStdString());
  EXPECT_NE(scene.badges[1]["description"], scene.badges[0]["description"]);
  s.desktop().updateBadge();
  scene.fixture.clock.flush();
  EXPECT_EQ(scene.badges.size(), 2u) << "the same badge is not sent again";
}

TEST(TrayAndBadge, ATrayStateTheRunnerRefusedIsSentAgainWithTheNextNotification) {
  TrayScene scene;
  scene.start();
  scene.refuseTrays = 1;
  await(scene.state().voice().toggleDeaf());
  EXPECT_EQ(scene.tray(3)["labels"][3], "Undeafen");
  // Nothing moved since, but the runner never took that state.
  scene.state().notifyListeners();
  EXPECT_EQ(scene.tray(4), scene.trays[2]);
  scene.state().notifyListeners();
  scene.fixture.clock.flush();
  EXPECT_EQ(scene.trays.size(), 4u) << "once taken, the same state is not sent again";
}

TEST(TrayAndBadge, EveryInputOfTheTrayMovesIt) {
  TrayScene scene;
  scene.start();
  KivoraState& s = scene.state();
  size_t sent = 2;
  auto next = [&] { return scene.tray(++sent); };

  await(s.voice().toggleMute());
  EXPECT_EQ(next()["labels"][2], "Unmute");
  await(s.voice().toggleDeaf());
  EXPECT_EQ(next()["labels"][3], "Undeafen");
  // Whatever the sign-in itself moved has gone out before what follows.
  scene.fixture.signIn();
  for (int i = 0; i < 5; ++i) {
    scene.fixture.clock.flush();
    QCoreApplication::processEvents();
  }
  sent = scene.trays.size();
  Json settings = s.desktop().settings();
  settings["status"] = "idle";
  s.desktop().setSettings(settings);
  s.notifyListeners();
  EXPECT_EQ(next()["labels"][1], "Status \u00B7 Idle");
  s.voice().enterVoiceChannel(Channel(Json{{"id", "v1"}, {"type", "voice"}, {"name", "Lounge"}}));
  EXPECT_EQ(next()["description"], "Voice connected \u00B7 Lounge");
  await(s.voice().leaveVoice(false));
  EXPECT_EQ(next()["inCall"], false);
  // A setting the tray does not show moves nothing.
  settings = s.desktop().settings();
  settings["theme"] = "light";
  s.desktop().setSettings(settings);
  s.notifyListeners();
  scene.callEngine->muted = true;
  ASSERT_TRUE(s.voice().makeCallCurrent(Json{{"id", "k1"}}));
  const Json inCall = next();
  EXPECT_EQ(inCall["description"], "Voice connected \u00B7 Call");
  // The call's own microphone: unmuted there turns the label back.
  scene.callEngine->muted = false;
  s.notifyListeners();
  EXPECT_EQ(next()["labels"][2], "Mute");
  EXPECT_EQ(scene.trays.size(), sent);
}

// The status is named at run time; each the service knows reads as a text
// in every built-in language, never as its bare key.
class DesktopTrayStatus : public testing::TestWithParam<const char*> {};

TEST_P(DesktopTrayStatus, EveryStatusReadsAsText) {
  TrayScene scene(QString::fromLatin1(GetParam()));
  scene.start();
  size_t sent = 2;
  // "online" last: it is the state start-up already sent.
  for (const char* status : {"idle", "dnd", "invisible", "online"}) {
    Json settings = scene.state().desktop().settings();
    settings["status"] = status;
    scene.state().desktop().setSettings(settings);
    scene.state().notifyListeners();
    const QString label = QString::fromStdString(scene.tray(++sent)["labels"][1].get<std::string>());
    const QString named = label.section(QStringLiteral(" \u00B7 "), 1);
    EXPECT_FALSE(named.isEmpty()) << label.toStdString();
    EXPECT_NE(named, QString::fromLatin1(status)) << GetParam() << " has no text for " << status;
    EXPECT_NE(label.section(QStringLiteral(" \u00B7 "), 0, 0), QStringLiteral("status"));
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, DesktopTrayStatus, testing::Values("en-US", "pt-BR", "ja-JP"),
                         [](const auto& info) { return std::string(info.param).substr(0, 2); });

}  // namespace
}  // namespace kivora::test
