// The feature screens the router can build, by the route's view name. The
// list is written out for the reason page_registry.cpp gives: a screen that
// registered itself from a static initialiser would be dropped by the
// linker. A screen that is not listed shows as its page's placeholder.
#include "ui/shell/page_router.h"

#include <QHash>

#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include <QLabel>

#include "model/records/user.h"
#include "state/session/session_area.h"
#include "ui/chat/chat_page.h"
#include "ui/learning/learn_page.h"
#include "ui/shell/kivora_news.h"
#include "ui/shell/kivora_ecosystem.h"
#include "ui/learning/learning_observed.h"
#include "ui/learning/learning_preferences.h"
#include "ui/kit/k_button.h"
#include <QVBoxLayout>
#include "ui/shell/learning_screen_deps.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/guild_admin/guild_create_page.h"
#include "ui/guild_admin/guild_settings_page.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/profile_deps.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/account_settings.h"
#include "ui/settings/appearance_settings.h"
#include "ui/settings/connection_settings.h"
#include "ui/settings/privacy_settings.h"
#include "ui/settings/session_settings.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_small_panels.h"
#include "ui/settings/usage_settings.h"
#include "ui/shell/screen_deps.h"
#include "ui/discovery/discovery_page.h"
#include "ui/discovery/guild_access_preview_page.h"
#include "ui/shell/discovery_deps.h"
#include "ui/social_invitations/social_invitations_page.h"
#include "ui/shell/voice_screen_deps.h"
#include "ui/voice/voice_page.h"
#include "ui/shell/missions_deps.h"
#include "ui/shell/free_library_deps.h"
#include "ui/friends/friends_page.h"
#include "ui/inbox/inbox_page.h"
#include "ui/search/search_page.h"
#include "ui/shell/friends_screen_deps.h"
#include "ui/shell/home_page_deps.h"

