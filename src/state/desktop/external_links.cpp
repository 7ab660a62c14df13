// The addresses the program hands to the system's browser.
#include <QUrl>

#include "data/api_error.h"
#include "model/build_settings.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"

namespace kivora {

bool DesktopArea::opensExternally(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  // Web pages only, under the service rule: TLS, or plain http to this
  // machine (the development service's pages).
  const QString scheme = parsed.scheme().toLower();
  return (scheme == QLatin1String("https") || scheme == QLatin1String("http")) && isAllowedServiceUrl(parsed);
}

QCoro::Task<void> DesktopArea::openExternal(QString url) {
  // Addresses come from the service and from links: only web pages go to
  // the browser, never a file, a program's own scheme or plain http.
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
