/*
 * Renders the application's main window in a table of scenes: signed out, restricted, guild and
 * message views, the phone layout, and menus or dialogs over them. A scene has up to two steps:
 * prepare fills the state before any widget exists, and open works the finished window like a user
 * would. The fill functions build on each other, with fillCommunity as the base of both the rail
 * and the sidebar data, and they need a signed-in user first. The main loop runs the steps, takes
 * the picture and then clears drags, dialogs and menus before the state is disposed of. Time comes
 * from a FakeClock that moves when the helpers push it.
 */
#include "shell_screens.h"

#include "offline_state.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "platform/preferences.h"
#include "state/kivora_state.h"
#include "state/voice/voice_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/k_motion.h"
#include "ui/shell/rail_item.h"
#include "ui/shell/server_rail.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kivora_state_context.h"
#include "ui/quick_switch/quick_switch.h"
#include "ui/shell/root_view.h"
#include "ui/shell/screen_deps.h"
#include "ui/shell_neighbours.h"
#include "ui/footer/footer_controls.h"
#include "ui/footer/user_footer.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/sidebar/channel_sidebar.h"
#include "ui/sidebar/server_menu.h"

namespace kivora {

namespace {

// Twenty rounds of 50 ms make one second of fake time. Deferred deletes are sent explicitly
// because processEvents() called from plain code doesn't deliver them reliably, and widgets
// dropped with deleteLater() would otherwise linger in the picture.
void settleShell(FakeClock& clock) {
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.advance(50);
  }
}

// Runs a step of the state to its end. The scenes have no service behind
// them: a failed read waits for its retry on the state's clock, which is a
// FakeClock here, so time moves on while the step is pending (at most ten
// minutes of it, then the picture is taken as things stand).
void finish(KivoraState& state, QCoro::Task<void> step) {
  // Null if the state runs on some other clock; the loop below then handles events without moving
  // time.
  auto* clock = dynamic_cast<FakeClock*>(&state.clock());
  // Shared with the step: a step still pending at the end outlives this call.
  auto done = std::make_shared<bool>(false);
  // The task and the flag are passed as parameters, not captured: parameters are kept in the
  // coroutine's own frame, while captures live in the lambda object, which is gone when finish()
  // returns. An exception ends the step like a normal return, so a failed read doesn't stop the
  // scene.
  auto run = [](QCoro::Task<void> task, std::shared_ptr<bool> finished) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
    } catch (...) {
    }
    *finished = true;
  };
  // QCoro starts a task at once, so a step that never has to wait is already done here and the
  // loop is skipped.
  QCoro::Task<void> running = run(std::move(step), done);
  // 2400 rounds of 250 ms are 600,000 ms, the ten minutes named above. The flag is checked again
  // after the events, so no time is added once the step has ended.
  for (int i = 0; !*done && i < 2400; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (clock && !*done) clock->advance(250);
  }
  if (!*done) std::fprintf(stderr, "kivora-screens: a step of the scene did not finish\n");
}

// Reports a failed write on stderr and continues with the next scene. Successful paths go to
// stdout, one to a line.
void saveShell(QWidget& w, const QString& path) {
  if (!w.grab().save(path))
    std::fprintf(stderr, "kivora-screens: cannot write %s\n", qPrintable(path));
  else
    std::printf("%s\n", qPrintable(path));
}

// A null type leaves the key out altogether instead of writing a JSON null, which lets a scene
// hold a channel record without a type, as "general" in fillCommunity does. The other arguments
// must not be null.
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
  // The channels get the ids 900, 901 and 902. Putting a 7 in front gives their recipients 7900,
  // 7901 and 7902, clear of the signed-in user's id 1.
  int next = 900;
  for (const char* name : {"bia", "caio", "duda"}) {
    const std::string id = std::to_string(next++);
    dms.push_back(
        Json{{"id", id}, {"type", "dm"}, {"recipients", Json::array({Json{{"id", "7" + id}, {"username", name}}})}});
  }
  state.community().setDms(dms);
  // The guilds have to be set by now, since selection goes by id. Each finish() runs its step to
  // the end, so the channel is chosen after the guild.
  finish(state, state.navigation().selectGuild(QStringLiteral("10")));
  for (const Channel& c : state.community().guilds().first().channels())
    if (c.id() == QLatin1String("101")) finish(state, state.navigation().selectChannel(c));
}