namespace kivora {

namespace {

// The pointer is taken by value so that the coroutine frame owns its copy; a reference could
// dangle once the caller's callback has returned. The task is held in a local for the whole wait,
// and the state is not touched after it.
QCoro::Task<void> runClientUpdateOf(QPointer<KivoraState> root) {
  if (!root) co_return;
  QCoro::Task<void> running = root->session().runClientUpdate();
  co_await std::move(running);
}

// The factories share one signature so that pageFactory can keep them as plain function pointers;
// one that needs nothing from the route leaves that parameter unnamed.
QWidget* chatPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new ChatPage(chatDeps(state), false, parent);
}

// The panel of each settings section, by its id. Every panel that is built
// is listed here; a section without one shows the empty state.
using SettingsPanelFactory = QWidget* (*)(KivoraState& state, const QString& id, QWidget* parent);

// A panel in the settings' standard frame, titled with its section.
QWidget* framedPanel(const QString& id, QWidget* panel, QWidget* parent) {
  // The id serves as the frame's title, so the appearance section comes out as its panel inside a
  // PageFrame made with "appearance". The one width keeps the framed sections aligned with each
  // other.
  PageFrame::Options options;
  options.maxWidth = kSettingsMetrics.framedPanelWidth;
  return new PageFrame(id, {panel}, options, parent);
}

// This panel and the five after it go back without the frame, which is why they leave the id
// unnamed.
QWidget* activityPanel(KivoraState& state, const QString&, QWidget* parent) {
  return new RegisteredGames(registeredGamesDeps(state), parent);
}
QWidget* scanQrPanel(KivoraState& state, const QString&, QWidget* parent) {
  return new QrScannerPage(qrScannerDeps(state), parent);
}
// From here to the about section the panels draw on the same settingsPanelDeps, so a change to
// those deps reaches all of them.
QWidget* accountPanel(KivoraState& state, const QString&, QWidget* parent) {
  return new AccountSettings(settingsPanelDeps(state), parent);
}
QWidget* usagePanel(KivoraState& state, const QString&, QWidget* parent) {
  return new UsageSettings(settingsPanelDeps(state), parent);
}
QWidget* sessionsPanel(KivoraState& state, const QString&, QWidget* parent) {
  return new SessionSettings(settingsPanelDeps(state), parent);
}
QWidget* connectionsPanel(KivoraState& state, const QString&, QWidget* parent) {
  return new ConnectionSettings(settingsPanelDeps(state), parent);
}
QWidget* appearancePanel(KivoraState& state, const QString& id, QWidget* parent) {
  return framedPanel(id, new AppearanceSettings(settingsPanelDeps(state), parent), parent);
}
QWidget* privacyPanel(KivoraState& state, const QString& id, QWidget* parent) {
  return framedPanel(id, new PrivacySettings(settingsPanelDeps(state), parent), parent);
}
QWidget* accessibilityPanel(KivoraState& state, const QString& id, QWidget* parent) {
  return framedPanel(id, new AccessibilitySettings(settingsPanelDeps(state), parent), parent);
}
QWidget* streamerPanel(KivoraState& state, const QString& id, QWidget* parent) {
  return framedPanel(id, new StreamerSettings(settingsPanelDeps(state), parent), parent);
}
QWidget* languagePanel(KivoraState& state, const QString& id, QWidget* parent) {
  return framedPanel(id, new LanguageSettings(settingsPanelDeps(state), parent), parent);
}
QWidget* aboutPanel(KivoraState& state, const QString& id, QWidget* parent) {
  // Both callbacks below can run long after this function has returned, so they hold the guarded
  // pointer instead of the state reference.
  QPointer<KivoraState> root(&state);
  // Either an open call or a joined voice channel counts as being in a call; a state that is gone
  // counts as not being in one.
  auto inCall = [root] { return root && (root->voice().call() || root->voice().voiceChannel()); };
  auto update = [root] { return runClientUpdateOf(root); };
  // The application's information, then the maker's ecosystem below it.
  PageFrame::Options options;
  // The frame is built here rather than through framedPanel because that helper takes a single
  // panel and this section stacks two. The width is the same, so keep the two in step.
  options.maxWidth = kSettingsMetrics.framedPanelWidth;
  return new PageFrame(id,
                       {new AboutSettings(settingsPanelDeps(state), state.updater(), inCall, update, parent),
                        ecosystemFooter(state, parent)},
                       options, parent);
}

// The learning path's preferences, and the way to the learn page.
QWidget* learnPanel(KivoraState& state, const QString& id, QWidget* parent) {
  // The preferences and the button are gathered in one box, because framedPanel takes a single
  // widget.
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("settings-learn"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kSettingsMetrics.rowGap);
  column->addWidget(new Panel(new LearningPreferences(learningDeps(state), box), kPanelMetrics.padding, box));
  // Only the navigation is guarded, since it is all the button's callback uses when it is clicked
  // later.
  QPointer<NavigationArea> navigation(&state.navigation());
  auto* open = new KButton(QStringLiteral("learn"), [navigation] {
    if (navigation) navigation->open(QStringLiteral("learn"));
  }, box);
  open->setObjectName(QStringLiteral("settings-learn-open"));
  // The left alignment keeps the button at its own width; without it the layout would stretch the
  // button across the column.
  column->addWidget(open, 0, Qt::AlignLeft);
  // The stretch takes the spare height, so the panel and the button stay together at the top.
  column->addStretch(1);
  return framedPanel(id, box, parent);
}

// The profile section: one's own profile, as the editor beside its preview
// on a wide window and as the phone profile on a narrow one.
QWidget* profilePanel(KivoraState& state, const QString&, QWidget* parent) {
  const std::optional<User>& own = state.session().user();
  // Without a signed-in user the section is a blank widget rather than null, because
  // settingsContent hands the result on to be wrapped.
  if (!own) return new QWidget(parent);
  return new ProfilePage(profilePageDeps(state), *own, false, desktopPopovers(parent), QStringLiteral("profileMain"),
                         parent);
}

// Returns null for an id without a panel, which settingsSectionPanel turns into the empty state.
// The table is built on the first call and holds only function pointers, so it keeps nothing of
// any KivoraState.
SettingsPanelFactory settingsPanelFactory(const QString& id) {
  static const QHash<QString, SettingsPanelFactory> factories = {
      {QStringLiteral("activity"), &activityPanel},
      {QStringLiteral("scanQr"), &scanQrPanel},
      {QStringLiteral("myAccount"), &accountPanel},
      {QStringLiteral("usage"), &usagePanel},
      {QStringLiteral("sessions"), &sessionsPanel},
      {QStringLiteral("connections"), &connectionsPanel},
      {QStringLiteral("appearance"), &appearancePanel},
      {QStringLiteral("privacy"), &privacyPanel},
      {QStringLiteral("accessibility"), &accessibilityPanel},
      {QStringLiteral("streamer"), &streamerPanel},
      {QStringLiteral("language"), &languagePanel},
      {QStringLiteral("about"), &aboutPanel},
      {QStringLiteral("learn"), &learnPanel},
      {QStringLiteral("profile"), &profilePanel},
  };
  return factories.value(id, nullptr);
}

// Gives back a widget for every id: "usage" finds usagePanel, while an id missing from the table
// gets the EmptyState named "settings-empty". A new panel function must keep to this and not
// return null.
QWidget* settingsSectionPanel(KivoraState& state, const QString& id, QWidget* parent) {
  if (SettingsPanelFactory factory = settingsPanelFactory(id)) return factory(state, id, parent);
  auto* empty = new EmptyState(QStringLiteral("emptyTitle"), QStringLiteral("emptyBody"), EmptyState::Options{}, parent);
  empty->setObjectName(QStringLiteral("settings-empty"));
  return empty;
}

QWidget* eventsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new EventsPage(eventsPageDeps(state), parent);
}

