/*
 * Turns the window's values into one ShellLayout without touching a widget or keeping state. The
 * page under an overlay is settled first, because the later choices read it. A phone width and
 * then the admin page return early with defaults in the rest; the desktop path goes on to the
 * overlay, the side column, the header, the masking and the page key. The caller hands basePage
 * back in on the next call, which is how the page under an overlay is remembered.
 */
#include "ui/shell/main_shell_layout.h"

#include <QStringList>

#include "ui/design/kivora_tokens.h"
#include "ui/shell/shell_metrics.h"

namespace kivora {

// Each name here needs its own branch in layoutShell; without one the kept page would show with no
// overlay over it.
bool isOverlayPage(const QString& page) {
  return page == QLatin1String("settings") || page == QLatin1String("createServer") ||
         page == QLatin1String("joinServer");
}

bool isLivePage(const QString& page) {
  return page == QLatin1String("liveStudio") || page == QLatin1String("liveDiscover") ||
         page == QLatin1String("liveViewer");
}

// An exclusion list: a page name it does not know gets the header.
bool pageHasHeader(const QString& page) {
  static const QStringList without = {QStringLiteral("home"),         QStringLiteral("missions"),
                                      QStringLiteral("explore"),      QStringLiteral("liveStudio"),
                                      QStringLiteral("liveDiscover"), QStringLiteral("liveViewer"),
                                      QStringLiteral("store")};
  return !without.contains(page);
}

ShellLayout layoutShell(const ShellLayoutInputs& in, const QString& channelId) {
  ShellLayout out;
  out.basePage = in.basePage.isEmpty() ? QStringLiteral("home") : in.basePage;
  // The kept page follows the state even in the phone layout, so that a
  // window widened under an overlay shows the right page behind it.
  if (!isOverlayPage(in.page)) out.basePage = in.page;
  out.shownPage = isOverlayPage(in.page) ? out.basePage : in.page;
  // A width of exactly desktopFrom is already the desktop layout.
  if (in.width < kWindowMetrics.desktopFrom) {
    out.phone = true;
    return out;
  }
  out.offlineStrip = in.connectionLost;
  out.welcomeStrip = in.welcomeCommunity && in.page != QLatin1String("settings");
  // Tested after the strips, so the admin page keeps them.
  if (in.page == QLatin1String("admin")) {
    out.admin = true;
    out.header = false;
    return out;
  }
  if (in.page == QLatin1String("settings")) {
    out.overlay = ShellOverlay::settings;
    out.scrimOpacity = kShellMetrics.settingsScrim;
  } else if (in.page == QLatin1String("createServer")) {
    out.overlay = ShellOverlay::createServer;
    out.scrimOpacity = kShellMetrics.createScrim;
  } else if (in.page == QLatin1String("joinServer")) {
    out.overlay = ShellOverlay::joinServer;
    out.scrimOpacity = kShellMetrics.createScrim;
  }
  out.rowInteractive = out.overlay == ShellOverlay::none;
  const QString& s = out.shownPage;
  out.railOnly = isLivePage(s);
  out.sideWidth = out.railOnly ? kShellMetrics.railColumn
                               : (in.phoneTheme ? kShellMetrics.sideBlockPhoneTheme : kShellMetrics.sideBlock);
  if (in.capturePrivacy && !in.guildOpen)
    out.sidebar = ShellSidebar::empty;
  else if (s == QLatin1String("explore"))
    out.sidebar = ShellSidebar::discovery;
  else
    out.sidebar = ShellSidebar::channels;
  out.header = pageHasHeader(s);
  // While a capture masks private things, only a server's own channels
  // show: a direct message (no "guild_id") or no server at all stays hidden.
  out.pageShown = !in.capturePrivacy || (in.guildOpen && (!in.channelOpen || !in.channelGuildId.isEmpty()));
  // Opening settings over "chat" with channel 42 leaves the key "chat:42", while switching to
  // channel 43 changes it.
  out.pageKey = s + QLatin1Char(':') + channelId;
  return out;
}

}  // namespace kivora
