/*
 * Decides whether a message shows its fetched link cards, drops preview images from foreign
 * addresses, and derives a card's texts and accent colour from its JSON. The functions keep no
 * state between calls: linkPreviewsShown stands alone, gatedLinkPreview filters through
 * previewImageAllowed, and the linkEmbed helpers each read a few fields of the embed.
 */
#include "ui/chat/link_preview_rules.h"

#include "ui/chat/attachment_rules.h"

namespace kivora {

namespace {

int defaultPort(const QString& scheme) {
  if (scheme == QLatin1String("https")) return 443;
  if (scheme == QLatin1String("http")) return 80;
  return -1;
}

bool webScheme(const QString& scheme) { return scheme == QLatin1String("http") || scheme == QLatin1String("https"); }

}  // namespace

bool linkPreviewsShown(const LinkPreviewGate& gate) {
  if (gate.viewerId.isEmpty() || gate.streamer || isFalse(gate.settings, "linkPreviews")) return false;
  static const std::vector<Json> none;
  // A null relationships pointer is read as an empty list.
  if (userIsBlocked(gate.authorId, gate.relationships ? *gate.relationships : none)) return false;
  return gate.channelFound && gate.channelAccessible;
}

bool previewImageAllowed(const QString& imageUrl, const QUrl& apiBase) {
  if (imageUrl.isEmpty()) return false;
  const QUrl url(imageUrl, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (!webScheme(scheme)) return false;
  const QString baseScheme = apiBase.scheme().toLower();
  if (scheme != baseScheme || url.host().compare(apiBase.host(), Qt::CaseInsensitive) != 0 ||
      url.port(defaultPort(scheme)) != apiBase.port(defaultPort(baseScheme)))
    return false;
  // Compared as sent: "/api/v1/link-preview/image/../x" or an encoded slash
  // is another path.
  return url.path(QUrl::FullyEncoded) == QLatin1String("/api/v1/link-preview/image");
}

Json gatedLinkPreview(Json preview, const QUrl& apiBase) {
  if (!preview.is_object()) return Json::object();
  // A refused image costs the card only its picture; the other fields stay.
  if (preview.contains("image_url") && !previewImageAllowed(stringAt(preview, "image_url"), apiBase))
    preview.erase("image_url");
  return preview;
}

bool linkEmbedDrawable(const Json& embed) {
  const QUrl url(stringAt(embed, "url"), QUrl::StrictMode);
  return url.isValid() && webScheme(url.scheme().toLower());
}

std::optional<QColor> linkEmbedAccent(const Json& embed) {
  QString text = stringAt(embed, "color");
  if (text.startsWith(QLatin1Char('#'))) text.remove(0, 1);
  // Eight hexadecimal digits are the most that fit the 32 bits of rgb.
  if (text.isEmpty() || text.size() > 8) return std::nullopt;
  bool ok = false;
  const uint rgb = text.toUInt(&ok, 16);
  if (!ok) return std::nullopt;
  // The mask keeps the low 24 bits: "#80FF0000" gives FF0000, its leading 80 dropped.
  QColor c = QColor::fromRgb(rgb & 0xFFFFFF);
  c.setAlpha(255);
  return c;
}

QString linkEmbedTitle(const Json& embed) {
  const QString title = stringAt(embed, "title");
  if (!title.isEmpty()) return title;
  return QUrl(stringAt(embed, "url")).host();
}

QString linkEmbedSource(const Json& embed) {
  const QString domain = stringAt(embed, "domain");
  return domain.isEmpty() ? stringAt(embed, "provider") : domain;
}

QString linkEmbedSite(const Json& embed) {
  const QString site = stringAt(embed, "site_name");
  // linkEmbedSource already shows a non-empty domain, so an equal site name would appear twice on
  // the card.
  return site.isEmpty() || site == stringAt(embed, "domain") ? QString() : site;
}

}  // namespace kivora
