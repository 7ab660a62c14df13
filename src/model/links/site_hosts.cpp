#include "model/links/site_hosts.h"

#include <QUrl>

#include "model/build_settings.h"

namespace kivora {

const SiteHosts& SiteHosts::production() {
  // The site's hosts come from the build's compiled-in origins, not from the
  // environment: a link names the product's real site even while the client
  // talks to the development service.
  static const SiteHosts hosts = [] {
    const BuildSettings defaults = BuildSettings::defaults();
    return SiteHosts{
        QUrl(defaults.siteOrigin).host(),
        QUrl(defaults.siteAltOrigin).host(),
        {QStringLiteral("kivora.app"), QStringLiteral("kivora.com")},
        QStringLiteral("usercontent.kivora.app"),
    };
  }();
  return hosts;
}

}  // namespace kivora
