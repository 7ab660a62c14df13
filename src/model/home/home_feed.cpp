/*
 * Turns the home page's loosely typed JSON into records and settles how they are shown. HomeFeed's
 * constructor passes each row through the HomeJson helpers, which replace values of the wrong type
 * with empty ones or a fallback, and on to HomeItem or HomeNews. The remaining functions work on
 * single values: whether something is still hidden, which image to load, which text key a status
 * has. localizeHomeText cuts mixed-language text into parts and keeps those that suit the locale,
 * relying on flags and, where there is none, on detectLanguage.
 */
#include "model/home/home_feed.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>
#include <array>
#include <cmath>

#include "model/iso_time.h"

namespace kivora {

Json HomeJson::_map(const Json& value) {
  Json out = Json::object();
  if (!value.is_object()) return out;
  // nlohmann objects only hold text keys; the copy keeps their order.
  for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = it.value();
  return out;
}

// Elements that are not objects are dropped rather than turned into empty rows, so the result can
// be shorter than the array.
std::vector<Json> HomeJson::_rows(const Json& value) {
  std::vector<Json> out;
  if (!value.is_array()) return out;
  for (const Json& element : value)
    if (element.is_object()) out.push_back(_map(element));
  return out;
}

qint64 HomeJson::_integer(const Json& value, qint64 fallback) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      const auto u = value.get<quint64>();
      return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    return value.get<qint64>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return fallback;
    const double t = std::trunc(d);
    // 9.2e18 lies just below 2^63, so whatever passes both tests can be cast; casting a double
    // outside the range of qint64 is undefined behaviour.
    if (t >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (t <= -9.2e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(t);
  }
  return fallback;
}

QString HomeJson::_text(const Json& value) {
  if (!value.is_string()) return {};
  return QString::fromStdString(value.get_ref<const std::string&>());
}

// ---- records --------------------------------------------------------------

HomeItem HomeItem::fromJson(const Json& value) {
  const Json map = HomeJson::_map(value);
  auto text = [&map](std::string_view key) { return HomeJson::_text(field(map, key)); };
  HomeItem item;
  item.id_ = text("id");
  item.kind_ = text("kind");
  item.productKey_ = text("product_key");
  item.title_ = text("title");
  item.subtitle_ = text("subtitle");
  item.subtitleKey_ = text("subtitle_key");
  item.art_ = text("art");
  item.imageUrl_ = text("image_url");
  item.posterUrl_ = text("poster_url");
  item.iconUrl_ = text("icon_url");
  item.accent_ = text("accent");
  item.guildId_ = text("guild_id");
  // Either the flag or the kind is enough, so an item of kind "sponsored" stays marked even when
  // the flag is missing.
  item.sponsored_ = isTrue(field(map, "sponsored")) || item.kind_ == QLatin1String("sponsored");
  item.animated_ = isTrue(field(map, "animated"));
  item.cta_ = HomeJson::_map(field(map, "cta"));
  return item;
}

QString HomeItem::ctaText(std::string_view key) const { return string(field(cta_, key)); }

HomeNews HomeNews::fromJson(const Json& value) {
  const Json map = HomeJson::_map(value);
  auto text = [&map](std::string_view key) { return HomeJson::_text(field(map, key)); };
  HomeNews news;
  news.productName = text("product_name");
  news.guildId = text("guild_id");
  news.channelId = text("channel_id");
  news.excerpt = text("excerpt");
  news.iconUrl = text("icon_url");
  const Json& created = field(map, "created_at");
  if (created.is_string()) news.createdAt = parseIsoTime(created);
  return news;
}

HomeFeed::HomeFeed(const Json& map) {
  // A missing value gives 8 seconds, 0 becomes 1 and 100000 becomes 3600, so the interval is never
  // zero or negative.
  rotateSeconds_ = std::clamp<qint64>(HomeJson::_integer(field(map, "rotate_seconds"), 8), 1, 3600);
  for (const Json& row : HomeJson::_rows(field(map, "hero"))) {
    HomeItem item = HomeItem::fromJson(row);
    // A hero item without an id or a title is left out, while the news rows below are all taken,
    // even with empty fields.
    if (!item.id().isEmpty() && !item.title().isEmpty()) hero_.push_back(std::move(item));
  }
  for (const Json& row : HomeJson::_rows(field(map, "news"))) news_.push_back(HomeNews::fromJson(row));
}

QString HomeHidePolicy::hide() { return QStringLiteral("forever"); }

// The stored value is either the word from hide() or a time until which the item stays hidden. The
// word is tested first because it is not a time; text that does not parse counts as not hidden. At
// exactly the stored time the item shows again.
bool HomeHidePolicy::isHidden(const std::optional<QString>& value, const QDateTime& now) {
  if (!value) return false;
  if (*value == hide()) return true;
  const std::optional<QDateTime> until = parseIsoTime(*value);
  if (!until) return false;
  return now < *until;
}

// Still images, and animated ones when neither setting is on, use the image and fall back to the
// poster. Otherwise the poster is preferred, then a thumbnail of the image; an empty result means
// there is no still picture to show, and the animated address is not returned in its place.
QString dataSaverMedia(const HomeItem& item, bool dataSaver, bool reduceMotion) {
  if (!item.animated() || (!dataSaver && !reduceMotion))
    return !item.imageUrl().isEmpty() ? item.imageUrl() : item.posterUrl();
  if (!item.posterUrl().isEmpty()) return item.posterUrl();
  QUrl url(item.imageUrl(), QUrl::StrictMode);
  if (!item.imageUrl().isEmpty() && url.isValid() && url.path().contains(QLatin1String("/files/"))) {
    QUrlQuery query(url);
    // An existing value is removed first so that the parameter appears once:
    // "?thumbnail=false&v=2" becomes "?v=2&thumbnail=true".
    if (query.hasQueryItem(QStringLiteral("thumbnail"))) query.removeAllQueryItems(QStringLiteral("thumbnail"));
    query.addQueryItem(QStringLiteral("thumbnail"), QStringLiteral("true"));
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
  }
  return {};
}

// ---- languages --------------------------------------------------------------

namespace {

struct HomeFlag {
  const char16_t* text;  // two regional indicators: four UTF-16 code units
  const char* language;
};
constexpr std::array<HomeFlag, 5> kHomeFlags{{
    {u"\U0001F1E7\U0001F1F7", "pt"},
    {u"\U0001F1F5\U0001F1F9", "pt"},
    {u"\U0001F1FA\U0001F1F8", "en"},
    {u"\U0001F1EC\U0001F1E7", "en"},
    {u"\U0001F1EF\U0001F1F5", "ja"},
}};

QString homeFlagText(const HomeFlag& flag) { return QString::fromUtf16(flag.text); }

// The lookahead splits at the white space before a flag but leaves the flag at the head of its
// part, where chooseHomeParts needs it to tell the language.
const QRegularExpression& homeFlagSplit() {
  static const QRegularExpression re = [] {
    QStringList alternatives;
    for (const HomeFlag& f : kHomeFlags) alternatives << QRegularExpression::escape(homeFlagText(f));
    return QRegularExpression(QStringLiteral("\\s+(?=") + alternatives.join(QLatin1Char('|')) + QLatin1Char(')'));
  }();
  return re;
}

// Entries must be lower case, because detectLanguage looks up lower-cased words. This list and the
// English one share no word, so a word adds to one side at most; one present in both would cancel
// itself out.
const QSet<QString>& homePortugueseWords() {
  static const QSet<QString> words = [] {
    QSet<QString> s;
    for (const char* w : {"de",   "do",   "da",   "dos",   "das",  "e",     "o",    "a",    "os",    "as",  "no",
                          "na",   "nos",  "nas",  "para",  "pra",  "com",   "que",  "um",   "uma",   "hoje", "seu",
                          "sua",  "novo", "nova", "agora", "mais", "em",    "é",    "não",  "você",  "nosso",
                          "nossa", "já",  "foi",  "está",  "como", "por",   "pelo", "pela", "sobre"})
      s.insert(QString::fromUtf8(w));
    return s;
  }();
  return words;
}

const QSet<QString>& homeEnglishWords() {
  static const QSet<QString> words = [] {
    QSet<QString> s;
    for (const char* w : {"the", "and",  "of",   "to",   "in",  "on",    "for",   "with", "today", "our",
                          "your", "new", "now",  "more", "is",  "are",   "across", "this", "that", "you",
                          "at",  "from", "by",   "it",   "its", "we",    "has",   "have", "just",  "about"})
      s.insert(QString::fromLatin1(w));
    return s;
  }();
  return words;
}

// A part without a language is one that could not be told; it is kept whichever language is
// chosen.
struct HomeTextPart {
  std::optional<QString> language;
  QString cleaned;
};

// The selected parts, or none when fewer than two languages were found.
std::optional<QStringList> chooseHomeParts(const QStringList& parts, const QString& wanted) {
  std::vector<HomeTextPart> classified;
  QStringList languages;
  for (const QString& part : parts) {
    HomeTextPart p;
    QString head = part;
    while (!head.isEmpty() && head.front().isSpace()) head.remove(0, 1);
    // A flag at the head of the part settles the language; the word-based guess is used only when
    // there is none.
    for (const HomeFlag& f : kHomeFlags) {
      if (head.startsWith(homeFlagText(f))) {
        p.language = QString::fromLatin1(f.language);
        break;
      }
    }
    if (!p.language) p.language = detectLanguage(part);
    QString cleaned = part;
    // Removes the first occurrence of each known flag wherever it stands in the part, so the shown
    // text does not carry the marker.
    for (const HomeFlag& f : kHomeFlags) {
      const qsizetype at = cleaned.indexOf(homeFlagText(f));
      if (at >= 0) cleaned.remove(at, homeFlagText(f).size());
    }
    p.cleaned = cleaned.trimmed();
    if (p.language && !languages.contains(*p.language)) languages << *p.language;
    classified.push_back(std::move(p));
  }
  // With a single language there is nothing to choose between, and the caller keeps its text as it
  // was, separators included.
  if (languages.size() < 2) return std::nullopt;
  const QString english = QStringLiteral("en");
  // The wanted language wins if it was found, then English, then the language that appeared first,
  // so some text is left even for a locale that has no part of its own.
  const QString chosen = languages.contains(wanted) ? wanted : languages.contains(english) ? english : languages.front();
  QStringList selection;
  for (const HomeTextPart& p : classified)
    if (!p.language || *p.language == chosen) selection << p.cleaned;
  return selection;
}

}  // namespace

// Works in two passes: first the whole text is split at flags, then each line of that result is
// split at separators. Locales other than "pt" and "ja" count as English. With "en", the line
// "Novo hoje | New today" becomes "New today".
QString localizeHomeText(const QString& text, const QString& locale) {
  const QString wanted = locale.startsWith(QLatin1String("pt"))   ? QStringLiteral("pt")
                         : locale.startsWith(QLatin1String("ja")) ? QStringLiteral("ja")
                                                                   : QStringLiteral("en");
  QString result = text;
  const QStringList segments = result.split(homeFlagSplit());
  if (segments.size() >= 2) {
    if (std::optional<QStringList> chosen = chooseHomeParts(segments, wanted)) result = chosen->join(QLatin1Char(' '));
  }
  // White space is required on both sides, so "and/or" or a web address is not split.
  static const QRegularExpression separator(QStringLiteral("\\s+[\u00B7|/]\\s+"));
  QStringList lines = result.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    const QStringList parts = line.split(separator);
    if (parts.size() < 2) continue;
    // Kept parts are joined with a middle dot, whichever separator the line had.
    if (std::optional<QStringList> chosen = chooseHomeParts(parts, wanted)) line = chosen->join(QStringLiteral(" \u00B7 "));
  }
  return lines.join(QLatin1Char('\n'));
}

