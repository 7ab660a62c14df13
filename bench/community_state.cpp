// What the community state costs as an account grows:
//
//   rail_counts_*     the unread counts of every rail icon on an unread
//                     signal: 20 guilds against 200 guilds, 50 channels
//                     each, with 200 and 10,000 summary entries; per guild.
//                     The summary's index and each listed guild's totals,
//                     built once per summary, are rail_index_*, per entry
//   badge_rewrite_ms  a game-master mark given to the author of 2,000 of
//                     100,000 held messages in 50 channels (the author writes
//                     in 10 of them); badge_channels_recached counts the
//                     channels written to the preference store again
//   preview_lookup_*  a link preview already held, asked again: among 10
//                     entries, and among 1,000 after 1,100 addresses went
//                     through (the oldest evicted); per lookup
//
// A ratio near 1 means the cost does not grow with the account.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/state_fixture.h"

using namespace kivora;
using namespace kivora::test;

namespace {

// Every size the figures depend on; the defaults are the real run. main fills the whole struct by
// position for --smoke, so a field added, removed or moved here must be matched in that list.
// previewThrough must be at least previewLarge, or there are fewer addresses than the lookup is
// meant to run over.
struct Sizes {
  int railSmallGuilds = 20;
  int railSmallEntries = 200;
  int railLargeGuilds = 200;
  int railLargeEntries = 10000;
  int channelsPerGuild = 50;
  int badgeChannels = 50;
  int badgeMessagesPerChannel = 2000;
  int badgeAuthorChannels = 10;
  int badgeAuthorMessages = 2000;
  int previewSmall = 10;
  int previewLarge = 1000;
  int previewThrough = 1100;
  int lookups = 20000;
  int rounds = 5;
};

// Times the whole of run() each round and keeps the fastest, which is the round least disturbed by
// the rest of the machine. A caller that loops inside run() divides by its own count. With no
// rounds the result stays at 1e300.
template <typename F>
double bestNanos(int rounds, F&& run) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double, std::nano> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count());
  }
  return best;
}

// Channel ids are a base plus guild * 1000 + channel, so channel 7 of guild 2 ends in 2007. More
// than 1,000 channels per guild would make ids of neighbouring guilds collide. summary() builds
// its ids by the same formula, and the two must stay in step for entries to hit listed channels.
QList<Guild> guilds(int count, int channels) {
  QList<Guild> out;
  for (int g = 0; g < count; ++g) {
    Json list = Json::array();
    for (int c = 0; c < channels; ++c)
      list.push_back(Json{{"id", std::to_string(300000000000000000LL + g * 1000LL + c)},
                          {"guild_id", std::to_string(200000000000000000LL + g)},
                          {"type", "text"},
                          {"name", "channel"},
                          {"mention_count", c % 3},
                          {"unread", c % 2 == 0}});
    out.push_back(Guild(Json{{"id", std::to_string(200000000000000000LL + g)}, {"name", "Guild"}, {"channels", list}}));
  }
  return out;
}

Json summary(int guildCount, int channels, int entries) {
  Json list = Json::array();
  const int total = guildCount * channels;
  for (int i = 0; i < entries; ++i) {
    // Spreads the entries evenly over all channels. With 20 guilds of 50 and 200 entries, every
    // fifth channel gets one: entry 11 lands at 55, which is channel 5 of guild 1. With 200 guilds
    // and 10,000 entries each channel gets exactly one. The product is taken in long long so
    // larger sizes do not overflow int.
    const int at = static_cast<int>((static_cast<long long>(i) * total) / entries);
    list.push_back(Json{{"id", std::to_string(300000000000000000LL + (at / channels) * 1000LL + at % channels)},
                        {"mentions", i % 4},
                        {"badge_count", 1 + i % 3}});
  }
  return Json{{"by_channel", list}, {"badge_count", entries}};
}

// Both in nanoseconds. Each is the minimum over the rounds on its own, so the two may come from
// different rounds.
struct RailFigures {
  double perGuild = 0;
  double indexPerEntry = 0;
};