// Every section is watched by the learning guide: its settings steps are
// done once their section shows.
QWidget* settingsContent(KivoraState& state, const QString& id, QWidget* parent) {
  // The panel is built first and then handed to the observer together with its section id, so the
  // empty state of an unlisted section is wrapped as well.
  QWidget* panel = settingsSectionPanel(state, id, parent);
  return new LearningObserved(learningDeps(state), QStringLiteral("settings"), id, false, panel, parent);
}

// Uses the same learningDeps as the settings' learn section and the observer around each section.
QWidget* learnPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new LearnPage(learningDeps(state), parent);
}

// An adapter: newsScreen takes no route, and the table needs the PageFactory signature.
QWidget* newsPage(KivoraState& state, const PageRoute&, QWidget* parent) { return newsScreen(state, parent); }

QWidget* missionsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new MissionsPage(missionsDeps(state), parent);
}

// The store shows its free library section; the catalogue itself is not
// built yet and shows as its placeholder.
QWidget* storePage(KivoraState& state, const PageRoute& route, QWidget* parent) {
  // Null asks for the placeholder. Any mode other than "freeLibrary" ends here, an empty one
  // included.
  if (route.mode != QLatin1String("freeLibrary")) return nullptr;
  return new FreeLibraryPage(freeLibraryDeps(state), parent);
}

QWidget* settingsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  // An administrator's "admin" tab is the staff console in place of the
  // whole page, which is not built yet.
  const std::optional<User>& user = state.session().user();
  // All three conditions must hold, and the user is tested before it is read. Someone who is not
  // an administrator still gets the ordinary settings page with the tab set to "admin", and that
  // id has no entry in the panel table.
  if (state.navigation().settingsTab() == QLatin1String("admin") && user && user->admin()) return nullptr;
  QPointer<KivoraState> root(&state);
  SettingsPageDeps deps = settingsPageDeps(state);
  // Set after settingsPageDeps has filled the rest, so this is the content the page receives. It
  // is called for a section by its id, possibly long after this function has returned, hence the
  // guarded state and the null once that is gone.
  deps.content = [root](const QString& id, QWidget* holder) -> QWidget* {
    return root ? settingsContent(*root, id, holder) : nullptr;
  };
  return new SettingsPage(std::move(deps), parent);
}

QWidget* guildSettingsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new GuildSettingsPage(guildAdminDeps(state), parent);
}

// One page serves both creating and joining. Only the mode "join" passes true; any other mode, an
// empty one included, passes false.
QWidget* guildCreatePage(KivoraState& state, const PageRoute& route, QWidget* parent) {
  QPointer<NavigationArea> navigation(&state.navigation());
  // The desktop card closes back to where the user came from.
  auto close = [navigation] {
    // With a history the card returns to the previous page; opened without one, it goes home. The
    // second branch tests the pointer again because the first also fails when the navigation is
    // gone.
    if (navigation && navigation->canGoBack()) navigation->navigateBack();
    else if (navigation) navigation->open(QStringLiteral("home"));
  };
  return new GuildCreatePage(guildAdminDeps(state), route.mode == QLatin1String("join"), close, parent);
}

