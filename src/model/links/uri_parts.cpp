/*
 * Breaks a URI into the decoded pieces that link parsers compare, and encodes text for the way
 * back. QUrl does the strict parsing; the pieces are then taken from its encoded form, split first
 * and decoded afterwards. The query helpers work on the item list that parse() filled.
 */
#include "model/links/uri_parts.h"

#include <QSet>

namespace kivora {

namespace {

// The plus signs go first: "a+b%2B" becomes "a b+". Decoding first would turn the encoded plus
// into a blank too.
QString decodeQueryPart(QStringView part) {
  QByteArray bytes = part.toUtf8();
  bytes.replace('+', ' ');
  return QUrl::fromPercentEncoding(bytes);
}

// Whether the authority as written holds user information. QUrl forgets an
// empty one ("https://@host/"), which still tells that the text was built to
// mislead.
bool writtenUserInfo(const QString& text) {
  const qsizetype colon = text.indexOf(u':');
  if (colon < 0 || !QStringView(text).mid(colon + 1).startsWith(u"//")) return false;
  const qsizetype start = colon + 3;
  qsizetype end = start;
  while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#') ++end;
  return QStringView(text).mid(start, end - start).contains(u'@');
}

}  // namespace

std::optional<UriParts> UriParts::parse(const QString& text) {
  UriParts out;
  out.url = QUrl(text, QUrl::StrictMode);
  if (!out.url.isValid()) return std::nullopt;
  const QUrl& u = out.url;
  out.scheme = u.scheme().toLower();
  out.host = u.host(QUrl::FullyEncoded).toLower();
  out.hasUserInfo = !u.userInfo().isEmpty() || writtenUserInfo(text);
  out.port = u.port();

  QString path = u.path(QUrl::FullyEncoded);
  if (path.startsWith(u'/')) path.remove(0, 1);
  if (!path.isEmpty()) {
    // Splitting before decoding keeps an encoded slash inside its segment: "a%2Fb" is one segment,
    // "a/b".
    for (const auto& seg : QStringView(path).split(u'/')) out.segments << QUrl::fromPercentEncoding(seg.toUtf8());
  }

  out.hasQuery = u.hasQuery();
  if (out.hasQuery) {
    const QString q = u.query(QUrl::FullyEncoded);
    for (const auto& item : QStringView(q).split(u'&')) {
      // Empty items, as in "a=1&&b=2", add no name to the count.
      if (item.isEmpty()) continue;
      const qsizetype eq = item.indexOf(u'=');
      if (eq < 0)
        out.query.append({decodeQueryPart(item), QString()});
      else
        out.query.append({decodeQueryPart(item.left(eq)), decodeQueryPart(item.mid(eq + 1))});
    }
  }
  out.hasFragment = u.hasFragment();
  return out;
}

QStringList UriParts::queryValues(const QString& name) const {
  QStringList out;
  for (const auto& [k, v] : query) {
    if (k == name) out << v;
  }
  return out;
}

int UriParts::distinctQueryNames() const {
  QSet<QString> names;
  for (const auto& item : query) names.insert(item.first);
  return static_cast<int>(names.size());
}

QString encodeUriComponent(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

}  // namespace kivora