// Without a scope the reply has no "access_scope" key at all and the session is an ordinary one.
// The restricted scenes pass "standing_only".
void signIn(KivoraState& state, const char* scope = nullptr) {
  Json session = {{"user", {{"id", "1"}, {"username", "ana"}, {"age_group", "adult"}}}, {"access", "screens"}};
  if (scope) session["access_scope"] = scope;
  finish(state, state.session().acceptSession(session, false));
}

// A user with everything the own profile card shows: accent, status, bio,
// pronouns and two badges.
void signInAsSofia(KivoraState& state) {
  Json session = {{"user",
                   {{"id", "1"},
                    {"username", "sofia"},
                    {"display_name", "Sofia Reis"},
                    {"age_group", "adult"},
                    {"accent_color", "#3366ff"},
                    {"pronouns", "she/her"},
                    {"status_text", "Tuning the cello for tonight's jam, then off to the Sunday session"},
                    {"bio", "Plays the cello and organises the Sunday voice jams. Always up for a duet, a new "
                            "arrangement or a long talk about strings, bows and rosin."},
                    {"flags", {{"staff", true}, {"gm", true}, {"verified_adult", true}}}}},
                  {"access", "screens"}};
  finish(state, state.session().acceptSession(session, false));
  // Reads the whole settings object, changes one key and stores it back, so the other settings
  // keep their values.
  Json settings = state.desktop().settings();
  settings["status"] = "idle";
  state.desktop().setSettings(settings);
}

// Twelve servers with counts, two folders (one unnamed, one open), two pins.
void fillRail(KivoraState& state) {
  // Adds guilds 20 to 31 to the two from fillCommunity, 14 in total. The rail items place twelve
  // of them: 10 and 11, three in one folder, 25, four in the other, then 30 and 31. The remaining
  // two, 20 and 21, are the pins. An id used in the rail or the pins should have a guild in this
  // list.
  fillCommunity(state);
  QList<Guild> guilds = state.community().guilds();
  const char* names[] = {"Pixel Painters", "Night Owls",   "Synth Lab",    "Trail Runners", "Board Games", "Film Club",
                         "Garden Notes",   "Retro Arcade", "Chess Corner", "Open Mic",      "Book Nook",   "Kitchen"};
  for (int i = 0; i < 12; ++i) {
    const std::string id = std::to_string(20 + i);
    // Created with empty ids that are filled in just below, because the ids here are built as
    // strings. Guild 20 gets channel 200, guild 31 gets channel 310.
    Json channel = channelJson("", "", "general", "text");
    channel["id"] = id + "0";
    channel["guild_id"] = id;
    // Spreads the markers over the rail: 20, 23, 26 and 29 are unread, 21 has 3 mentions and 24
    // has 120, a three-digit count to fit into the badge. Guild 24 sits in the folder that is
    // opened below, so its badge is on an item of its own.
    if (i % 3 == 0) channel["unread"] = true;
    if (i == 1) channel["mention_count"] = 3;
    if (i == 4) channel["mention_count"] = 120;
    Json g = {{"id", id}, {"name", names[i]}, {"channels", Json::array({channel})}};
    if (i == 2) g["verified_official"] = true;
    guilds.push_back(Guild(g));
  }
  // setGuilds() receives the old guilds together with the new ones, and it runs before the rail
  // layout, which refers to them by id.
  state.community().setGuilds(guilds);
  Json items = Json::array({Json{{"type", "guild"}, {"id", "10"}}, Json{{"type", "guild"}, {"id", "11"}},
                            Json{{"type", "folder"},
                                 {"id", "fopen000001"},
                                 {"name", "Weekend"},
                                 {"color", 0x8CE9E0},
                                 {"guilds", {"22", "23", "24"}}},
                            Json{{"type", "guild"}, {"id", "25"}},
                            Json{{"type", "folder"},
                                 {"id", "fshut000001"},
                                 {"name", ""},
                                 {"color", nullptr},
                                 {"guilds", {"26", "27", "28", "29"}}},
                            Json{{"type", "guild"}, {"id", "30"}}, Json{{"type", "guild"}, {"id", "31"}}});
  state.community().receiveRail(Json{{"items", items}, {"revision", 1}});
  // The pins arrive as a gateway event, in the form of a settings update, and not through a setter
  // of the community.
  state._gateway(Json{{"t", "USER_SETTINGS_UPDATE"}, {"s", 1}, {"d", {{"pinned_guilds", {"20", "21"}}}}});
  // Toggling needs the folder to be there, so it follows receiveRail(). The other folder is left
  // as it arrived.
  finish(state, state.community().toggleRailFolder(QStringLiteral("fopen000001")));
}

