/*
 * Validates decoded wiki documents and turns them into what a reader sees. The free check
 * functions and the record constructors share the same rules, so a document can be checked in
 * place without building records. The records hold their JSON and read fields on demand, several
 * of them under Portuguese or English names. An article's body comes from its markdown or is made
 * from its html by a chain of text passes. Links and image addresses are resolved separately and
 * tested with the wiki URL functions.
 */
#include "model/wiki/wiki_records.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <functional>

#include "model/format_error.h"

namespace kivora {

namespace {

// "x", else "y": the second is read when the first is absent or null.
const Json& wikiEither(const Json& data, std::initializer_list<std::string_view> keys) {
  // A value of the wrong kind still ends the search: with "titulo": 5 the number is returned and
  // "title" is not read.
  for (std::string_view key : keys) {
    const Json& v = field(data, key);
    if (!v.is_null()) return v;
  }
  return field(data, "");
}

bool wikiSchemaOk(const Json& data) {
  const Json& version = field(data, "schema_version");
  return version.is_number() && version == 1 && isText(field(data, "produto"), "kivora");
}

// An absent list allows; a list must hold texts only, and a non-empty one
// must hold one of the wanted values.
bool wikiListAllows(const Json& list, const std::function<bool(const QString&)>& wanted) {
  // Anything but an array is refused here, null included, so a caller that wants a missing list to
  // allow has to test for that first.
  if (!list.is_array()) return false;
  if (list.empty()) return true;
  bool found = false;
  // The loop runs on after a match because a later item that is not text must still refuse the
  // list: ["windows", 5] gives false.
  for (const Json& item : list) {
    if (!item.is_string()) return false;
    found = found || wanted(QString::fromStdString(item.get<std::string>()));
  }
  return found;
}

}  // namespace

namespace {

void checkWikiGuide(const Json& data) {
  const Json& slug = field(data, "slug");
  if (!slug.is_string() || !isWikiSlug(QString::fromStdString(slug.get<std::string>())))
    throw FormatError("Invalid wiki slug");
  if (string(wikiEither(data, {"titulo", "title"})).isEmpty()) throw FormatError("Missing title");
}

}  // namespace

void checkWikiArticle(const Json& data) {
  if (!wikiSchemaOk(data)) throw FormatError("Unknown article schema");
  checkWikiGuide(data);
}

void checkWikiIndex(const Json& data) {
  if (!wikiSchemaOk(data)) throw FormatError("Unknown wiki schema");
  const Json& list = wikiEither(data, {"artigos", "guias", "articles"});
  if (!list.is_array()) throw FormatError("Missing wiki guides");
  // Entries that are not objects are skipped, as in WikiIndex::guides(), but one object with a bad
  // slug or no title fails the whole index.
  for (const Json& item : list)
    if (item.is_object()) checkWikiGuide(item);
}

// The check reads data_, since the parameter has been moved from by then.
WikiGuide::WikiGuide(Json data) : data_(std::move(data)) { checkWikiGuide(data_); }

QString WikiGuide::title() const { return string(wikiEither(data_, {"titulo", "title"})); }
QString WikiGuide::summary() const { return string(wikiEither(data_, {"resumo", "summary"})); }

QString WikiGuide::slug() const {
  const Json& v = field(data_, "slug");
  return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

double WikiGuide::order() const {
  // A missing or non-numeric "ordem" counts as 0, ahead of any positive one.
  const Json& v = field(data_, "ordem");
  return v.is_number() ? v.get<double>() : 0;
}

bool WikiGuide::allowed(const QString& channel) const {
  const Json& channels = field(data_, "canais");
  // The two lists treat a wrong kind differently. A "canais" that is present must be an array, so
  // null hides the guide; a "plataformas" that is missing, null or not an array sets no limit. In
  // both, an empty array allows.
  if (data_.is_object() && data_.contains("canais") &&
      !wikiListAllows(channels, [&](const QString& c) { return c == channel; }))
    return false;
  const Json& platforms = field(data_, "plataformas");
  if (!platforms.is_array()) return true;
  return wikiListAllows(platforms, [](const QString& p) {
    const QString lower = p.toLower();
    return lower == QLatin1String("windows") || lower == QLatin1String("all") || lower == QLatin1String("todas");
  });
}

WikiIndex::WikiIndex(Json data) : data_(std::move(data)) {
  if (!wikiSchemaOk(data_)) throw FormatError("Unknown wiki schema");
}

QList<WikiGuide> WikiIndex::guides() const {
  const Json& list = wikiEither(data_, {"artigos", "guias", "articles"});
  if (!list.is_array()) throw FormatError("Missing wiki guides");
  QList<WikiGuide> out;
  for (const Json& item : list)
    if (item.is_object()) out.push_back(WikiGuide(item));
  // Stable, so guides with equal order keep their place in the document: orders 2, none, 2 come
  // out as none, first 2, second 2.
  std::stable_sort(out.begin(), out.end(), [](const WikiGuide& a, const WikiGuide& b) { return a.order() < b.order(); });
  return out;
}

std::vector<Json> WikiIndex::videos() const {
  std::vector<Json> out;
  const Json& list = field(data_, "videos");
  if (!list.is_array()) return out;
  for (const Json& item : list)
    if (item.is_object()) out.push_back(item);
  return out;
}

WikiArticle::WikiArticle(Json data, WikiSite site) : data_(std::move(data)), site_(std::move(site)) {
  if (!wikiSchemaOk(data_)) throw FormatError("Unknown article schema");
}

// Can throw although the article was built, because the constructor checks the schema but not the
// slug or title.
WikiGuide WikiArticle::guide() const { return WikiGuide(data_); }

QString withoutWikiPlaceholders(QString text) {
  // [^}]* stops at the first closing brace, so one match cannot run on to a later placeholder: "a
  // {{x}} b {{y}} c" keeps its b.
  static const QRegularExpression placeholder(QStringLiteral("\\{\\{[^}]*\\}\\}"));
  return text.remove(placeholder);
}

namespace {

// The html passes are written out by hand: a regular expression's global
// replace allocates a match per tag, which made a large article's text cost
// tens of milliseconds. Each pass does what its pattern says.

bool htmlWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// What \s matches in the patterns: ASCII white space.
bool htmlSpace(QChar c) {
  const char16_t u = c.unicode();
  return u == ' ' || (u >= '\t' && u <= '\r');
}

bool startsWithNoCase(QStringView text, qsizetype at, QLatin1StringView word) {
  return at + word.size() <= text.size() &&
         text.mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// <(script|style)\b[^>]*>.*?</\1\s*>, any letter case, across lines.
QString withoutScripts(QStringView text) {
  QString out;
  out.reserve(text.size());
  // copied is the end of the input already dealt with, and text is appended in whole runs from
  // there. For "a<style>b</style>c", at is 1, open 7, close 9 and end 17, so "a" and "c" are kept.
  qsizetype copied = 0;
  qsizetype at = text.indexOf(QLatin1Char('<'));
  while (at >= 0) {
    qsizetype end = -1;
    for (QLatin1StringView name : {QLatin1StringView("script"), QLatin1StringView("style")}) {
      if (!startsWithNoCase(text, at + 1, name)) continue;
      const qsizetype afterName = at + 1 + name.size();
      if (afterName < text.size() && htmlWordChar(text[afterName])) continue;
      const qsizetype open = text.indexOf(QLatin1Char('>'), afterName);
      if (open < 0) continue;
      // The closing tag must have the same name, so "</style>" inside a script does not end it.
      // Without one, end stays -1 and the search goes on at the next "<".
      for (qsizetype close = text.indexOf(QLatin1String("</"), open + 1); close >= 0 && end < 0;
           close = text.indexOf(QLatin1String("</"), close + 1)) {
        if (!startsWithNoCase(text, close + 2, name)) continue;
        qsizetype k = close + 2 + name.size();
        while (k < text.size() && htmlSpace(text[k])) ++k;
        if (k < text.size() && text[k] == QLatin1Char('>')) end = k + 1;
      }
      if (end >= 0) break;
    }
    if (end >= 0) {
      out += text.mid(copied, at - copied);
      copied = end;
      at = text.indexOf(QLatin1Char('<'), end);
    } else {
      at = text.indexOf(QLatin1Char('<'), at + 1);
    }
  }
  out += text.mid(copied);
  return out;
}

// The length of a block tag at `at` (<br\s*/?> or the closing tag of p,
// h1-h6, div, ul, ol, blockquote), 0 when there is none.
qsizetype blockTagLength(QStringView text, qsizetype at) {
  // In "<br />" k starts at 3, moves past the space to 4 and past the slash to 5, where ">" gives
  // a length of 6.
  if (startsWithNoCase(text, at, QLatin1StringView("<br"))) {
    qsizetype k = at + 3;
    while (k < text.size() && htmlSpace(text[k])) ++k;
    if (k < text.size() && text[k] == QLatin1Char('/')) ++k;
    if (k < text.size() && text[k] == QLatin1Char('>')) return k + 1 - at;
    return 0;
  }
  if (!startsWithNoCase(text, at, QLatin1StringView("</"))) return 0;
  for (QLatin1StringView name : {QLatin1StringView("blockquote"), QLatin1StringView("div"), QLatin1StringView("ul"),
                                 QLatin1StringView("ol"), QLatin1StringView("p")}) {
    // The 3 added to the name's size are "</" and ">", so "</div>" gives 6. The size test keeps
    // the index inside the text.
    if (startsWithNoCase(text, at + 2, name) && at + 2 + name.size() < text.size() &&
        text[at + 2 + name.size()] == QLatin1Char('>'))
      return name.size() + 3;
  }
  if (at + 4 < text.size() && (text[at + 2] == QLatin1Char('h') || text[at + 2] == QLatin1Char('H')) &&
      text[at + 3] >= QLatin1Char('1') && text[at + 3] <= QLatin1Char('6') && text[at + 4] == QLatin1Char('>'))
    return 5;
  return 0;
}

// The length of an opening list item at `at` (<li(?:\s[^>]*)?>), 0 when none.
qsizetype listItemLength(QStringView text, qsizetype at) {
  if (!startsWithNoCase(text, at, QLatin1StringView("<li"))) return 0;
  const qsizetype k = at + 3;
  if (k < text.size() && text[k] == QLatin1Char('>')) return 4;
  // White space or ">" must follow the name, which keeps "<link>" from counting as a list item.
  if (k < text.size() && htmlSpace(text[k])) {
    const qsizetype close = text.indexOf(QLatin1Char('>'), k);
    if (close >= 0) return close + 1 - at;
  }
  return 0;
}

// Replaces what `length` finds at each "<" with `by`.
QString replaceTags(QStringView text, qsizetype (*length)(QStringView, qsizetype), QStringView by) {
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  for (qsizetype at = text.indexOf(QLatin1Char('<')); at >= 0;) {
    // A length of 0 means no match, and the "<" stays for a later pass. After a match the search
    // resumes behind the tag in the input, so inserted text is not searched.
    const qsizetype n = length(text, at);
    if (n > 0) {
      out += text.mid(copied, at - copied);
      out += by;
      copied = at + n;
      at = text.indexOf(QLatin1Char('<'), copied);
    } else {
      at = text.indexOf(QLatin1Char('<'), at + 1);
    }
  }
  out += text.mid(copied);
  return out;
}

// <[^>]*> removed.
QString withoutTags(QStringView text) {
  QString out;
  out.reserve(text.size());
  qsizetype copied = 0;
  for (qsizetype at = text.indexOf(QLatin1Char('<')); at >= 0;) {
    const qsizetype close = text.indexOf(QLatin1Char('>'), at + 1);
    // A "<" with no ">" after it is kept with the rest: "a < b" comes out unchanged.
    if (close < 0) break;
    out += text.mid(copied, at - copied);
    copied = close + 1;
    at = text.indexOf(QLatin1Char('<'), copied);
  }
  out += text.mid(copied);
  return out;
}

}  // namespace

QString wikiHtmlText(const QString& html) {
  // The order matters. Scripts go first, while their tags still mark where the contents end;
  // breaks and bullets go in before withoutTags() removes the tags they stand for. Entities are
  // decoded once the tags are gone, so "&lt;b&gt;" survives as the visible text "<b>".
  QString text = withoutScripts(html);
  text = replaceTags(text, &blockTagLength, u"\n\n");
  text = replaceTags(text, &listItemLength, u"\n\u2022 ");
  text = withoutTags(text);
  text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
  text.replace(QLatin1String("&lt;"), QLatin1String("<"));
  text.replace(QLatin1String("&gt;"), QLatin1String(">"));
  text.replace(QLatin1String("&quot;"), QLatin1String("\""));
  text.replace(QLatin1String("&#39;"), QLatin1String("'"));
  // This one comes last: decoded earlier, "&amp;lt;" would turn into "&lt;" and then into "<",
  // where the html meant the text "&lt;".
  text.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return withoutWikiPlaceholders(text).trimmed();
}

QString WikiArticle::markdown() const {
  const Json& md = field(data_, "markdown");
  if (md.is_string()) {
    const QString text = QString::fromStdString(md.get<std::string>());
    if (!text.contains(QLatin1String("{{"))) return text;
    // Either of these two placeholders rules the markdown out as a whole: control falls to "html"
    // and then "texto", even when both are missing and the body ends up empty.
    if (!text.contains(QLatin1String("{{novidades}}")) && !text.contains(QLatin1String("{{planos}}"))) {
      static const QRegularExpression videos(QStringLiteral("\\{\\{(?:videos|video:[^}]+)\\}\\}"));
      QString title = string(wikiEither(data_, {"titulo", "title"}));
      // Square brackets in the title would upset the link label.
      title.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
      const QString language = string(wikiEither(data_, {"idioma", "lang"}), QStringLiteral("en"));
      QString link;
      // wikiUrl() throws for a slug it does not accept; the bare title then stands in, so a bad
      // slug does not cost the reader the body.
      try {
        const QString slug = stringAt(data_, "slug");
        link = QStringLiteral("[") + title + QStringLiteral(" ↗](") +
               wikiUrl(slug, wikiLanguage(language), false, site_).toString(QUrl::FullyEncoded) + QStringLiteral(")");
      } catch (const FormatError&) {
        link = title;
      }
      QString out = text;
      out.replace(videos, link);
      return withoutWikiPlaceholders(out);
    }
  }
  const Json& html = field(data_, "html");
  if (html.is_string() && !html.get_ref<const std::string&>().empty())
    return wikiHtmlText(QString::fromStdString(html.get<std::string>()));
  const Json& texto = field(data_, "texto");
  return withoutWikiPlaceholders(texto.is_string() ? QString::fromStdString(texto.get<std::string>()) : QString());
}

QUrl WikiArticle::imageUrl(const QString& url, const QString& language) const {
  QUrl base;
  // Relative addresses resolve against the article's page, so "a.png" in the guide "mira" becomes
  // "/kivora/a.png"; without a usable slug the site's root is the base.
  try {
    base = wikiUrl(stringAt(data_, "slug"), language, false, site_);
  } catch (const FormatError&) {
    base = site_.root();
  }
  const QUrl resolved = base.resolved(QUrl(url));
  if (!wikiPublicMediaUrl(resolved, site_) || resolved.hasQuery() || resolved.hasFragment()) return resolved;
  const QStringList segments = wikiPathSegments(resolved);
  // An address with a content hash as its third segment needs no lookup. Otherwise what follows
  // the first two segments is the name to look for: "/midia/kivora/mapas/a.png" gives
  // "mapas/a.png".
  if (segments.size() >= 3 && isWikiContentHash(segments.at(2))) return resolved;
  const QString name = segments.mid(2).join(QLatin1Char('/'));

  static const QRegularExpression attribute(QStringLiteral("(?:href|src)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"),
                                            QRegularExpression::CaseInsensitiveOption);
  const QString html = string(field(data_, "html"));
  QSet<QString> found;
  QUrl candidate;
  auto it = attribute.globalMatch(html);
  while (it.hasNext()) {
    const auto m = it.next();
    const QString value = m.captured(1).isNull() ? m.captured(2) : m.captured(1);
    const QUrl parsed(value, QUrl::StrictMode);
    if (!parsed.isValid()) continue;
    const QUrl absolute = site_.root().resolved(parsed);
    if (!absolute.isValid() || !wikiPublicMediaUrl(absolute, site_) || absolute.hasQuery() || absolute.hasFragment())
      continue;
    const QStringList parts = wikiPathSegments(absolute);
    if (parts.size() < 4 || parts.at(0) != QLatin1String("midia") || parts.at(1) != QLatin1String("kivora") ||
        !isWikiContentHash(parts.at(2)) || parts.mid(3).join(QLatin1Char('/')) != name)
      continue;
    const QString key = absolute.toString(QUrl::FullyEncoded);
    if (!found.contains(key)) {
      found.insert(key);
      candidate = absolute;
    }
  }
  // The set counts different addresses, so a file linked twice is still one. Two hashes under the
  // same name leave no way to choose, and the readable address is returned.
  return found.size() == 1 ? candidate : resolved;
}

QString wikiVideoGuide(const Json& video, const QStringList& slugs) {
  // The entry's own slug is taken if well formed, even when slugs lacks it; the id must also be in
  // slugs. Failing both, the video goes to "aprender".
  const Json& own = wikiEither(video, {"artigo", "guia", "slug"});
  if (own.is_string()) {
    const QString slug = QString::fromStdString(own.get<std::string>());
    if (isWikiSlug(slug)) return slug;
  }
  const Json& id = field(video, "id");
  if (id.is_string()) {
    const QString slug = QString::fromStdString(id.get<std::string>());
    if (slugs.contains(slug) && isWikiSlug(slug)) return slug;
  }
  return QStringLiteral("aprender");
}

QString filterWikiArticleLinks(const QString& markdown, const QList<WikiGuide>& guides, const QString& channel,
                               const QString& language, const WikiSite& site) {
  QSet<QString> shown;
  for (const WikiGuide& g : guides)
    if (g.allowed(channel)) shown.insert(g.slug());
  static const QRegularExpression link(QStringLiteral("(!?)\\[([^\\]]*)\\]\\(([^\\s)]+)\\)"));
  const QUrl landing = wikiUrl(QStringLiteral("aprender"), language, false, site);
  QString out;
  out.reserve(markdown.size());
  qsizetype last = 0;
  auto it = link.globalMatch(markdown);
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(markdown).mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    if (!m.captured(1).isEmpty()) {
      out += m.captured(0);
      continue;
    }
    // A target that does not parse keeps only its label: nothing about it
    // can be shown to be on the wiki.
    const QUrl target(m.captured(3), QUrl::StrictMode);
    const QUrl resolved = target.isValid() ? landing.resolved(target) : QUrl();
    const QStringList segments = wikiPathSegments(resolved);
    // A guide's page has exactly two segments: "[A](mira)" resolves against the landing page to
    // "/kivora/mira" and stays if "mira" is shown, while "mira.json" or a deeper path leaves the
    // label. A kept link is written as it was, its target unresolved.
    const bool keep = resolved.isValid() && wikiPublicUrl(resolved, site) && segments.size() == 2 &&
                      shown.contains(segments.at(1));
    out += keep ? m.captured(0) : m.captured(2);
  }
  out += QStringView(markdown).mid(last);
  return out;
}

}  // namespace kivora