// Discovery, the access preview and the social invitations share discoveryDeps, so a change there
// reaches all three.
QWidget* discoveryPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new DiscoveryPage(discoveryDeps(state), parent);
}

QWidget* guildAccessPreviewPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new GuildAccessPreviewPage(discoveryDeps(state), parent);
}

QWidget* socialInvitationsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  QPointer<KivoraState> root(&state);
  // The callback leads to the friends page by a fixed name, not back through the history, and does
  // nothing once the state is gone.
  return new SocialInvitationsPage(discoveryDeps(state), [root] {
    if (root) root->navigation().open(QStringLiteral("friends"));
  }, parent);
}

// "profile": one's own profile; "linkedProfile": the user a profile link
// opened, else one's own. The page is not closable there.
QWidget* profilePage(KivoraState& state, const PageRoute& route, QWidget* parent) {
  const std::optional<User>& linked = state.navigation().linkedProfileUser();
  const std::optional<User>& own = state.session().user();
  // With a linked user set, "linkedProfile" shows that user, while "profile" still shows one's
  // own. With no linked user both fall back to one's own. The pointer refers into the optional it
  // was taken from, so it is used at once and must not be stored.
  const User* user = route.page == QLatin1String("linkedProfile") && linked ? &*linked : own ? &*own : nullptr;
  // Reached when no linked user applies and nobody is signed in; null leaves the placeholder in
  // place.
  if (!user) return nullptr;
  // A route without a mode opens on "profileMain", the same one the settings' profile section
  // passes; any other mode goes through unchanged.
  return new ProfilePage(profilePageDeps(state), *user, false, false,
                         route.mode.isEmpty() ? QStringLiteral("profileMain") : route.mode, parent);
}

QWidget* voicePage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new VoicePage(voiceDeps(state), parent);
}

QWidget* homePage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new HomePage(homePageDeps(state), parent);
}

QWidget* friendsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new FriendsPage(friendsDeps(state), parent);
}

// The inbox and the search are built on the same chatDeps as the chat page, so a change made there
// for one of them affects all three.
QWidget* inboxPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new InboxPage(chatDeps(state), false, parent);
}

QWidget* searchPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new SearchPage(chatDeps(state), parent);
}

}  // namespace

// The key is the route's view name, not its page name: "ProfilePage" serves both "profile" and
// "linkedProfile". Null means the view is not listed. A listed factory can return null too, as the
// store, settings and profile factories do, so the caller has to handle both cases. A new screen
// needs a function above and its entry here.
PageFactory pageFactory(const QString& view) {
  static const QHash<QString, PageFactory> factories = {
      {QStringLiteral("ChatPage"), &chatPage},
      {QStringLiteral("SettingsPage"), &settingsPage},
      {QStringLiteral("LearnPage"), &learnPage},
      {QStringLiteral("GuildSettingsPage"), &guildSettingsPage},
      {QStringLiteral("GuildCreatePage"), &guildCreatePage},
      {QStringLiteral("DiscoveryPage"), &discoveryPage},
      {QStringLiteral("GuildAccessPreviewPage"), &guildAccessPreviewPage},
      {QStringLiteral("SocialInvitationsPage"), &socialInvitationsPage},
      {QStringLiteral("ProfilePage"), &profilePage},
      {QStringLiteral("VoicePage"), &voicePage},
      {QStringLiteral("EventsPage"), &eventsPage},
      {QStringLiteral("NewsPage"), &newsPage},
      {QStringLiteral("MissionsPage"), &missionsPage},
      {QStringLiteral("StorePage"), &storePage},
      {QStringLiteral("FriendsPage"), &friendsPage},
      {QStringLiteral("HomePage"), &homePage},
      {QStringLiteral("InboxPage"), &inboxPage},
      {QStringLiteral("SearchPage"), &searchPage},
  };
  return factories.value(view, nullptr);
}

}  // namespace kivora
