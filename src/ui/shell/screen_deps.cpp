/*
 * Builds the bundles of areas and callbacks that the screens work with, all from the one
 * application state. Areas go in directly, while actions and values that may change go in as
 * lambdas that read the state when called, not when the bundle is built. Apart from one in
 * guildAdminDeps, the lambdas that need the state hold a QPointer to it, as a screen may call them
 * after it is gone. Asynchronous actions run through small coroutines that own their arguments.
 * Some lambdas build a further bundle on demand, as when a profile card asks for a person's menu.
 */
#include "ui/shell/screen_deps.h"

#include "ui/chat/chat_page.h"
#include "ui/chat/pins_panel.h"
#include "ui/chat/tile_context.h"

#include <QPointer>

#include "data/i18n_central.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/home/home_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_context.h"
#include "ui/footer/footer_deps.h"
#include "ui/footer/own_profile_card.h"
#include "ui/invites/invite_card.h"
#include "ui/discovery/discovery_preview.h"
#include "ui/shell/discovery_deps.h"
#include "ui/learning/learning_advanced_toggle.h"
#include "ui/learning/learning_target.h"
#include "ui/shell/learning_screen_deps.h"
#include "ui/kivora_state_context.h"
#include "ui/shell_neighbours.h"
#include "ui/shell/profile_deps.h"

namespace kivora {

namespace {

// The guard and the channel are taken by value, so they live in the coroutine's frame while it is
// suspended. The state is tested once, before the call starts, and is not touched after the await.
QCoro::Task<void> startCallOf(QPointer<KivoraState> root, Channel channel) {
  if (!root) co_return;
  QCoro::Task<void> starting = root->voice().startCall(std::move(channel));
  co_await std::move(starting);
}

// The member record of a person in the open guild's list, if they are in it.
std::optional<Json> memberOf(KivoraState& state, const QString& userId) {
  // A linear search through the member list, giving a copy of the first match, so the result stays
  // good when the list changes later.
  for (const Json& m : state.community().members())
    if (stringAt(field(m, "user"), "id") == userId) return m;
  return std::nullopt;
}

// A person the conversation shows: beside what was clicked, the card (for
// oneself the own profile card), on the desktop layout; the full profile
// without a place or in a narrow window.
void showProfileFrom(QPointer<KivoraState> root, QWidget* context, User user, QRectF anchor) {
  // Without an id there is neither a member to look up nor a profile to show.
  if (!root || !context || user.id().isEmpty()) return;
  // Looked up before `user` is moved into one of the two calls below; after the move its id could
  // no longer be read.
  std::optional<Json> member = memberOf(*root, user.id());
  // A null rectangle, with width and height both 0, means the caller has no place to point at.
  if (!anchor.isNull() && desktopPopovers(context)) {
    detach(showUserPopover(QPointer<QWidget>(context), profileCardDeps(*root), std::move(user), anchor,
                           std::move(member)),
           "profile card");
    return;
  }
  // This path serves both remaining cases: showProfile tests the layout again, so a wide window
  // without an anchor gets the full form and a narrow one does not.
  const UserContextDeps people = userContextDeps(*root);
  people.showProfile(context, std::move(user), std::move(member));
}

// The root's global change. Only what is the whole state's follows it: the
// start-up stages.
Follow followRoot(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  return [root](QObject* receiver, std::function<void()> changed) {
    // The receiver is the connection's context, so Qt drops the connection when the receiver is
    // destroyed. `changed` is not called at once, only from the next notification on.
    if (root) QObject::connect(root.data(), &KivoraState::notified, receiver, std::move(changed));
  };
}

// A coroutine of its own, not a capturing lambda: the guard is in its frame.
QCoro::Task<void> logoutOf(QPointer<KivoraState> root, bool server = true) {
  // The flag is handed on to the state's logout. The restricted page and the settings page leave
  // it at true; the settings panel passes its own choice.
  if (!root) co_return;
  QCoro::Task<void> leaving = root->logout(server);
  co_await std::move(leaving);
}

QCoro::Task<void> openExternalOf(QPointer<KivoraState> root, QString url) {
  if (!root) co_return;
  // `url` stays in this frame until the await ends, so the inner call may safely refer to it.
  QCoro::Task<void> opening = root->desktop().openExternal(url);
  co_await std::move(opening);
}

QCoro::Task<void> openLegalPageOf(QPointer<KivoraState> root, QString page) {
  if (!root) co_return;
  // The page's address is asked for when the link is used, so it fits the state at that moment.
  QCoro::Task<void> opening = root->desktop().openExternal(root->legalUrl(page));
  co_await std::move(opening);
}

QCoro::Task<void> chooseLanguageOf(QPointer<KivoraState> root, std::optional<QString> code) {
  if (!root) co_return;
  QCoro::Task<void> choosing = root->chooseLanguage(std::move(code));
  co_await std::move(choosing);
}

}  // namespace

ScreenTexts screenTexts(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  ScreenTexts texts;
  // Once the state is gone a text falls back to its own key, and the language to an empty string.
  texts.t = [root](const QString& key) { return root ? root->t(key) : key; };
  texts.language = [root] { return root ? root->language() : QString(); };
  texts.follow = [root](QObject* receiver, std::function<void()> changed) {
    if (!root) return;
    // The root tells of a new language only through its global change; a
    // screen hears of it once per step of the language's revision.
    QObject::connect(root.data(), &KivoraState::notified, receiver,
                     [root, seen = root->languageRevision(), changed = std::move(changed)]() mutable {
                       if (!root || root->languageRevision() == seen) return;
                       // Stored before the call: if `changed` itself sets off another
                       // notification, the nested run finds the revision already seen and stops,
                       // instead of calling again without end.
                       seen = root->languageRevision();
                       changed();
                     });
  };
  return texts;
}

BreakReminderDeps breakReminderDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  return BreakReminderDeps{state.desktop(), screenTexts(state), [root] {
                             if (root) root->changed();
                           }};
}

