#pragma once
#include <QString>

#include "model/links/site_hosts.h"

namespace kivora {

// The invite code of a pasted text: a bare code, "https://<primary>/i/<code>"
// or "kivora://invite/<code>" (one trailing "/" allowed); else the empty text.
QString parseInviteCode(const QString& text, const SiteHosts& hosts = SiteHosts::production());

// "^[A-Za-z0-9_-]{1,100}$".
bool isInviteCode(const QString& text);

}  // namespace kivora
