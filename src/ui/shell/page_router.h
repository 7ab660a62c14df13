#pragma once
// The one place that turns a page name into the page shown in the content
// area. The route itself is a pure rule (routeFor), tested as a table; the
// view is built from the page factories of the feature screens that exist
// (page_factories.cpp), and a page whose screen is not built yet stands in
// as a placeholder with its translated name. Every page sits inside the
// learning paths' observer; the pages of an open server also inside the
// onboarding prompt.
#include <QString>
#include <QStringList>

class QWidget;

namespace kivora {

class KivoraState;

// What the router reads of the state.
struct PageRouteInputs {
  bool channelOpen = false;
  QString channelType;  // of the open channel
  // The user of a profile opened through a link; empty when none.
  QString linkedProfileId;
  // The stream and clip the live viewer opens.
  QString liveUser;
  QString liveClip;
};

struct PageRoute {
  QString page;  // the routed name
  // The page built: "ChatPage", "FriendsPage", ... or "EmptyState" for a
  // name the table lacks.
  QString view;
  // The variant the page is built in: "full", "create", "join", "studio",
  // "directory", the store's section, the profile's tab; empty when the page
  // has one form.
  QString mode;
  // Inside the server onboarding prompt ("chat", "voice", "guildOverview").
  bool onboarding = false;
  // A change of key builds a fresh page where the name alone would keep it.
  QString key;
};

PageRoute routeFor(const QString& page, const PageRouteInputs& inputs);
// Every name the table routes, in its order; a placeholder shows the name
// as a text key.
QStringList routedPageNames();

// The inputs as the state holds them now.
PageRouteInputs pageRouteInputs(const KivoraState& state);

// A page screen: builds the page of `route`.
using PageFactory = QWidget* (*)(KivoraState& state, const PageRoute& route, QWidget* parent);

// The factory of a route's view; none while that screen is not built.
PageFactory pageFactory(const QString& view);

// The view of `page` (the state's page when empty): the routed page inside
// its pass-through wrappers, never nothing.
QWidget* routePage(KivoraState& state, const QString& page, QWidget* parent);

// The wrappers' object names, for the views that look for them.
inline constexpr const char* kLearningObservedName = "LearningObserved";
inline constexpr const char* kOnboardingPromptName = "GuildOnboardingPrompt";
// The stand-in of a page whose screen is not built yet.
inline constexpr const char* kPagePlaceholderName = "pagePlaceholder";

}  // namespace kivora