// The counts of every icon once the summary's index stands (the cost every
// unread signal has), and apart from it the index itself, built once per
// summary.
RailFigures railFigures(StateFixture& h, const Sizes& s, int guildCount, int entries) {
  CommunityArea& community = h.state->community();
  community.setGuilds(guilds(guildCount, s.channelsPerGuild));
  const Json fresh = summary(guildCount, s.channelsPerGuild, entries);
  qint64 sink = 0;
  RailFigures best{1e300, 1e300};
  for (int r = 0; r < s.rounds; ++r) {
    // setUnreadSummary is handed the summary by move, so each round needs its own copy; it is made
    // before the clock starts.
    Json copy = fresh;
    // The summary held before goes outside the figures: it is gone whatever
    // the rail does.
    h.state->messages().dropUnreadSummary();
    h.state->messages().setUnreadSummary(std::move(copy));
    const auto start = std::chrono::steady_clock::now();
    // The first count after a new summary is timed alone, since it is the one that pays for the
    // index. The guild list must not be empty here.
    const QPair<qint64, qint64> first = community.guildUnread(community.guilds().front());
    const auto indexed = std::chrono::steady_clock::now();
    sink += first.first;
    // Ten passes over all guilds stand for ten signals, which is why the time is divided by 10 *
    // guildCount below.
    for (int signal = 0; signal < 10; ++signal)
      for (const Guild& g : community.guilds()) {
        const QPair<qint64, qint64> counts = community.guildUnread(g);
        sink += counts.first + counts.second;
      }
    const auto end = std::chrono::steady_clock::now();
    const std::chrono::duration<double, std::nano> index = indexed - start;
    const std::chrono::duration<double, std::nano> counts = end - indexed;
    best.indexPerEntry = std::min(best.indexPerEntry, index.count() / entries);
    best.perGuild = std::min(best.perGuild, counts.count() / (10.0 * guildCount));
  }
  // Reading the sum keeps the counting from being optimised away; nothing is printed either way.
  if (sink == 42) std::fputs("", stdout);
  return best;
}

Json heldMessage(int channel, int index, bool byAuthor) {
  // The other authors cycle through 50 ids ending in 1000 to 1049, so none of them is the marked
  // author ending in 777.
  const std::string author = byAuthor ? "100000000000000777" : std::to_string(100000000000001000LL + index % 50);
  Json m = {{"id", std::to_string(400000000000000000LL + channel * 100000LL + index)},
            {"channel_id", std::to_string(300000000000000000LL + channel)},
            {"type", "default"},
            {"content", "a message of the history"},
            {"created_at", QDateTime::fromMSecsSinceEpoch(1714560000000LL + index * 1000LL, Qt::UTC)
                               .toString(Qt::ISODateWithMs)
                               .toStdString()},
            {"author", {{"id", author}, {"username", "someone"}, {"badges", Json::array()}}},
            {"attachments", Json::array()}};
  // One message in ten quotes another person. At the sizes used here the author's own messages
  // never fall on these indices.
  if (index % 10 == 3)
    m["reply_to"] = Json{{"id", "1"}, {"author", {{"id", "100000000000001001"}, {"username", "quoted"}}}};
  return m;
}

// Returns the milliseconds of the badge change and the number of message keys in the preference
// store afterwards.
QPair<double, int> badgeRewrite(StateFixture& h, const Sizes& s) {
  MessagesArea& messages = h.state->messages();
  const int perAuthorChannel = s.badgeAuthorMessages / s.badgeAuthorChannels;
  for (int c = 0; c < s.badgeChannels; ++c) {
    QList<Message> page;
    page.reserve(s.badgeMessagesPerChannel);
    for (int i = 0; i < s.badgeMessagesPerChannel; ++i) {
      // The author's messages are spaced evenly: 2,000 over 10 channels is 200 each, so in a page
      // of 2,000 every tenth message is theirs. Both divisions are whole-number ones, and a zero
      // result from either would then be divided by.
      const bool byAuthor = c < s.badgeAuthorChannels && i % (s.badgeMessagesPerChannel / perAuthorChannel) == 0;
      page.push_back(Message(heldMessage(c, i, byAuthor)));
    }
    messages.applyNewestPage(QString::number(300000000000000000LL + c), std::move(page));
  }
  h.frame();
  // Clearing the stored messages after the frame means that the keys counted at the end were
  // written after this point, not while the pages were loaded.
  for (const QString& key : h.prefs().keys())
    if (key.startsWith(QStringLiteral("messages."))) h.prefs().remove(key);
  const auto start = std::chrono::steady_clock::now();
  h.state->community().applyGameMasterBadge(QStringLiteral("100000000000000777"), true);
  const std::chrono::duration<double, std::milli> d = std::chrono::steady_clock::now() - start;
  // This frame runs after the time is taken, so work left to it shows in the key count but not in
  // the milliseconds.
  h.frame();
  int recached = 0;
  for (const QString& key : h.prefs().keys())
    if (key.startsWith(QStringLiteral("messages."))) ++recached;
  return {d.count(), recached};
}

