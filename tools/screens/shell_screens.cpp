#include "shell_screens.h"

#include "offline_state.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>
#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kivora_state_context.h"
#include "ui/quick_switch/quick_switch.h"
#include "ui/shell/root_view.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

void settleShell(FakeClock& clock) {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.advance(50);
  }
}

void saveShell(QWidget& w, const QString& path) {
  if (!w.grab().save(path))
    std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
}

Json channelJson(const char* id, const char* guildId, const char* name, const char* type) {
  Json channel = {{"id", id}, {"guild_id", guildId}, {"name", name}};
  if (type) channel["type"] = type;
  return channel;
}

// Two guilds and three direct messages, with the first guild's "general"
// open.
void fillCommunity(KivoraState& state) {
  const Json studio = {
      {"id", "10"},
      {"name", "Pellam Studio"},
      {"channels",
       Json::array({channelJson("100", "10", "Info", "category"), channelJson("101", "10", "general", nullptr),
                    channelJson("102", "10", "design-crit", "text"), channelJson("103", "10", "Lounge", "voice"),
                    channelJson("104", "10", "releases", "text")})}};
  const Json club = {
      {"id", "11"},
      {"name", "Night Owls"},
      {"channels", Json::array({channelJson("110", "11", "chat", "text"), channelJson("111", "11", "games", "text")})}};
  state.community().setGuilds({Guild(studio), Guild(club)});
  std::vector<Json> dms;
  int next = 900;
  for (const char* name : {"bia", "caio", "duda"}) {
    const std::string id = std::to_string(next++);
    dms.push_back(
        Json{{"id", id}, {"type", "dm"}, {"recipients", Json::array({Json{{"id", "7" + id}, {"username", name}}})}});
  }
  state.community().setDms(dms);
  QCoro::waitFor(state.navigation().selectGuild(QStringLiteral("10")));
  for (const Channel& c : state.community().guilds().first().channels())
    if (c.id() == QLatin1String("101")) QCoro::waitFor(state.navigation().selectChannel(c));
}

void signIn(KivoraState& state, const char* scope = nullptr) {
  Json session = {{"user", {{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}}}, {"access", "screens"}};
  if (scope) session["access_scope"] = scope;
  QCoro::waitFor(state.session().acceptSession(session, false));
}

struct Scene {
  const char* name;
  int width;
  bool initialized;
  std::function<void(KivoraState&)> prepare;
  // Opens what the window shows on top of the page (a dialog).
  std::function<void(RootView&, KivoraState&)> open;
};

}  // namespace

void renderShellScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  // Dialogs are pictured open, not half-way into their entrance.
  const bool reduced = KMotion::userReduceMotion();
  KMotion::setUserReduceMotion(true);
  const QList<Scene> scenes = {
      {"startup", 1280, false, {}, {}},
      {"signed-out-wide", 1280, true, {}, {}},
      {"restricted-wide", 1280, true, [](KivoraState& s) { signIn(s, "standing_only"); }, {}},
      {"restricted-narrow", 820, true, [](KivoraState& s) { signIn(s, "standing_only"); }, {}},
      {"main",
       1280,
       true,
       [](KivoraState& s) {
         signIn(s);
         fillCommunity(s);
       },
       {}},
      {"main-reminder-failure",
       1280,
       true,
       [](KivoraState& s) {
         signIn(s);
         fillCommunity(s);
         s.desktop().showBreakReminder();
         s.session().showFailure(s.t(QStringLiteral("offline")));
       },
       {}},
      {"quick-switch", 1280, true,
       [](KivoraState& s) {
         signIn(s);
         fillCommunity(s);
       },
       [](RootView& view, KivoraState&) {
         view.runShortcut(RootShortcut::quickSwitch);
         QCoreApplication::processEvents();
         if (auto* sw = view.window()->findChild<QuickSwitch*>()) sw->search()->setText(QStringLiteral("e"));
       }},
      {"shortcut-list", 1280, true,
       [](KivoraState& s) {
         signIn(s);
         fillCommunity(s);
       },
       [](RootView& view, KivoraState&) { view.runShortcut(RootShortcut::shortcutList); }},
  };
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (const Scene& scene : scenes) {
      FakeClock clock;
      auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-shell.json")), QStringLiteral("en-US"));
      if (scene.initialized) QCoro::waitFor(state->initialize());
      if (scene.prepare) scene.prepare(*state);
      const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), false);
      applyKivoraTheme(app, theme, KTextScaler::application());
      // The frame of the application's top view without its opening.
      QWidget window;
      KivoraStateContext context(*state);
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(scene.width, 800);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      column->setSpacing(0);
      column->addWidget(new BreakReminder(breakReminderDeps(*state), &window));
      auto* root = new RootView(*state, &window);
      column->addWidget(root, 1);
      window.show();
      state->notifyListeners();
      settleShell(clock);
      if (scene.open) {
        scene.open(*root, *state);
        settleShell(clock);
      }
      saveShell(window,
                out.filePath(QStringLiteral("shell-%1-%2.png").arg(QLatin1String(scene.name), QLatin1String(bname))));
      for (KDialogHost* dialog : KDialogHost::openIn(&window)) dialog->close(std::nullopt);
      settleShell(clock);
      state->dispose();
    }
  }
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
