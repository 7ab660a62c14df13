/*
 * Pictures the voice page, its dialogs and the sidebar strip, each scene with its own clock, voice
 * engine and state. The engine does nothing by itself: the loop keeps a plain pointer to it and
 * sets its connection, people and sources directly. Scenes other than the empty one first get a
 * signed-in account, a guild and a channel with people in it; the connected ones then enter that
 * channel. Only after that is the window built, the scene's dialog or menu opened, and the result
 * settled and saved. Eleven scenes in two brightnesses make 22 pictures.
 */
#include "voice_screens.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include "model/async/detach.h"
#include "offline_state.h"
#include "picture_steps.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/voice_screen_deps.h"
#include "ui/kit/k_icon.h"
#include "ui/voice/camera_device.h"
#include "ui/voice/voice_connection.h"
#include "ui/voice/voice_page.h"
#include "ui/voice/voice_share.h"
#include "ui/voice/voice_sources.h"

namespace kivora {

namespace {

// A voice facade for pictures: connected when told, with the people and
// desktop sources given.
class PictureVoice final : public AdaptiveVoice {
 public:
  bool connected() const override { return up; }
  // The commands finish at once and change nothing, so pressing or triggering a control cannot
  // alter the scene.
  QCoro::Task<void> configure(Json) override { co_return; }
  QCoro::Task<void> deafen(bool) override { co_return; }
  QCoro::Task<void> microphone(bool) override { co_return; }
  QCoro::Task<void> leave() override { co_return; }
  QCoro::Task<void> reconnect() override { co_return; }
  void dispose() override {}
  bool videoAllowed() const override { return true; }
  QString quality() const override { return QStringLiteral("good"); }
  std::vector<VoicePerson> participants() const override { return people; }
  QCoro::Task<std::vector<DesktopCaptureSource>> sources() override { co_return sourceList; }
  // Two cameras, so the camera menu has a choice to show.
  QCoro::Task<std::vector<MediaDevice>> devices() override {
    co_return std::vector<MediaDevice>{
        {QStringLiteral("cam-front"), QStringLiteral("Front camera"), QStringLiteral("videoinput"), QString()},
        {QStringLiteral("cam-desk"), QStringLiteral("Desk camera"), QStringLiteral("videoinput"), QString()}};
  }

