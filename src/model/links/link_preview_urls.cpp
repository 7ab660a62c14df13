#include "model/links/link_preview_urls.h"

#include <QRegularExpression>

#include "model/links/uri_parts.h"
#include "model/text_rules.h"

namespace kivora {

namespace {

// Code and spoilers; an unclosed one runs to the end of the content. "\z"
// and not "$": the latter would also stop before a final line break.
const QRegularExpression& hiddenRuns() {
  static const QRegularExpression re(QStringLiteral(
      "```[\\s\\S]*?(?:```|\\z)|~~~[\\s\\S]*?(?:~~~|\\z)|`[^`]*(?:`|\\z)|\\|\\|[\\s\\S]*?(?:\\|\\||\\z)"));
  return re;
}

// A line that starts with four blanks or a tab, with its line feed. Lines
// end at any line terminator, a carriage return included.
const QRegularExpression& indentedLines() {
  static const QRegularExpression re(
      QStringLiteral("(?:^|(?<=[\\n\\r\\x{2028}\\x{2029}]))(?: {4}|\\t)[^\\n\\r\\x{2028}\\x{2029}]*\\n?"));
  return re;
}

// Scheme letters in either ASCII case only.
const QRegularExpression& addresses() {
  static const QRegularExpression re(QStringLiteral("[hH][tT][tT][pP][sS]?://[^<>\"'`") +
                                     QLatin1String(text::kSpaceClass) + QStringLiteral("]+"));
  return re;
}

QString cleaned(QString url) {
  qsizetype end = url.size();
  while (end > 0 && QStringView(u".,;!?").contains(url[end - 1])) --end;
  url.truncate(end);
  for (auto [open, close] : {std::pair{u'(', u')'}, std::pair{u'[', u']'}, std::pair{u'{', u'}'}}) {
    while (url.endsWith(QChar(close)) && url.count(QChar(close)) > url.count(QChar(open))) url.chop(1);
  }
  return url;
}

bool isSiteHost(const QString& lowerHost, const SiteHosts& hosts) {
  return lowerHost == hosts.primary || lowerHost == hosts.alternate;
}

}  // namespace

QStringList messagePreviewUrls(const QString& content, const SiteHosts& hosts) {
  QString text = content;
  text.replace(hiddenRuns(), QStringLiteral(" "));
  text.replace(indentedLines(), QStringLiteral(" "));

  QStringList out;
  auto it = addresses().globalMatch(text);
  while (it.hasNext() && out.size() < 3) {
    const QString candidate = cleaned(it.next().captured());
    const auto uri = UriParts::parse(candidate);
    if (!uri || uri->host.isEmpty() || uri->hasUserInfo) continue;
    if (isSiteHost(uri->host, hosts) && uri->url.path(QUrl::FullyEncoded).startsWith(QLatin1String("/i/"))) {
      continue;  // shown as an invite card instead
    }
    QUrl url = uri->url;
    url.setFragment(QString());
    const QString printed = url.toString(QUrl::FullyEncoded);
    if (!out.contains(printed)) out << printed;
  }
  return out;
}

bool linkPreviewBlurred(const Json& preview, const QString& filter, bool teen, bool friend_, const QString& url,
                        const SiteHosts& hosts) {
  if (isTrue(preview, "sensitive")) {
    if (teen || filter == QLatin1String("blur_all")) return true;
    if (filter == QLatin1String("blur_strangers")) return !friend_;
    return false;
  }
  const auto uri = UriParts::parse(url);
  const QString host = uri ? uri->host : QString();
  if (!houseLinkHost(host, hosts) && teen) return !friend_;
  return false;
}

bool houseLinkHost(const QString& host, const SiteHosts& hosts) {
  QString h = text::asciiLower(host);
  if (h.endsWith(u'.')) h.chop(1);
  auto within = [&](const QString& domain) { return !domain.isEmpty() && (h == domain || h.endsWith(u'.' + domain)); };
  if (within(hosts.excludedHouseHost)) return false;
  for (const QString& domain : hosts.houseDomains) {
    if (within(domain)) return true;
  }
  return false;
}

}  // namespace kivora