LearningStartupDeps learningStartupDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  // The stage is only a getter; it is followRoot that tells the screen when to read it again.
  return LearningStartupDeps{screenTexts(state), [root] { return root ? root->loadingStage() : QString(); },
                             followRoot(state)};
}

RestrictedAccountDeps restrictedAccountDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  // The lambda returns the task instead of detaching it, so the page decides whether to wait for
  // the logout.
  return RestrictedAccountDeps{screenTexts(state), [root] { return logoutOf(root); }};
}

ChatDeps chatDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  // These values go in by position, so their order has to match ChatDeps; the rest is set by name
  // below.
  ChatDeps deps{state.session(), state.navigation(), state.messages(),  state.community(),
                state.desktop(), state.api(),        screenTexts(state)};
  deps.notifier = &state;
  deps.languageRevision = [root] { return root ? root->languageRevision() : 0; };
  deps.changed = [root] {
    if (root) root->changed();
  };
  // Fetched anew on each call, so a caller should not keep the pointer. It is null once the state
  // is gone.
  deps.preferences = [root]() -> Preferences* { return root ? root->preferences() : nullptr; };
  deps.players = messagePlayers();
  deps.selfDeaf = [root] { return root && root->voice().selfDeaf(); };
  deps.startCall = [root](Channel channel) { return startCallOf(root, std::move(channel)); };
  deps.soundboardPlayers = [root](SoundboardPolicy policy) -> std::unique_ptr<SoundboardPlayer> {
    // The standby player stands in when the state is gone, so the caller gets an object here and
    // not a null pointer.
    if (!root) return std::make_unique<StandbySoundboardPlayer>();
    return root->voice().makeSoundboardPlayer(std::move(policy));
  };
  // 1.0 is the answer without a state, so playback that is still running is not silenced by its
  // end.
  deps.appVolume = [root] { return root ? root->voice().applicationVolume() : 1.0; };
  deps.showProfile = [root](QWidget* context, User user, QRectF anchor) {
    showProfileFrom(root, context, std::move(user), anchor);
  };
  deps.personActions = [root](QWidget* context, User user) -> std::vector<MenuAction> {
    if (!root) return {};
    // The member record is looked up when the menu is asked for, so the actions fit the member
    // list of that moment. The profile card's menu passes no record.
    return userContextActions(userContextDeps(*root), context, user, memberOf(*root, user.id()));
  };
  return deps;
}

QuickSwitchDeps quickSwitchDeps(KivoraState& state) {
  return QuickSwitchDeps{state.community(), state.navigation(), screenTexts(state)};
}

SignInDeps signInDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  SignInDeps deps{state.session(), screenTexts(state), state.clock(), state.languageData().deviceLocaleTag};
  deps.countries = [root] { return root ? root->countries() : OrderedMap<QString, QString>(); };
  deps.languages = [root] {
    QList<SignInLanguage> offered;
    // Without a state or its translations the list is empty, so the sign-in page has to cope with
    // no languages on offer.
    if (root && root->i18n())
      for (const I18nCentral::Disponivel& d : root->i18n()->disponiveis()) offered.append({d.codigo, d.nome});
    return offered;
  };
  deps.savedLanguage = [root] { return root ? root->savedLanguage() : std::nullopt; };
  deps.chooseLanguage = [root](std::optional<QString> code) { return chooseLanguageOf(root, std::move(code)); };
  deps.openLegalPage = [root](QString page) { return openLegalPageOf(root, std::move(page)); };
  deps.changed = [root] {
    if (root) root->changed();
  };
  deps.makeContext = [root](QObject* parent) -> AppContext* {
    // A new context is made on each call with the caller's parent; the caller must expect null
    // once the state is gone.
    return root ? new KivoraStateContext(*root, parent) : nullptr;
  };
  deps.qrPanel = [root](std::function<void()> close, QWidget* parent) -> QWidget* {
    // The factory is read at each call, so one that is set after this bundle was built still
    // counts. With no factory set, or no state, there is no panel and the result is null.
    const SignInPage::QrPanelFactory& make = SignInPage::qrPanelFactory();
    return make && root ? make(qrPanelDeps(*root), std::move(close), parent) : nullptr;
  };
  return deps;
}

