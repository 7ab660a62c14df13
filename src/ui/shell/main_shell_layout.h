#pragma once
// What the signed-in window shows, as one pure decision over the values the
// shell body rebuilds on: the phone or the desktop layout, the page under an
// overlay, the side column, the header, the strips and whether the page may
// show while a capture masks private things.
#include <QString>

namespace kivora {

enum class ShellOverlay { none, settings, createServer, joinServer };
enum class ShellSidebar { channels, discovery, empty };

struct ShellLayoutInputs {
  double width = 0;                           // the window's logical width
  QString page;                               // the state's page
  QString basePage = QStringLiteral("home");  // the page kept from the last build
  bool guildOpen = false;
  bool channelOpen = false;
  QString channelGuildId;  // the open channel's "guild_id"
  bool capturePrivacy = false;
  bool connectionLost = false;
  bool welcomeCommunity = false;
  bool phoneTheme = false;
};

struct ShellLayout {
  bool phone = false;
  // The page kept for the next build, and the page shown (the kept one
  // under an overlay).
  QString basePage;
  QString shownPage;
  ShellOverlay overlay = ShellOverlay::none;
  // The scrim over the body while an overlay is open; 0 without one.
  double scrimOpacity = 0;
  // The row under an overlay takes no pointer input and no focus.
  bool rowInteractive = true;
  // "admin" fills the body below the strips alone.
  bool admin = false;
  // A live page: the rail alone, 68 wide.
  bool railOnly = false;
  int sideWidth = 0;
  ShellSidebar sidebar = ShellSidebar::channels;
  bool header = true;
  // The routed page, or the "hiddenPreview" text while a capture masks it.
  bool pageShown = true;
  // A new key builds a fresh page and plays its entrance again.
  QString pageKey;
  bool offlineStrip = false;
  bool welcomeStrip = false;
};

ShellLayout layoutShell(const ShellLayoutInputs& in, const QString& channelId = QString());

bool isOverlayPage(const QString& page);
bool isLivePage(const QString& page);
bool pageHasHeader(const QString& page);

}  // namespace kivora