// A single kana or CJK ideograph decides for Japanese at once. Otherwise each accented letter from
// the list gives Portuguese 2 points and each listed word gives its language 1: "Você está aqui"
// scores 4 for accents and 2 for words, against 0 for English. A tie, including text with no hits
// such as "2024", gives none.
std::optional<QString> detectLanguage(const QString& text) {
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x4E00 && u <= 0x9FFF)) return QStringLiteral("ja");
  }
  static const QRegularExpression accents(QStringLiteral("[ãõçáéíóúâêôà]"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression word(QStringLiteral("[a-z\u00E0-\u00FF]+"), QRegularExpression::CaseInsensitiveOption);
  qint64 pt = 0;
  qint64 en = 0;
  // The loop only counts matches; it.next() in the step moves it forward, and without it the loop
  // would not end.
  for (auto it = accents.globalMatch(text); it.hasNext(); it.next()) pt += 2;
  const QString lower = text.toLower();
  for (auto it = word.globalMatch(lower); it.hasNext();) {
    const QString w = it.next().captured(0);
    if (homePortugueseWords().contains(w)) ++pt;
    if (homeEnglishWords().contains(w)) ++en;
  }
  if (pt > en) return QStringLiteral("pt");
  if (en > pt) return QStringLiteral("en");
  return std::nullopt;
}

// The comparison is exact and case-sensitive, so "Active" gives "promotionUnknown", as does a
// missing status; the caller always gets a usable key.
QString promotionStatusKey(const std::optional<QString>& status) {
  static const std::array<std::pair<const char*, const char*>, 8> table{{
      {"review", "promotionReview"},
      {"rejected", "promotionRejected"},
      {"approved", "promotionApproved"},
      {"active", "promotionActive"},
      {"ended", "promotionEnded"},
      {"paused", "promotionPaused"},
      {"stopped", "promotionStopped"},
      {"removed", "promotionRemoved"},
  }};
  if (status) {
    for (const auto& [name, key] : table)
      if (*status == QLatin1String(name)) return QString::fromLatin1(key);
  }
  return QStringLiteral("promotionUnknown");
}

}  // namespace kivora