// The sidebar's own scene: a server with channels outside and inside
// categories, unread and mentioned channels, a voice channel with people,
// a folded category, and the direct messages.
void fillSidebar(KivoraState& state) {
  // Keeps the second guild and the direct messages of fillCommunity and swaps the first guild for
  // a richer one with the same id, so the guild selected there is still the right one.
  fillCommunity(state);
  QList<Guild> guilds = state.community().guilds();
  Json studio = guilds.first().json();
  Json channels = Json::array(
      {channelJson("101", "10", "general", "text"), channelJson("105", "10", "announcements", "announcement"),
       channelJson("100", "10", "Info", "category"), channelJson("102", "10", "design-crit", "text"),
       channelJson("106", "10", "ideas", "forum"), channelJson("103", "10", "Lounge", "voice"),
       channelJson("107", "10", "Town hall", "stage"), channelJson("108", "10", "Archive", "category"),
       channelJson("109", "10", "old-news", "text")});
  // Parents are given by id: 102, 103, 106 and 107 go under category 100, and 109 under 108.
  // Channels 101 and 105 get no parent and stand outside the categories. A channel added above
  // without a line here is outside them too.
  for (Json& c : channels) {
    const std::string id = c["id"];
    if (id == "102" || id == "106" || id == "103" || id == "107") c["parent_id"] = "100";
    if (id == "109") c["parent_id"] = "108";
    if (id == "102") c["unread"] = true;
    if (id == "105") c["mention_count"] = 4;
    if (id == "103") c["user_limit"] = 10;
  }
  studio["channels"] = channels;
  studio["description"] = "Critique, releases and a weekly voice hang-out.";
  guilds[0] = Guild(studio);
  state.community().setGuilds(guilds);
  // Three people in the voice channel 103, with user ids such as "u-bia"; caio is muted, so that
  // both looks are in the picture.
  std::vector<Json> lounge;
  for (const char* name : {"bia", "caio", "duda"}) {
    const std::string id = std::string("u-") + name;
    lounge.push_back(Json{{"user_id", id},
                          {"channel_id", "103"},
                          {"self_mute", std::string(name) == "caio"},
                          {"user", {{"id", id}, {"username", name}, {"display_name", name}}}});
  }
  state.voice().storeVoiceStates(QStringLiteral("103"), lounge);
  // The key carries the guild id and the value lists the folded categories, here 108. It is
  // written in the prepare step, before the sidebar is built. With no preferences the category
  // simply isn't folded by this line.
  if (Preferences* prefs = state.preferences()) prefs->setStringList(QStringLiteral("collapsed:10"), {"108"});
  // Selects "general" again, this time from the replaced guild's channels; the earlier selection
  // was made with the previous record.
  for (const Channel& c : state.community().guilds().first().channels())
    if (c.id() == QLatin1String("101")) finish(state, state.navigation().selectChannel(c));
}

