// Fuzz target for the service's curated documents and lists: the home feed
// and pulse, a directory page, a highlight answer, the inbox reply and the
// wiki's index and articles. The bytes are read as the service's JSON by
// every reader (parsed as the HTTP client parses a reply, with its depth
// limit) and, as the wiki download is, as text under the wiki's own size and
// UTF-8 checks. A reader may refuse only where it says it does
// (FormatError); any other exception, a crash, or a read value outside the
// range its reader promises is a finding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "data/json_body.h"
#include "fuzz_check.h"
#include "model/chat/inbox_entries.h"
#include "model/destaques/destaque_rules.h"
#include "model/discovery/discovery_rules.h"
#include "model/format_error.h"
#include "model/home/home_feed.h"
#include "model/home/home_pulse.h"
#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/guild.h"
#include "model/wiki/wiki_document.h"
#include "model/wiki/wiki_records.h"
#include "model/wiki/wiki_urls.h"

using namespace kivora;

namespace {

volatile size_t sink;

const QDateTime& now() {
  static const QDateTime at = QDateTime::fromMSecsSinceEpoch(1714564800000, Qt::UTC);
  return at;
}

QString texts(const QString& key) { return key; }

void readHome(const Json& value) {
  size_t s = 0;
  const HomeFeed feed(HomeJson::_map(value));
  KIVORA_FUZZ_FAIL_IF(feed.rotateSeconds() < 1 || feed.rotateSeconds() > 3600);
  for (const HomeItem& item : feed.hero()) {
    KIVORA_FUZZ_FAIL_IF(item.id().isEmpty() || item.title().isEmpty());
    s += item.ctaText("url").size() + dataSaverMedia(item, true, true).size();
    s += localizeHomeText(item.title(), QStringLiteral("pt")).size() + detectLanguage(item.subtitle()).has_value();
  }
  for (const HomeNews& news : feed.news()) s += news.excerpt.size() + news.createdAt.has_value();

  const HomePulse pulse = HomePulse::fromJson(value);
  KIVORA_FUZZ_FAIL_IF(pulse.ttl < 15 || pulse.ttl > 300);
  s += compactCount(pulse.stats.online).size() + compactCount(pulse.stats.voiceHours24h).size();
  for (const PulseLive& live : pulse.live) s += coarseAgo(live.startedAt, now()).second + live.user.id.size();
  for (const PulseVoice& voice : pulse.voice) s += voice.users.size() + compactCount(voice.count).size();
  for (const PulseSeen& seen : pulse.recentFriends) s += coarseAgo(seen.lastSeenAt, now()).first.size();
  const std::vector<HomeItem> mixed = mixHomeHero(feed.hero(), pulseHeroItems(&pulse, texts));
  KIVORA_FUZZ_FAIL_IF(mixed.size() > 8);
  sink = s;
}

void readDirectory(const Json& value) {
  std::vector<Json> entries;
  for (int page = 0; page < 2; ++page) {
    try {
      sink = appendDirectoryPage(entries, value).value_or(0);
    } catch (const FormatError&) {
    }
  }
  // The same page twice adds nothing the second time, and no id is shown
  // twice.
  std::set<std::string> seen;
  for (const Json& entry : entries) {
    const QString id = stringAt(entry, "id");
    KIVORA_FUZZ_FAIL_IF(!seen.insert(id.toStdString()).second);
    sink = discoveryCounts(entry, texts).size();
  }
  sink = myServerEntries(objects(field(value, "guilds")), stringAt(value, "q"), stringAt(value, "category"),
                         stringAt(value, "viewer"))
             .size();
}

void readHighlight(const Json& value) {
  if (const auto item = destaqueSelection(value)) {
    KIVORA_FUZZ_FAIL_IF(!field(*item, "eventToken").is_string() || !field(*item, "imageUrl").is_string());
  }
  for (const char* channel : {"play", "appstore", "site"}) {
    const DestaqueTarget target = destaqueTarget(object(field(value, "target")), QString::fromLatin1(channel));
    if (!target.url.isEmpty()) {
      KIVORA_FUZZ_FAIL_IF(target.url.scheme() != QLatin1String("https") || target.url.host().isEmpty() ||
                          !target.url.userInfo().isEmpty());
    }
  }
}

void readInbox(const Json& value) {
  QList<Channel> dms;
  for (const Json& dm : objects(field(value, "dms"))) dms.append(Channel(dm, QStringLiteral("1")));
  QList<Guild> guilds;
  for (const Json& guild : objects(field(value, "guilds"))) guilds.append(Guild(guild));
  for (const char* tab : {"mentions", "unread", "reminders"}) {
    std::set<QString> keys;
    const Json& reply = value.is_array() ? value : field(value, "inbox");
    for (const InboxEntry& entry : inboxEntries(reply, QString::fromLatin1(tab), dms, guilds)) {
      // First occurrence wins: one row per message of a channel.
      KIVORA_FUZZ_FAIL_IF(!keys.insert(entry.rowKey()).second);
      sink = entry.scope().size() + entry.day().isValid() + relativeAge(entry.message.time(), now()).count;
    }
  }
}

void readWiki(const QByteArray& bytes, const WikiSite& site) {
  QString text;
  try {
    text = strictWikiUtf8(bytes);
  } catch (const FormatError&) {
    return;
  }
  for (bool article : {true, false}) {
    try {
      sink = validateWikiText(text, QStringLiteral("primeiros-passos"), QStringLiteral("pt"), article, site).size();
    } catch (const FormatError&) {
    }
  }
  // The records themselves, past the checksum a download must carry.
  const Json data = parseJson(bytes);
  if (data.is_discarded()) return;
  QList<WikiGuide> guides;
  try {
    const WikiIndex index(data);
    guides = index.guides();
    QStringList slugs;
    for (const WikiGuide& guide : guides) {
      KIVORA_FUZZ_FAIL_IF(!isWikiSlug(guide.slug()));
      slugs.append(guide.slug());
    }
    for (const Json& video : index.videos()) sink = wikiVideoGuide(video, slugs).size();
  } catch (const FormatError&) {
  }
  try {
    const WikiArticle article(data, site);
    const QString markdown = article.markdown();
    sink = filterWikiArticleLinks(markdown, guides, QStringLiteral("site"), QStringLiteral("pt"), site).size() +
           article.imageUrl(QStringLiteral("media/a.png"), QStringLiteral("pt")).isValid() +
           withoutWikiPlaceholders(markdown).size() + wikiHtmlText(stringAt(data, "html")).size();
  } catch (const FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const WikiSite& site = WikiSite::current();
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (const std::optional<Json> value = parseJsonBody(bytes)) {
    readHome(*value);
    readDirectory(*value);
    readHighlight(*value);
    readInbox(*value);
  }
  readWiki(bytes, site);
  return 0;
}
