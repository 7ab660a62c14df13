#include "model/links/site_hosts.h"

namespace kivora {

const SiteHosts& SiteHosts::production() {
  static const SiteHosts hosts{
      QStringLiteral("kivora.app"),
      QStringLiteral("www.kivora.app"),
      {QStringLiteral("kivora.app"), QStringLiteral("kivora.com")},
      QStringLiteral("usercontent.kivora.app"),
  };
  return hosts;
}

}  // namespace kivora
