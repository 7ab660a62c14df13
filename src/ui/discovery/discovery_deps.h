#pragma once
// What the server directory, the server preview and the preview page read
// and call: the areas, the REST client for the directory (which is not part
// of the state), the preference store, the language, and the views of
// neighbouring features placed on the page.
#include <QString>
#include <functional>
#include <memory>

#include "ui/screen_texts.h"

class QWidget;

namespace kivora {

class Clock;
class CommunityArea;
class DesktopArea;
class DownloadsFolder;
class HttpApi;
class NavigationArea;
class Preferences;
class SessionArea;

struct DiscoveryDeps {
  SessionArea& session;
  CommunityArea& community;
  NavigationArea& navigation;
  DesktopArea& desktop;
  HttpApi& api;
  // None: the list form is not kept.
  Preferences* preferences;
  ScreenTexts texts;
  Clock& clock;
  // Calls `changed` on every change notification of the state.
  Follow stateChanges;
  // The product site's host of the public page and invite links.
  QString siteHost;
  // The build's distribution channel ("site", "web", "play", "appstore").
  QString channel;
  // The live-stream directory of the section "live" and the home hero in
  // its directory form; none: the place stays empty.
  std::function<QWidget*(QWidget* parent)> liveDirectory = {};
  // Whether the application is in the foreground for the window of `view`
  // (shown, not minimised, not suspended), and its changes; none: always.
  std::function<bool(const QWidget* view)> foreground = {};
  Follow foregroundChanges = {};
  // Where saved pictures go; none: saving fails with "Downloads unavailable".
  std::shared_ptr<DownloadsFolder> downloads = {};
  std::function<QWidget*(QWidget* parent)> spotlight = {};
};

}  // namespace kivora
