#include "ui/shell/screen_deps.h"

#include "ui/chat/chat_page.h"
#include "ui/chat/pins_panel.h"
#include "ui/chat/tile_context.h"

#include <QPointer>

#include "data/i18n_central.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_context.h"
#include "ui/footer/footer_deps.h"
#include "ui/footer/own_profile_card.h"
#include "ui/invites/invite_card.h"
#include "ui/shell/discovery_deps.h"
#include "ui/kivora_state_context.h"
#include "ui/shell_neighbours.h"

namespace kivora {

namespace {

QCoro::Task<void> openDmOf(QPointer<KivoraState> root, QString userId) {
  if (!root) co_return;
  QCoro::Task<void> opening = root->community().openDm(std::move(userId));
  co_await std::move(opening);
}

QCoro::Task<void> startCallOf(QPointer<KivoraState> root, Channel channel) {
  if (!root) co_return;
  QCoro::Task<void> starting = root->voice().startCall(std::move(channel));
  co_await std::move(starting);
}

// The member record of a person in the open guild's list, if they are in it.
std::optional<Json> memberOf(KivoraState& state, const QString& userId) {
  for (const Json& m : state.community().members())
    if (stringAt(field(m, "user"), "id") == userId) return m;
  return std::nullopt;
}

// A person the conversation shows: beside what was clicked, the card (for
// oneself the own profile card), on the desktop layout; the full profile
// without a place or in a narrow window.
void showProfileFrom(QPointer<KivoraState> root, QWidget* context, User user, QRectF anchor) {
  if (!root || !context || user.id().isEmpty()) return;
  std::optional<Json> member = memberOf(*root, user.id());
  if (!anchor.isNull() && desktopPopovers(context)) {
    detach(showUserPopover(QPointer<QWidget>(context), profileCardDeps(*root), std::move(user), anchor,
                           std::move(member)),
           "profile card");
    return;
  }
  const UserContextDeps people = userContextDeps(*root);
  people.showProfile(context, std::move(user), std::move(member));
}

QCoro::Task<void> profilePageOf(QPointer<KivoraState> root, QString username) {
  if (!root) co_return;
  QCoro::Task<void> opening = root->navigation().openProfileLink(std::move(username));
  co_await std::move(opening);
}

// The root's global change. Only what is the whole state's follows it: the
// start-up stages.
Follow followRoot(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  return [root](QObject* receiver, std::function<void()> changed) {
    if (root) QObject::connect(root.data(), &KivoraState::notified, receiver, std::move(changed));
  };
}

// A coroutine of its own, not a capturing lambda: the guard is in its frame.
QCoro::Task<void> logoutOf(QPointer<KivoraState> root) {
  if (!root) co_return;
  QCoro::Task<void> leaving = root->logout();
  co_await std::move(leaving);
}

QCoro::Task<void> openLegalPageOf(QPointer<KivoraState> root, QString page) {
  if (!root) co_return;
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
  texts.t = [root](const QString& key) { return root ? root->t(key) : key; };
  texts.language = [root] { return root ? root->language() : QString(); };
  texts.follow = [root](QObject* receiver, std::function<void()> changed) {
    if (!root) return;
    // The root tells of a new language only through its global change; a
    // screen hears of it once per step of the language's revision.
    QObject::connect(root.data(), &KivoraState::notified, receiver,
                     [root, seen = root->languageRevision(), changed = std::move(changed)]() mutable {
                       if (!root || root->languageRevision() == seen) return;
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
  return LearningStartupDeps{screenTexts(state), [root] { return root ? root->loadingStage() : QString(); },
                             followRoot(state)};
}

RestrictedAccountDeps restrictedAccountDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  return RestrictedAccountDeps{screenTexts(state), [root] { return logoutOf(root); }};
}

ChatDeps chatDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  ChatDeps deps{state.session(), state.navigation(), state.messages(),  state.community(),
                state.desktop(), state.api(),        screenTexts(state)};
  deps.notifier = &state;
  deps.languageRevision = [root] { return root ? root->languageRevision() : 0; };
  deps.changed = [root] {
    if (root) root->changed();
  };
  deps.preferences = [root]() -> Preferences* { return root ? root->preferences() : nullptr; };
  deps.players = messagePlayers();
  deps.selfDeaf = [root] { return root && root->voice().selfDeaf(); };
  deps.startCall = [root](Channel channel) { return startCallOf(root, std::move(channel)); };
  deps.soundboardPlayers = [root](SoundboardPolicy policy) -> std::unique_ptr<SoundboardPlayer> {
    if (!root) return std::make_unique<StandbySoundboardPlayer>();
    return root->voice().makeSoundboardPlayer(std::move(policy));
  };
  deps.appVolume = [root] { return root ? root->voice().applicationVolume() : 1.0; };
  deps.showProfile = [root](QWidget* context, User user, QRectF anchor) {
    showProfileFrom(root, context, std::move(user), anchor);
  };
  deps.personActions = [root](QWidget* context, User user) -> std::vector<MenuAction> {
    if (!root) return {};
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
    return root ? new KivoraStateContext(*root, parent) : nullptr;
  };
  deps.qrPanel = [root](std::function<void()> close, QWidget* parent) -> QWidget* {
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
  deps.openDm = [root](User user) -> QCoro::Task<void> { return openDmOf(root, user.id()); };
  deps.contextActions = [root](QWidget* context, User user) -> std::vector<MenuAction> {
    if (!root) return {};
    return userContextActions(userContextDeps(*root), context, user);
  };
  deps.ownProfileCard = [root](QWidget* context) -> QWidget* {
    ShellNeighbours* neighbours = ShellNeighbours::of(context);
    if (!root || !neighbours) return nullptr;
    return new OwnProfileCard(footerDeps(*root, *neighbours));
  };
  return deps;
}

UserContextDeps userContextDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  UserContextDeps deps{state.session(), state.community(), state.navigation(), state.voice(), &state.api()};
  deps.openDm = [root](User user) -> QCoro::Task<void> { return openDmOf(root, user.id()); };
  deps.showProfile = [root](QWidget* context, User user, std::optional<Json> member) {
    if (!root || !context) return;
    const std::optional<User>& own = root->session().user();
    if (own && own->id() == user.id() && !member) {
      if (!user.username().isEmpty()) detach(profilePageOf(root, user.username()), "profile page");
      return;
    }
    detach(showFullUserProfile(QPointer<QWidget>(context), profileCardDeps(*root), std::move(user), std::move(member)),
           "full profile");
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
  return RegisteredGamesDeps{state.voice(), state.desktop(), state.session(), state.preferences(), screenTexts(state)};
}

SettingsPageDeps settingsPageDeps(KivoraState& state) {
  QPointer<KivoraState> root(&state);
  return SettingsPageDeps{state.navigation(),
                          state.session(),
                          screenTexts(state),
                          [root] {
                            if (root) root->changed();
                          },
                          {},
                          [root] { return logoutOf(root); }};
}

}  // namespace kivora
