#pragma once
// Links to a user's live page and to clips, their public addresses, and the
// texts for failures of the live and clip service.
#include <QString>
#include <optional>

#include "model/links/site_hosts.h"

namespace kivora {

struct LiveLinkTarget {
  QString kind;    // "live" or "clip"
  QString target;  // the username or the clip slug
  bool operator==(const LiveLinkTarget&) const = default;
};

// "kivora://live/<name>", "kivora://clip/<slug>" and the same paths on either
// site host over https (port 443 may be written out).
std::optional<LiveLinkTarget> parseLiveLink(const QString& text, const SiteHosts& hosts = SiteHosts::production());
QString livePublicUrl(const QString& username, const SiteHosts& hosts = SiteHosts::production());
QString clipPublicUrl(const QString& slug, const SiteHosts& hosts = SiteHosts::production());
// The thumbnail address with "v" set to its old value + "-" + revision, so a
// new revision defeats image caches. Empty texts and built-in "asset:"
// pictures are returned unchanged, and so is a text that is no URI (the
// views keep drawing whatever the service sent).
QString liveThumbnailUrl(const QString& url, qint64 revision);

// The text key for an error code of the live and clip service.
QString liveErrorKey(const QString& code);

}  // namespace kivora
