/*
 * Turns scanned text into one action, or none. Cheap checks on length and characters come first,
 * then the profile link, and only then the checks on the raw authority and the parsed link. The
 * branches after that differ by scheme and host, and each checks its value before building the
 * action.
 */
#include "model/links/kivora_qr_action.h"

#include "model/links/invite_code.h"
#include "model/links/profile_links.h"
#include "model/links/uri_parts.h"
#include "model/text_rules.h"

namespace kivora {

namespace {

bool isCodeChar(char16_t c) { return text::isAsciiWord(c) || c == u'-'; }

// "^[A-Za-z][A-Za-z0-9+.-]*://" followed by an authority without ":" (no
// port, no password), checked before the URI parser sees the text.
bool schemeAndPlainAuthority(const QString& s) {
  qsizetype i = 0;
  if (s.isEmpty() || !text::isAsciiLetter(s[0].unicode())) return false;
  for (i = 1; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (!(text::isAsciiLetter(c) || text::isAsciiDigit(c) || c == u'+' || c == u'.' || c == u'-')) break;
  }
  if (!QStringView(s).mid(i).startsWith(u"://")) return false;
  for (i += 3; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c == u'/' || c == u'?' || c == u'#') break;
    if (c == u':') return false;
  }
  return true;
}

}  // namespace

std::optional<KivoraQrAction> KivoraQrAction::parse(const QString& text, const SiteHosts& hosts) {
  if (text.size() > 2048) return std::nullopt;
  for (QChar c : text) {
    // Refuses space, control characters and DEL anywhere; the text is not trimmed, so a trailing
    // line break means no action.
    if (c.unicode() <= 0x20 || c.unicode() == 0x7f) return std::nullopt;
  }
  if (auto name = profileUsernameFromLink(text, hosts)) {
    return KivoraQrAction{QrActionKind::profile, *name, std::nullopt};
  }
  if (!schemeAndPlainAuthority(text)) return std::nullopt;
  const auto uri = UriParts::parse(text);
  if (!uri || uri->hasUserInfo || uri->port != -1 || uri->hasFragment) return std::nullopt;
  const QStringList& seg = uri->segments;

  if (uri->scheme == QLatin1String("https") && (uri->host == hosts.primary || uri->host == hosts.alternate) &&
      seg.size() == 2 && seg[0] == QLatin1String("i") && !uri->hasQuery && isInviteCode(seg[1])) {
    return KivoraQrAction{QrActionKind::invite, seg[1], std::nullopt};
  }

  // From here on the host names the action and the single path segment is its value.
  if (uri->scheme != QLatin1String("kivora") || seg.size() != 1) return std::nullopt;
  const QString& value = seg[0];
  const QString& host = uri->host;

  if (host == QLatin1String("web-login") && !uri->hasQuery && text::wholeText(value, 43, 43, isCodeChar)) {
    return KivoraQrAction{QrActionKind::webLogin, value, std::nullopt};
  }
  if (host == QLatin1String("login") && text::wholeText(value, 20, 100, isCodeChar)) {
    // Exactly one parameter is accepted, and it must be "key"; a second one makes the whole link
    // no action.
    if (uri->query.size() != 1 || uri->query[0].first != QLatin1String("key")) return std::nullopt;
    const QString& key = uri->query[0].second;
    if (!text::wholeText(key, 20, 100, isCodeChar)) return std::nullopt;
    return KivoraQrAction{QrActionKind::login, value, key};
  }
  if (!uri->hasQuery) {
    if (host == QLatin1String("invite") && isInviteCode(value)) {
      return KivoraQrAction{QrActionKind::invite, value, std::nullopt};
    }
    if (host == QLatin1String("friend") && text::isDecimalId(value)) {
      return KivoraQrAction{QrActionKind::friend_, value, std::nullopt};
    }
  }
  return std::nullopt;
}

}  // namespace kivora