QrPanelDeps qrPanelDeps(KivoraState& state) { return QrPanelDeps{state.session(), screenTexts(state), state.clock()}; }

ProfileCardDeps profileCardDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  ProfileCardDeps deps{state.session(), state.community(), state.navigation(), screenTexts(state)};
  deps.preferences = [root]() -> Preferences* { return root ? root->preferences() : nullptr; };
  // The guard is passed on as it is, not tested here, so openDmWith receives a null pointer when
  // the state is gone.
  deps.openDm = [root](User user) -> QCoro::Task<void> { return openDmWith(root, std::move(user)); };
  deps.contextActions = [root](QWidget* context, User user) -> std::vector<MenuAction> {
    if (!root) return {};
    return userContextActions(userContextDeps(*root), context, user);
  };
  deps.ownProfileCard = [root](QWidget* context) -> QWidget* {
    // The footer's card needs the shell's neighbours, which are found from the widget that asks.
    // Where `context` yields none, there is no own card and the caller gets null.
    ShellNeighbours* neighbours = ShellNeighbours::of(context);
    if (!root || !neighbours) return nullptr;
    // Created without a parent, so the caller has to place it in a parent or delete it.
    return new OwnProfileCard(footerDeps(*root, *neighbours));
  };
  return deps;
}

UserContextDeps userContextDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  UserContextDeps deps{state.session(), state.community(), state.navigation(), state.voice(), &state.api()};
  deps.openDm = [root](User user) -> QCoro::Task<void> { return openDmWith(root, std::move(user)); };
  // The full profile on the desktop layout, the page below it.
  deps.showProfile = [root](QWidget* context, User user, std::optional<Json> member) {
    if (!root || !context) return;
    ShowProfileOptions options;
    // The layout is judged when the profile opens, not when the bundle is built, so a window
    // resized in between gets the form that fits it.
    options.full = desktopPopovers(context);
    options.member = std::move(member);
    detach(kivora::showProfile(profilePageDeps(*root), context, std::move(user), std::move(options)), "profile");
  };
  return deps;
}

QrScannerDeps qrScannerDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  QrScannerDeps deps{state.session(), state.community(), state.navigation(), screenTexts(state), state.clock()};
  deps.changed = [root] {
    if (root) root->changed();
  };
  return deps;
}

BrowserLoginApprovalDeps browserLoginApprovalDeps(KivoraState& state) {
  return BrowserLoginApprovalDeps{state.session(), screenTexts(state)};
}

ClientUpdateDeps clientUpdateDeps(KivoraState& state) {
  return ClientUpdateDeps{state.session(), state.updater(), state.voice(), screenTexts(state), state.clock()};
}

RegisteredGamesDeps registeredGamesDeps(KivoraState& state) {
  // The preferences are taken as they are at this call, whereas the chat and profile card bundles
  // carry a getter.
  return RegisteredGamesDeps{state.voice(), state.desktop(), state.session(), state.preferences(), screenTexts(state)};
}

SettingsPageDeps settingsPageDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  // Filled by position: the empty braces hold the place of a member that is left at its default,
  // so that the logout action lands in the one after it.
  SettingsPageDeps deps{state.navigation(),
                        state.session(),
                        screenTexts(state),
                        [root] {
                          if (root) root->changed();
                        },
                        {},
                        [root] { return logoutOf(root); }};
  // The learning guide's simple mode, with the section its running step
  // names, the advanced switch and the sections' markers.
  deps.learning = [root] {
    SettingsLearning learning;
    if (!root) return learning;
    // One snapshot serves the mode, the active flag and the section, so the three belong to the
    // same progress. Without a state the page gets the defaults of SettingsLearning.
    const LearningProgress progress = root->desktop().learning();
    learning.simple = progress.simple;
    learning.active = progress.active;
    learning.advanced = root->desktop().learningAdvanced();
    learning.target = progress.current().section;
    return learning;
  };
  deps.learningTarget = [root](QString target, QWidget* control) -> QWidget* {
    // Wraps the control so that the guide can mark it. Without a state the bare control comes
    // back, so the page has a widget to lay out either way.
    return root ? new LearningTarget(learningDeps(*root), std::move(target), control) : control;
  };
  deps.learningToggle = [root](QWidget* parent) -> QWidget* {
    return root ? new LearningAdvancedToggle(learningDeps(*root), parent) : nullptr;
  };
  deps.follow = [root](QObject* receiver, std::function<void()> changed) {
    // Passes on every change of the state, unlike the follow of screenTexts, which lets only a new
    // language through.
    if (root) QObject::connect(root.data(), &KivoraState::notified, receiver, std::move(changed));
  };
  deps.badgeCount = [root]() -> qint64 {
    if (!root) return 0;
    // Adds two separate counts: 3 unread and 2 incoming friend requests show as 5.
    return root->desktop().unreadBadgeCount() + root->community().incomingFriendRequests();
  };
  return deps;
}

