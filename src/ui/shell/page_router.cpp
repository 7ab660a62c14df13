/*
 * Resolves a page name to a widget in two stages. A table lookup, corrected by a few rules for
 * single pages, first yields a PageRoute of plain strings and one flag. routePage then fills the
 * inputs from the navigation area, builds the view that route asks for, tags it with the route's
 * view and key, and wraps it. The rules need no widget and no state object, so a new special case
 * belongs in routeFor and any value it depends on in PageRouteInputs.
 */
#include "ui/shell/page_router.h"

#include <QLabel>
#include <QVBoxLayout>

#include "model/records/channel.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/layout/layout_controls.h"
#include "ui/learning/learning_observed.h"
#include "ui/shell/learning_screen_deps.h"

namespace kivora {

namespace {

// Plain character pointers let the whole table be constexpr; the strings become QStrings only when
// a row matches. An empty mode here ends up as an empty PageRoute::mode.
struct Row {
  const char* page;
  const char* view;
  const char* mode;
};

// In the order the names are compared; the first match wins.
constexpr Row kRoutes[] = {
    {"chat", "ChatPage", "full"},
    {"voice", "VoicePage", ""},
    {"call", "CallPage", "full"},
    {"home", "HomePage", ""},
    {"learn", "LearnPage", ""},
    {"friends", "FriendsPage", ""},
    {"promote", "PromotePage", ""},
    {"inbox", "InboxPage", "full"},
    {"invitations", "SocialInvitationsPage", ""},
    {"help", "HelpPage", ""},
    {"appInfo", "AppInfoPage", ""},
    {"safety", "SafetyPage", ""},
    {"family", "FamilyPage", ""},
    {"profile", "ProfilePage", "profileMain"},
    {"linkedProfile", "ProfilePage", "profileMain"},
    {"settings", "SettingsPage", ""},
    {"missions", "MissionsPage", ""},
    {"channelInfo", "ChannelInfoPage", ""},
    {"freeLibrary", "StorePage", "freeLibrary"},
    {"store", "StorePage", "store"},
    {"createServer", "GuildCreatePage", "create"},
    {"joinServer", "GuildCreatePage", "join"},
    {"serverSettings", "GuildSettingsPage", ""},
    {"search", "SearchPage", ""},
    {"events", "EventsPage", ""},
    {"admin", "AdminPage", ""},
    {"news", "NewsPage", ""},
    {"explore", "DiscoveryPage", ""},
    {"liveStudio", "LiveHub", "studio"},
    {"liveDiscover", "LiveHub", "directory"},
    {"liveViewer", "LiveViewerPage", ""},
    {"guildPreview", "GuildAccessPreviewPage", ""},
    {"guildOverview", "GuildOverviewPage", ""},
};

// A pass-through frame: the server onboarding's wrapper holds its child and
// nothing else yet.
QWidget* passThrough(const char* name, QWidget* child, QWidget* parent) {
  // The child is usually built under the outer parent, so it is moved into the frame, which owns
  // it from then on. Zero margins and spacing give the child the frame's whole area.
  auto* frame = new QWidget(parent);
  frame->setObjectName(QLatin1String(name));
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  child->setParent(frame);
  column->addWidget(child);
  return frame;
}

// The page of a screen that is not built yet: its translated name, where
// the page will be.
QWidget* placeholder(KivoraState& state, const PageRoute& route, QWidget* parent) {
  // The routed name doubles as the text key, so a page added to the table without a screen needs a
  // translation under that same name.
  auto* label = new QLabel(state.t(route.page), parent);
  label->setObjectName(QLatin1String(kPagePlaceholderName));
  label->setProperty("routedView", route.view);
  label->setAlignment(Qt::AlignCenter);
  // Plain text keeps a label from guessing rich text out of the translation's characters.
  label->setTextFormat(Qt::PlainText);
  label->setFont(KivoraTheme::of(parent).text.titleMedium.font());
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  return label;
}

}  // namespace

// Starts from EmptyState with no mode, so an unknown name needs no branch of its own. The live
// viewer's key begins with the length of the user's name: user "a/b" with clip "c" gives
// "live-viewer-3:a/b/c", while user "a" with clip "b/c" gives "live-viewer-1:a/b/c". Without the
// length both would read the same and the second stream would pass for the first.
PageRoute routeFor(const QString& page, const PageRouteInputs& in) {
  PageRoute route;
  route.page = page;
  route.view = QStringLiteral("EmptyState");
  for (const Row& row : kRoutes) {
    if (page != QLatin1String(row.page)) continue;
    route.view = QLatin1String(row.view);
    route.mode = QLatin1String(row.mode);
    break;
  }
  if (page == QLatin1String("chat")) {
    // The table's "full" is meant for ChatPage, so both replacements clear it. route.page stays
    // "chat" even when the view becomes FriendsPage or ForumPage.
    if (!in.channelOpen) {
      route.view = QStringLiteral("FriendsPage");
      route.mode.clear();
    } else if (in.channelType == QLatin1String("forum")) {
      route.view = QStringLiteral("ForumPage");
      route.mode.clear();
    }
  }
  // "profile" shares the view and mode of "linkedProfile" but has an empty key, which keeps the
  // two apart. With no linked user the key is "linked-profile-null".
  if (page == QLatin1String("linkedProfile"))
    route.key = QStringLiteral("linked-profile-") +
                (in.linkedProfileId.isEmpty() ? QStringLiteral("null") : in.linkedProfileId);
  // The pair itself, so that no stream name can pass for another pair.
  if (page == QLatin1String("liveViewer"))
    route.key = QStringLiteral("live-viewer-%1:%2/%3").arg(in.liveUser.size()).arg(in.liveUser, in.liveClip);
  // Judged by the page name and not by the view, so "chat" without an open channel shows
  // FriendsPage inside the onboarding frame, while "friends" shows it bare.
  route.onboarding =
      page == QLatin1String("chat") || page == QLatin1String("voice") || page == QLatin1String("guildOverview");
  return route;
}

QStringList routedPageNames() {
  QStringList names;
  for (const Row& row : kRoutes) names << QLatin1String(row.page);
  return names;
}

// Missing values are flattened to empty strings here, so routeFor has no optionals to handle. A
// live stream without a clip and one with an empty clip therefore get the same key.
PageRouteInputs pageRouteInputs(const KivoraState& state) {
  PageRouteInputs in;
  const std::optional<Channel> channel = state.navigation().channel();
  in.channelOpen = channel.has_value();
  if (channel) in.channelType = channel->type();
  // A second linked profile is another key, so its page is made afresh.
  if (const std::optional<User>& linked = state.navigation().linkedProfileUser()) in.linkedProfileId = linked->id();
  in.liveUser = state.navigation().liveUser();
  in.liveClip = state.navigation().liveClip().value_or(QString());
  return in;
}

QWidget* routePage(KivoraState& state, const QString& page, QWidget* parent) {
  const QString name = page.isEmpty() ? state.navigation().page() : page;
  const PageRoute route = routeFor(name, pageRouteInputs(state));
  QWidget* view = nullptr;
  // The view comes from one of three sources: the empty state built here, the registered factory,
  // or the placeholder below.
  if (route.view == QLatin1String("EmptyState")) {
    view = new EmptyState(QStringLiteral("emptyTitle"), QStringLiteral("emptyBody"),
                          EmptyState::Options{QString(), QStringLiteral("thinking"), nullptr, false}, parent);
  } else if (PageFactory make = pageFactory(route.view)) {
    view = make(state, route, parent);
  }
  // Catches both a view without a factory and a factory that returned null, so the property calls
  // that follow have a widget to work on.
  if (!view) view = placeholder(state, route, parent);
  // Set before any wrapping, so the properties sit on the routed view itself and not on the widget
  // this function returns.
  view->setProperty("routedView", route.view);
  view->setProperty("routeKey", route.key);
  // From here view is the frame, and the observer below then wraps the frame, which makes the
  // observer the outermost widget.
  if (route.onboarding) view = passThrough(kOnboardingPromptName, view, parent);
  // The router observes every page as a whole: a settings section and the
  // learn page's guide are observed from inside those pages.
  return new LearningObserved(learningDeps(state), route.page, QString(), false, view, parent);
}

}  // namespace kivora