// The phone layout's navigation panel: the sidebar on its own over the
// window, as the phone shell hosts it.
void showPhoneSidebar(RootView& view, KivoraState& state) {
  // The sidebar goes on using the neighbours after this function returns, so they can't be a
  // local. The next call frees the previous ones, when the window of that earlier scene has
  // already been destroyed along with its sidebar.
  static StateShellNeighbours* neighbours = nullptr;
  delete neighbours;
  neighbours = new StateShellNeighbours(state);
  auto* sidebar = new ChannelSidebar(sidebarDeps(state, *neighbours), true, view.window());
  // Leaves a 64 pixel strip of the page uncovered at the right: 356 of the 420 pixels go to the
  // sidebar. It isn't in the window's layout, so it needs its geometry set here and raise() to lie
  // above the root view.
  sidebar->setGeometry(0, 0, view.window()->width() - 64, view.window()->height());
  sidebar->show();
  sidebar->raise();
}

// One picture, listed by position in the table below, so the order of these fields matters. With
// initialized false the state is shown before initialize() has run, which is the startup scene.
struct Scene {
  const char* name;
  int width;
  bool initialized;
  // Runs before the window is created, so it may touch the state but has no widgets to work with.
  // Empty means nothing to prepare.
  std::function<void(KivoraState&)> prepare;
  // Opens what the window shows on top of the page (a dialog).
  std::function<void(RootView&, KivoraState&)> open;
  // The file name with "%1" for the brightness; empty: "shell-<name>-%1".
  const char* file = nullptr;
};

}  // namespace

