// The addresses the program hands to the system's browser.
#include <QUrl>

#include "data/api_error.h"
#include "model/build_settings.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"

namespace kivora {

// Set by the build for this file alone: 1 unless the build type is Release
// or MinSizeRel.
#ifndef KIVORA_DEVELOPMENT_BUILD
#define KIVORA_DEVELOPMENT_BUILD 0
#endif

bool DesktopArea::developmentBuild() { return KIVORA_DEVELOPMENT_BUILD != 0; }

bool DesktopArea::opensExternally(const QString& url) { return opensExternally(url, developmentBuild()); }

bool DesktopArea::opensExternally(const QString& url, bool developmentBuild) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  // Plain http reaches the browser only towards this machine, and only in a
  // development build: there the development service serves the legal and
  // help pages on a loopback port. A release build never opens plain http,
  // not even to this machine, so a link in a chat cannot reach a local
  // service's pages through the browser.
  return developmentBuild && scheme == QLatin1String("http") && isLoopbackHost(parsed.host());
}

QCoro::Task<void> DesktopArea::openExternal(QString url) {
  // Addresses come from the service and from links: only web pages go to
  // the browser, never a file or a program's own scheme, and plain http
  // only under the development rule above.
  if (!opensExternally(url)) co_return;
  QPointer<DesktopArea> self(this);
  // The text is read now: the area may be gone once the browser answered.
  const QString failure = root().t(QStringLiteral("error"));
  bool opened = false;
  if (openUrl_) {
    QCoro::Task<bool> opening = openUrl_(url);
    opened = co_await std::move(opening);
  }
  if (!opened) throw ApiError(QStringLiteral("browser_unavailable"), failure, 0);
}

}  // namespace kivora