SettingsPanelDeps settingsPanelDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  SettingsPanelDeps deps{state.session(),
                         state.desktop(),
                         state.navigation(),
                         state.api(),
                         [root]() -> Preferences* { return root ? root->preferences() : nullptr; },
                         screenTexts(state),
                         [root] {
                           if (root) root->changed();
                         },
                         [root](bool server) { return logoutOf(root, server); }};
  deps.languageChoice = [root]() -> std::optional<QString> {
    return root ? root->savedLanguage() : std::nullopt;
  };
  deps.languages = [root] {
    QList<QPair<QString, QString>> out;
    // The translations may be absent even while the state lives, so both are tested; the result is
    // then an empty list.
    if (root && root->i18n())
      for (const I18nCentral::Disponivel& language : root->i18n()->disponiveis())
        out.append({language.codigo, language.nome});
    return out;
  };
  deps.chooseLanguage = [root](std::optional<QString> code) { return chooseLanguageOf(root, std::move(code)); };
  deps.openExternal = [root](QString url) { return openExternalOf(root, std::move(url)); };
  deps.sessionsRevision = [root]() -> qint64 { return root ? root->session().sessionsRevision() : 0; };
  // The address is taken now, not through the guard, so it is good only as long as the session
  // area's object lives.
  deps.sessionsSignal = &state.session().revision();
  return deps;
}

namespace {

QCoro::Task<void> homePreviewOf(QPointer<KivoraState> root, QPointer<QWidget> context, Json guild, QRectF anchor) {
  if (!root) co_return;
  // `context` is handed on still guarded and untested, because the window may close while the
  // preview loads. The discovery bundle is built only after the state has been tested.
  QCoro::Task<void> showing = openDiscoveryGuild(context, discoveryDeps(*root), std::move(guild), anchor);
  co_await std::move(showing);
}

QCoro::Task<void> homeJoinOf(QPointer<KivoraState> root, QPointer<QWidget> context, Json guild) {
  if (!root) co_return;
  QCoro::Task<void> joining = joinDiscoveryGuild(context, discoveryDeps(*root), std::move(guild));
  co_await std::move(joining);
}

}  // namespace

HomeActions homeActions(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  // The server directory's preview and join, for servers the user is not in.
  return HomeActions{&state.home(),
                     &state.navigation(),
                     &state.community(),
                     &state.voice(),
                     &state.desktop(),
                     [root](QWidget* context, Json guild, QRectF anchor) {
                       // The bare widget pointer is wrapped before the coroutine starts, so that
                       // its frame holds a guard and not a pointer that may dangle.
                       return homePreviewOf(root, QPointer<QWidget>(context), std::move(guild), anchor);
                     },
                     [root](QWidget* context, Json guild) {
                       return homeJoinOf(root, QPointer<QWidget>(context), std::move(guild));
                     }};
}

HomeHeroDeps homeHeroDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  // The last member, the foreground test, answers true when the state is gone, so a missing state
  // does not count as a hidden window.
  return HomeHeroDeps{homeActions(state), screenTexts(state), followRoot(state), &state.clock(),
                      [root] { return !root || root->home().foreground(); }};
}

GuildAdminDeps guildAdminDeps(KivoraState& state) {
  // The screens live inside the state's window: the root outlives them.
  KivoraState* root = &state;
  // The API getter returns a reference, which has no empty value to fall back on, so it uses the
  // plain pointer. The change callback can simply do nothing, so it uses the guard.
  QPointer<KivoraState> guard(&state);
  GuildAdminDeps deps{state.navigation(),
                      state.community(),
                      state.session(),
                      [root]() -> HttpApi& { return root->api(); },
                      state.clock(),
                      screenTexts(state),
                      [guard] {
                        if (guard) guard->changed();
                      }};
  return deps;
}

}  // namespace kivora
