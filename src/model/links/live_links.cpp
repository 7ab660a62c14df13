/*
 * Reads live and clip links, builds their public addresses, versions thumbnail addresses and maps
 * error codes to text keys. Reading brings both link schemes to the same two segments, a kind and
 * a name, before checking either. Building uses only the primary host, while reading accepts the
 * alternate one too.
 */
#include "model/links/live_links.h"

#include <QHash>

#include "model/links/uri_parts.h"
#include "model/text_rules.h"

namespace kivora {

namespace {

bool isLiveUsername(const QString& s) {
  return text::wholeText(s, 1, 32, [](char16_t c) { return text::isAsciiWord(c) || c == u'.' || c == u'-'; });
}

bool isClipSlug(const QString& s) {
  return text::wholeText(s, 32, 32, [](char16_t c) { return text::isAsciiWord(c) || c == u'-'; });
}

}  // namespace

std::optional<LiveLinkTarget> parseLiveLink(const QString& text, const SiteHosts& hosts) {
  const auto uri = UriParts::parse(text);
  if (!uri || uri->hasUserInfo) return std::nullopt;
  QStringList segments;
  if (uri->scheme == QLatin1String("https") && (uri->host == hosts.primary || uri->host == hosts.alternate) &&
      (uri->port == -1 || uri->port == 443)) {
    segments = uri->segments;
  } else if (uri->scheme == QLatin1String("kivora")) {
    segments << uri->host << uri->segments;
  } else {
    return std::nullopt;
  }
  if (segments.size() != 2) return std::nullopt;
  if (segments[0] == QLatin1String("live") && isLiveUsername(segments[1])) {
    return LiveLinkTarget{QStringLiteral("live"), segments[1]};
  }
  if (segments[0] == QLatin1String("clip") && isClipSlug(segments[1])) {
    return LiveLinkTarget{QStringLiteral("clip"), segments[1]};
  }
  return std::nullopt;
}

QString livePublicUrl(const QString& username, const SiteHosts& hosts) {
  return QStringLiteral("https://") + hosts.primary + QStringLiteral("/live/") + encodeUriComponent(username);
}

QString clipPublicUrl(const QString& slug, const SiteHosts& hosts) {
  return QStringLiteral("https://") + hosts.primary + QStringLiteral("/clip/") + encodeUriComponent(slug);
}

QString liveThumbnailUrl(const QString& url, qint64 revision) {
  // Empty and "asset:" addresses come back untouched, as does one that cannot be parsed.
  if (url.isEmpty() || url.startsWith(QLatin1String("asset:"))) return url;
  const auto uri = UriParts::parse(url);
  if (!uri) return url;
  // Every other parameter keeps its value exactly as it was written (a
  // signed address stays signed); "v" keeps its place when it had one.
  QString oldV;
  for (const auto& [name, value] : uri->query) {
    if (name == QLatin1String("v")) oldV = value;
  }
  // Joins the old value and the revision: "v=7" with revision 3 becomes "v=7-3", and an address
  // without "v" gets "v=-3". If "v" is repeated, the last value is used.
  const QString newV = QStringLiteral("v=") + encodeUriComponent(oldV + u'-' + QString::number(revision));
  QStringList items;
  bool placed = false;
  if (uri->hasQuery) {
    // Works on the encoded query, since decoding and encoding again could change how other
    // parameters are written.
    const QString q = uri->url.query(QUrl::FullyEncoded);
    for (const auto& raw : QStringView(q).split(u'&')) {
      if (raw.isEmpty()) continue;
      const auto eq = raw.indexOf(u'=');
      QByteArray name = (eq < 0 ? raw : raw.left(eq)).toUtf8();
      // Names are decoded for the comparison only, so "%76" also counts as "v". Plus signs must be
      // replaced before percent-decoding, or an encoded "%2B" would turn into a space as well.
      name.replace('+', ' ');
      if (QUrl::fromPercentEncoding(name) == QLatin1String("v")) {
        // The first "v" is replaced where it stands and later ones are dropped, leaving exactly
        // one.
        if (!placed) items << newV;
        placed = true;
        continue;
      }
      items << raw.toString();
    }
  }
  if (!placed) items << newV;
  QUrl out = uri->url;
  // The items are already encoded; strict mode takes them as they stand, where tolerant mode could
  // correct stray characters.
  out.setQuery(items.join(u'&'), QUrl::StrictMode);
  return out.toString(QUrl::FullyEncoded);
}

QString liveErrorKey(const QString& code) {
  static const QHash<QString, QString> keys = {
      {QStringLiteral("adult_verification_required"), QStringLiteral("liveAdultRequired")},
      {QStringLiteral("live_full"), QStringLiteral("liveFull")},
      {QStringLiteral("teen_clip_disabled"), QStringLiteral("liveClipTeen")},
      {QStringLiteral("clips_disabled"), QStringLiteral("liveClipsDisabled")},
      {QStringLiteral("clips_unavailable"), QStringLiteral("liveClipsDisabled")},
      {QStringLiteral("rate_limited"), QStringLiteral("liveClipLimit")},
      {QStringLiteral("clip_pin_limit"), QStringLiteral("liveClipLimit")},
      {QStringLiteral("email_required"), QStringLiteral("liveClipEmailRequired")},
      {QStringLiteral("teen_chat_disabled"), QStringLiteral("liveChatTeen")},
      {QStringLiteral("chat_off"), QStringLiteral("liveChatOff")},
      {QStringLiteral("live_banned"), QStringLiteral("liveBanned")},
      {QStringLiteral("live_chat_slow"), QStringLiteral("liveChatWait")},
      {QStringLiteral("live_chat_followers_only"), QStringLiteral("liveChatFollowFirst")},
      {QStringLiteral("live_chat_emotes_only"), QStringLiteral("liveChatEmotesRequired")},
      {QStringLiteral("not_found"), QStringLiteral("liveOffline")},
      {QStringLiteral("clip_failed"), QStringLiteral("liveClipFailed")},
  };
  // Codes outside the table, the empty one included, get the general refresh failure text.
  return keys.value(code, QStringLiteral("liveRefreshFailed"));
}

}  // namespace kivora
