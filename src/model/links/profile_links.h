#pragma once
#include <QString>
#include <optional>

#include "model/links/site_hosts.h"

namespace kivora {

// The username of "https://<primary>/u/<name>" or "kivora://user/<name>"
// (3 to 32 ASCII letters, digits or "_", at most one trailing "/").
std::optional<QString> profileUsernameFromLink(const QString& text, const SiteHosts& hosts = SiteHosts::production());
QString profileUrl(const QString& username, const SiteHosts& hosts = SiteHosts::production());

}  // namespace kivora