  // Public and false at first: the loop switches it on for connected scenes, and the preview scene
  // relies on it staying off.
  bool up = false;
  std::vector<VoicePerson> people;
  std::vector<DesktopCaptureSource> sourceList;
};

// Runs a task to its end while moving frames along with the fake clock, so a step that waits on
// that clock can go on. It gives up after 50 rounds and leaves the task running.
void finishStep(FakeClock& clock, QCoro::Task<void> step) {
  // Shared, because a task that outlasts the 50 rounds sets the flag after this function has
  // returned.
  auto done = std::make_shared<bool>(false);
  // Captures nothing and takes both values as parameters: a coroutine keeps its parameters in its
  // own frame, while captures would vanish with the lambda.
  auto run = [](QCoro::Task<void> task, std::shared_ptr<bool> finished) -> QCoro::Task<void> {
    // A step that throws still counts as finished, so the scene goes on with whatever state it
    // left.
    try {
      co_await std::move(task);
    } catch (...) {
    }
    *finished = true;
  };
  detach(run(std::move(step), done), "voice picture step");
  for (int i = 0; i < 50 && !*done; ++i) settleFrames(clock);
}

VoicePerson personOf(const char* id, const char* name, bool speaking = false, bool muted = false) {
  VoicePerson p;
  p.id = QString::fromLatin1(id);
  p.name = QString::fromLatin1(name);
  p.speaking = speaking;
  p.muted = muted;
  p.quality = QStringLiteral("good");
  return p;
}

Json stateOf(const char* id, const char* name, qint64 nowMs, Json extra = Json::object()) {
  const auto iso = [](qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
  };
  // Times count back from the given moment: 3'725'000 ms is 1 hour, 2 minutes and 5 seconds in the
  // room, with the last activity one second ago.
  Json s = {{"user_id", id},
            {"user", {{"id", id}, {"display_name", name}}},
            {"joined_at", iso(nowMs - 3'725'000)},
            {"activity_at", iso(nowMs - 1000)}};
  // Extras are written last, so one with the same key replaces the default.
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

// Signs in, then sets the guild, selects it and its channel, stores who is there and opens the
// voice page. The order matters because each selection refers to what the step before put in
// place.
void fillRoom(KivoraState& state, FakeClock& clock, bool stage) {
  Json session = {{"user", {{"id", "1"}, {"username", "ana"}, {"display_name", "Ana"}, {"age_group", "adult"}}},
                  {"access", "screens"}};
  finishStep(clock, state.session().acceptSession(session, false));
  // The signed-in account, id 1, owns this guild. Channel 103 is the voice room and 104 the stage;
  // the loop below and the render loop look them up by these ids.
  const Json guild = {
      {"id", "10"},
      {"name", "Kivora Lounge"},
      {"roles", Json::array({Json{{"id", "10"}, {"name", "@everyone"}, {"permissions", "1023"}}})},
      {"owner_id", "1"},
      {"channels", Json::array({Json{{"id", "101"}, {"guild_id", "10"}, {"name", "general"}, {"type", "text"}},
                                Json{{"id", "103"}, {"guild_id", "10"}, {"name", "Lounge"}, {"type", "voice"}},
                                Json{{"id", "104"}, {"guild_id", "10"}, {"name", "Town hall"}, {"type", "stage"}}})}};
  state.community().setGuilds({Guild(guild)});
  finishStep(clock, state.navigation().selectGuild(QStringLiteral("10"), false));
  for (const Channel& c : state.community().guilds().first().channels())
    if (c.id() == QLatin1String(stage ? "104" : "103")) {
      ChannelSelection selection;
      selection.previewVoice = false;
      finishStep(clock, state.navigation().selectChannel(c, selection));
    }
  // Taken from the fake clock, so the times shown do not hang on the real time of the run.
  const qint64 now = clock.nowMs();
  // Each person shows a different condition: muted, deafened, on camera while speaking, and
  // sharing a screen. Their ids match the engine's people set in the render loop.
  state.voice().storeVoiceStates(stage ? QStringLiteral("104") : QStringLiteral("103"),
                                 {stateOf("7", "Marina", now, {{"self_mute", true}}),
                                  stateOf("8", "Tomás", now, {{"self_deaf", true}, {"self_mute", true}}),
                                  stateOf("9", "Rui", now, {{"video", true}, {"speaking", true}}),
                                  stateOf("11", "Sofia", now, {{"screen", true}, {"golive", Json::object()}})});
  state.navigation().open(QStringLiteral("voice"));
}

}  // namespace

void renderVoiceScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  const bool reduced = KMotion::userReduceMotion();
  KMotion::setUserReduceMotion(true);
  struct Scene {
    const char* name;
    int width;
  };
  // Room and picker appear twice, at desktop and phone width; the file name tells them apart by
  // its phone or desktop part.
  const std::vector<Scene> scenes = {{"empty", 1280}, {"preview", 1280}, {"room", 1280},       {"room-chat", 1280},
                                     {"stage", 1280}, {"picker", 1280},  {"sidebar", 1280},    {"room", 420},
                                     {"picker", 420}, {"sources", 1280}, {"camera-menu", 1280}};
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const QString bname = b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (const Scene& scene : scenes) {
      const QString name = QString::fromLatin1(scene.name);
      // Chooses theme, window height and file name: 420 falls under the limit and 1280 does not.
      const bool phone = scene.width < 900;
      FakeClock clock;
      auto engine = std::make_unique<PictureVoice>();
      // Kept before ownership moves into the state on the next line, so the scene can still set
      // the engine's fields.
      PictureVoice* voice = engine.get();
      auto state = offlineState(clock, dir.filePath(QStringLiteral("voice-%1.json").arg(name)), QStringLiteral("en-US"),
                                QStringLiteral("http://127.0.0.1:9/api/v1"), {}, std::move(engine));
      QCoro::waitFor(state->initialize());
      if (name != u"empty") fillRoom(*state, clock, name == u"stage");
      if (name == u"empty") {
        Json session = {{"user", {{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}}}, {"access", "screens"}};
        finishStep(clock, state->session().acceptSession(session, false));
        state->navigation().open(QStringLiteral("voice"));
      }
      // Empty and preview are left out. Preview still has a filled room, so it shows the channel
      // before joining.
      const bool connected = name == u"room" || name == u"room-chat" || name == u"stage" || name == u"picker" ||
                             name == u"sidebar" || name == u"sources" || name == u"camera-menu";
      if (connected) {
        // Set before the channel is entered below, so the state meets an engine that is already
        // connected. The list adds Ana, the signed-in person, whom the stored voice states leave
        // out.
        voice->up = true;
        voice->people = {personOf("1", "Ana"), personOf("7", "Marina", false, true), personOf("8", "Tomás"),
                         personOf("9", "Rui", true), personOf("11", "Sofia")};
        voice->sourceList = {
            {QStringLiteral("screen:0"), QStringLiteral("Monitor"), QStringLiteral("screen"), {}},
            {QStringLiteral("screen:1"), QStringLiteral("Side monitor"), QStringLiteral("screen"), {}}};
        for (const Channel& c : state->community().guilds().first().channels())
          if (c.id() == QLatin1String(name == u"stage" ? "104" : "103")) state->voice().enterVoiceChannel(c);
      }
      const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), phone);
      applyKivoraTheme(app, theme, KTextScaler::application());
      QWidget window;
      KivoraStateContext context(*state);
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(scene.width, phone ? 860 : 800);
      window.show();
      const VoiceDeps deps = voiceDeps(*state);
      QWidget* shown = nullptr;
      // The strip is pictured alone, so the window shrinks to its 240 by 100 size; the scene's
      // 1280 then only selects the desktop look.
      if (name == u"sidebar") {
        auto* strip = new DesktopVoiceConnection(deps, &window);
        strip->setGeometry(0, 0, 240, 100);
        strip->show();
        window.resize(240, 100);
        shown = strip;
      } else {
        auto* page = new VoicePage(deps, &window);
        page->setGeometry(window.rect());
        page->show();
        shown = page;
        // Lets the page finish its first frames before its controls are looked up. A control that
        // is not found is passed over, and the plain room is pictured.
        settleFrames(clock);
        page->settle();
        // Found by object name as a plain QWidget, which has no click of its own to call, so the
        // click is invoked by name.
        if (name == u"room-chat")
          if (QWidget* toggle = page->findChild<QWidget*>(QStringLiteral("voice-room-chat-toggle")))
            QMetaObject::invokeMethod(toggle, "click");
        // Not awaited, because the picture is wanted while the dialog is still open.
        if (name == u"picker") detach(screenShareDialog(page, deps, false), "picture picker");
        if (name == u"sources")
          if (auto* sources = page->findChild<VoiceSourcesButton*>()) sources->open();
        if (name == u"camera-menu")
          if (auto* camera = page->findChild<CameraDeviceControl*>())
            detach(cameraDeviceDialog(QPointer<QWidget>(camera->arrow()), deps), "picture camera menu");
      }
      // Settles again for whatever the scene has just opened. The cast gives null for the sidebar
      // strip, which is not a page.
      for (int i = 0; i < 4; ++i) {
        settleFrames(clock);
        if (auto* page = qobject_cast<VoicePage*>(shown)) page->settle();
      }
      const QString file = QStringLiteral("voice-%1-%2-%3.png")
                               .arg(phone ? QStringLiteral("phone") : QStringLiteral("desktop"), bname, name);
      savePicture(window, out.filePath(file));
      // Hidden and settled before the state is disposed of, so the work that hiding sets off still
      // finds a live state.
      window.hide();
      settleFrames(clock);
      state->dispose();
    }
  }
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