// Takes 24 scenes in two brightnesses, 48 pictures. Everything a scene uses is local to its turn
// in the loop, apart from the application theme, the motion setting and the preferences folder.
void renderShellScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  // Dialogs are pictured open, not half-way into their entrance.
  const bool reduced = KMotion::userReduceMotion();
  KMotion::setUserReduceMotion(true);
  // The signed-in scenes call a sign-in first and a fill function second, as the fill functions
  // select guilds and channels for that user.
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
         // Gives the switcher a chance to appear before it is looked up. If it isn't found, the
         // scene is pictured without a query.
         QCoreApplication::processEvents();
         if (auto* sw = view.window()->findChild<QuickSwitch*>()) sw->search()->setText(QStringLiteral("e"));
       }},
      {"shortcut-list", 1280, true,
       [](KivoraState& s) {
         signIn(s);
         fillCommunity(s);
       },
       [](RootView& view, KivoraState&) { view.runShortcut(RootShortcut::shortcutList); }},
      {"desktop-chat",
       1280,
       true,
       [](KivoraState& s) {
         signIn(s);
         fillRail(s);
       },
       {},
       "shell-desktop-%1-chat.png"},
      {"desktop-settings", 1280, true,
       [](KivoraState& s) {
         signIn(s);
         fillRail(s);
       },
       [](RootView&, KivoraState& s) { s.navigation().open(QStringLiteral("settings")); },
       "shell-desktop-%1-settings-overlay.png"},
      {"desktop-rail-folders", 1280, true,
       [](KivoraState& s) {
         signIn(s);
         fillRail(s);
       },
       [](RootView& view, KivoraState&) {
         // QScrollBar limits the value to its range, so a shorter rail ends up at its bottom
         // rather than past it.
         if (auto* rail = view.findChild<ServerRail*>()) rail->list()->verticalScrollBar()->setValue(200);
       },
       "shell-desktop-%1-rail-folders.png"},
      {"desktop-rail-drag", 1280, true,
       [](KivoraState& s) {
         signIn(s);
         fillRail(s);
       },
       [](RootView& view, KivoraState&) {
         auto* rail = view.findChild<ServerRail*>();
         if (!rail) return;
         // Guild 31 is the last item of the rail and 25 stands between the two folders, both
         // outside a folder. If either has no item, the picture is taken without a drag.
         RailItem* from = rail->guildItem(QStringLiteral("31"));
         RailItem* onto = rail->guildItem(QStringLiteral("25"));
         if (!from || !onto) return;
         const QPoint start = from->mapToGlobal(from->tile().center());
         const QPoint end = onto->mapToGlobal(onto->tile().center()) + QPoint(6, 2);
         // Sends mouse events directly to the dragged item, as Qt does for the widget that holds
         // the mouse after a press, even when the pointer is over another one. Positions come in
         // as global points and are mapped to the item here. A move carries no button of its own,
         // just the buttons held, as in real Qt events.
         auto send = [from](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
           const QPointF local = from->mapFromGlobal(QPointF(at));
           QMouseEvent e(type, local, local, QPointF(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                         held, Qt::NoModifier);
           QApplication::sendEvent(from, &e);
         };
         // Press, then a first move of 20 pixels, beyond Qt's usual start distance of 10, then the
         // move onto the target. No release follows: the picture shows the item still in hand, and
         // the main loop cancels the drag afterwards.
         send(QEvent::MouseButtonPress, start, Qt::LeftButton);
         send(QEvent::MouseMove, start + QPoint(0, -20), Qt::LeftButton);
         send(QEvent::MouseMove, end, Qt::LeftButton);
       },
       "shell-desktop-%1-rail-drag.png"},
      {"desktop-notices",
       1280,
       true,
       [](KivoraState& s) {
         signIn(s);
         fillRail(s);
         s.session().showFailure(s.t(QStringLiteral("offline")));
       },
       {},
       "shell-desktop-%1-notices.png"},
      {"desktop-header-dm",
       1280,
       true,
       [](KivoraState& s) {
         signIn(s);
         fillRail(s);
         // The empty id leaves the guild that fillRail selected, and the first direct message is
         // opened after that.
         finish(s, s.navigation().selectGuild(QString()));
         const QList<Channel> dms = s.community().dms();
         if (!dms.isEmpty()) finish(s, s.navigation().selectChannel(dms.first()));
       },
       {},
       "shell-desktop-%1-header-dm.png"},
      {"sidebar-desktop-guild",
       1280,
       true,
       [](KivoraState& s) {
         signIn(s);
         fillSidebar(s);
       },
       {},
       "sidebar-desktop-%1-guild.png"},
      {"sidebar-desktop-home",
       1280,
       true,
       [](KivoraState& s) {
         signIn(s);
         fillSidebar(s);
         finish(s, s.navigation().selectGuild(QString()));
         s.navigation().open(QStringLiteral("friends"));
       },
       {},
       "sidebar-desktop-%1-home.png"},
      {"sidebar-phone-guild", 420, true,
       [](KivoraState& s) {
         signIn(s);
         fillSidebar(s);
       },
       &showPhoneSidebar, "sidebar-phone-%1-guild.png"},
      {"sidebar-phone-home", 420, true,
       [](KivoraState& s) {
         signIn(s);
         fillSidebar(s);
         finish(s, s.navigation().selectGuild(QString()));
         s.navigation().open(QStringLiteral("home"));
       },
       &showPhoneSidebar, "sidebar-phone-%1-home.png"},
      {"server-dropdown", 1280, true,
       [](KivoraState& s) {
         signIn(s);
         fillSidebar(s);
       },
       [](RootView& view, KivoraState&) {
         if (auto* header = view.findChild<ServerHeaderButton*>()) header->showMenu();
       },
       "server-dropdown-%1.png"},
      {"footer-voice-menu", 1280, true,
       [](KivoraState& s) {
         signIn(s);
         fillSidebar(s);
         Json settings = s.desktop().settings();
         // Replaces the whole "voice" entry, while the remaining settings are written back as they
         // were read.
         settings["voice"] = Json{{"app_volume", 0.6}, {"sensitivity", -42}};
         s.desktop().setSettings(settings);
       },
       [](RootView& view, KivoraState&) {
         if (auto* footer = view.findChild<UserFooter*>()) footer->microphone()->arrow()->activate();
       },
       "footer-voice-menu-%1.png"},
      {"own-profile-status", 1280, true,
       [](KivoraState& s) {
         signIn(s);
         fillSidebar(s);
       },
       [](RootView& view, KivoraState&) {
         auto* footer = view.findChild<UserFooter*>();
         if (!footer) return;
         // Opens the card from the footer, lets its events run, then asks for the active menu host
         // and unfolds the status item, found by its object name. Each stage may come up empty,
         // and then the picture shows as far as it got.
         footer->identity()->activate();
         QCoreApplication::processEvents();
         KMenuHost* host = KMenuHost::active();
         if (!host) return;
         if (auto* status = host->findChild<KMenuItem*>(QStringLiteral("own-profile-status")))
           host->openSubmenu(0, status);
       },
       "own-profile-status-%1.png"},
      {"own-profile-card", 1280, true,
       [](KivoraState& s) {
         signInAsSofia(s);
         fillSidebar(s);
       },
       [](RootView& view, KivoraState&) {
         if (auto* footer = view.findChild<UserFooter*>()) footer->identity()->activate();
       },
       "own-profile-card-%1.png"},
      {"own-profile-accounts", 1280, true,
       [](KivoraState& s) {
         signInAsSofia(s);
         fillSidebar(s);
       },
       [](RootView& view, KivoraState&) {
         auto* footer = view.findChild<UserFooter*>();
         if (!footer) return;
         footer->identity()->activate();
         QCoreApplication::processEvents();
         KMenuHost* host = KMenuHost::active();
         if (!host) return;
         // Same path as the status scene, with the account switch as the item to unfold.
         if (auto* sw = host->findChild<KMenuItem*>(QStringLiteral("own-profile-switch"))) host->openSubmenu(0, sw);
       },
       "own-profile-accounts-%1.png"},
      {"phone-home",
       420,
       true,
       [](KivoraState& s) {
         signIn(s);
         fillRail(s);
         finish(s, s.navigation().selectGuild(QString()));
         s.navigation().open(QStringLiteral("home"));
       },
       {},
       "shell-phone-%1-home.png"},
  };
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (const Scene& scene : scenes) {
      FakeClock clock;
      auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-shell.json")), QStringLiteral("en-US"));
      // Waits until the state is ready, because prepare signs in and selects on top of it.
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
      // The reminder sits above the root view in the same column. The root view has the stretch,
      // so it takes the height that the reminder leaves.
      column->addWidget(new BreakReminder(breakReminderDeps(*state), &window));
      auto* root = new RootView(*state, &window);
      column->addWidget(root, 1);
      window.show();
      // The state was filled before these widgets existed, so they are told to read it now.
      state->notifyListeners();
      settleShell(clock);
      // The page has had its second of fake time by now, so the widgets that open looks for can be
      // there. What it opens gets another second before the grab.
      if (scene.open) {
        scene.open(*root, *state);
        settleShell(clock);
      }
      // A file pattern takes the brightness alone. Without one, the scene "main" becomes
      // shell-main-dark.png.
      const QString file = scene.file
                               ? QString::fromLatin1(scene.file).arg(QLatin1String(bname))
                               : QStringLiteral("shell-%1-%2.png").arg(QLatin1String(scene.name), QLatin1String(bname));
      saveShell(window, out.filePath(file));
      // Undoes what open left behind while the state is still usable: a drag in hand, dialogs and
      // a menu. The settling lets them finish closing, and dispose() follows last, so their
      // closing steps don't run against a disposed state.
      if (auto* rail = root->findChild<ServerRail*>()) rail->list()->cancelDrag();
      for (KDialogHost* dialog : KDialogHost::openIn(&window)) dialog->close(std::nullopt);
      if (KMenuHost* menu = KMenuHost::active()) menu->dismiss();
      settleShell(clock);
      state->dispose();
    }
  }
  // The motion setting outlives this function, so the value found at the start is put back for
  // whatever runs next.
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