// Asks one address after another, each answer awaited before the next question, going round the
// list when times exceeds its length. The list is taken by value so that it lives in the coroutine
// across suspensions; it must not be empty.
QCoro::Task<void> askAll(CommunityArea* community, QStringList urls, int times) {
  for (int i = 0; i < times; ++i) {
    QCoro::Task<std::optional<Json>> asking = community->linkPreview(urls[i % urls.size()]);
    const std::optional<Json> preview = co_await std::move(asking);
    if (!preview) std::fputs("", stdout);
  }
}

double previewNanos(const Sizes& s, int held, int through) {
  // Declared before the fixture that uses its address, so it is destroyed after it.
  FakeRest rest;
  rest.on("GET", QStringLiteral("/link-preview"), Json{{"title", "A page"}, {"image", "https://example.org/i.png"}});
  StateFixture h({.apiBase = rest.apiBase()});
  QStringList urls;
  for (int i = 0; i < through; ++i) urls << QStringLiteral("https://example.org/page/%1").arg(i);
  // Asks each address once, untimed, to fill the cache.
  await(askAll(&h.state->community(), urls, static_cast<int>(urls.size())), 120000);
  // The last `held` addresses are the ones still held.
  const QStringList kept = urls.mid(urls.size() - held);
  // The 20,000 lookups go round the kept addresses, 20 times each when 1,000 are held. The figure
  // includes the coroutine's own cost per lookup, the same for both sizes.
  return bestNanos(s.rounds, [&] { await(askAll(&h.state->community(), kept, s.lookups), 120000); }) / s.lookups;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication app(argc, argv);
  Sizes s;
  if (argc > 1 && std::strcmp(argv[1], "--smoke") == 0) {
    // In the order of the fields of Sizes: here 12 addresses go through, 10 are asked again, and
    // one round is run.
    s = Sizes{2, 4, 4, 20, 5, 3, 20, 2, 10, 3, 10, 12, 50, 1};
  }
  StateFixture h;
  h.usePreferences();
  const RailFigures small = railFigures(h, s, s.railSmallGuilds, s.railSmallEntries);
  const RailFigures large = railFigures(h, s, s.railLargeGuilds, s.railLargeEntries);
  std::printf("rail_counts_ns_per_guild_small=%.0f\n", small.perGuild);
  std::printf("rail_counts_ns_per_guild_large=%.0f\n", large.perGuild);
  std::printf("rail_counts_ratio=%.2f\n", large.perGuild / small.perGuild);
  std::printf("rail_index_ns_per_entry_small=%.0f\n", small.indexPerEntry);
  std::printf("rail_index_ns_per_entry_large=%.0f\n", large.indexPerEntry);

  // A fixture of its own, so the rail's guilds and summary are not part of the badge figure.
  StateFixture badges;
  badges.usePreferences();
  const QPair<double, int> rewrite = badgeRewrite(badges, s);
  std::printf("badge_rewrite_ms=%.1f\n", rewrite.first);
  std::printf("badge_channels_recached=%d\n", rewrite.second);

  // Held and through are equal here, so every address asked for is asked again.
  const double previewSmall = previewNanos(s, s.previewSmall, s.previewSmall);
  const double previewLarge = previewNanos(s, s.previewLarge, s.previewThrough);
  std::printf("preview_lookup_ns_small=%.0f\n", previewSmall);
  std::printf("preview_lookup_ns_large=%.0f\n", previewLarge);
  std::printf("preview_ratio=%.2f\n", previewLarge / previewSmall);
  return 0;
}
