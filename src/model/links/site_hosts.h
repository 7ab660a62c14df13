#pragma once
// The product site's hosts and the maker's own domains, as the link parsers
// and builders use them. They are settings of the build: the primary host is
// the one the service's web links use, and every address built here uses it.
#include <QString>
#include <QStringList>

namespace kivora {

struct SiteHosts {
  QString primary;
  QString alternate;
  // The maker's two house domains and the one house host that serves
  // content of others (and so counts as outside, with its subdomains).
  QStringList houseDomains;
  QString excludedHouseHost;

  static const SiteHosts& production();
};

}  // namespace kivora
