#pragma once
// When a message shows the link cards the client fetches for its text, what
// a card keeps of the service's preview, and how it reads. Pure, so each
// rule is a table test.
#include <QColor>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>

#include "model/json.h"

namespace kivora {

// What the decision reads of the signed-in state for one message.
struct LinkPreviewGate {
  QString viewerId;
  bool streamer = false;
  // The "linkPreviews" setting: a missing value counts as on.
  Json settings = Json::object();
  const std::vector<Json>* relationships = nullptr;
  QString authorId;
  // The message's channel was found, and the viewer may open it.
  bool channelFound = false;
  bool channelAccessible = false;
};

bool linkPreviewsShown(const LinkPreviewGate& gate);

// Whether a preview image comes from the service's own image proxy: an
// http(s) address with a host, no user information, the API base's origin
// (scheme, host, port) and the path exactly "/api/v1/link-preview/image".
bool previewImageAllowed(const QString& imageUrl, const QUrl& apiBase);
// The preview as a card shows it: its "image_url" dropped unless the proxy
// serves it.
Json gatedLinkPreview(Json preview, const QUrl& apiBase);

// A card draws only for an http or https "url".
bool linkEmbedDrawable(const Json& embed);
// "color" without its first "#", as opaque RGB; none when missing or not
// hexadecimal.
std::optional<QColor> linkEmbedAccent(const Json& embed);
// "title", or the host of "url" when there is none.
QString linkEmbedTitle(const Json& embed);
// The first line: "domain", else "provider"; empty for neither.
QString linkEmbedSource(const Json& embed);
// "site_name" when it is not empty and differs from "domain".
QString linkEmbedSite(const Json& embed);

}  // namespace kivora
