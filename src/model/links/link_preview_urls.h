#pragma once
// Which addresses of a message get a link preview, and when a preview is
// drawn blurred.
#include <QString>
#include <QStringList>

#include "model/json.h"
#include "model/links/site_hosts.h"

namespace kivora {

// Up to three distinct addresses (without fragments) in order of appearance,
// leaving out those inside code, spoilers and indented lines, invite links
// and addresses with user information.
QStringList messagePreviewUrls(const QString& content, const SiteHosts& hosts = SiteHosts::production());

// filter is "blur_all" for a teen viewer, else the viewer's
// "sensitive_filter"; friend is true when the sender is the viewer or a
// friend.
bool linkPreviewBlurred(const Json& preview, const QString& filter, bool teen, bool friend_, const QString& url,
                        const SiteHosts& hosts = SiteHosts::production());

// Whether host belongs to the maker's own domains (the excluded house host
// and its subdomains do not).
bool houseLinkHost(const QString& host, const SiteHosts& hosts = SiteHosts::production());

}  // namespace kivora
