// What the message store costs as a channel's history grows: one channel of
// 100 messages and one of 100,000 in the same run, each operation timed on
// both, and the heap a held message takes next to its JSON text. A ratio near
// 1 means the operation does not depend on the history's length.
//
//   upsert_new      a live message newer than everything held
//   merge_by_id     a new copy of a message half way back
//   page_older      an older page of 50 merged in
//   context_extend  50 older messages into a context window (of 100, of 10,000)
//   cache_write     the newest 50 written to the preference store
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <vector>

#include "state/messages/messages_area.h"
#include "support/fixtures/state_fixture.h"

using namespace kivora;
using namespace kivora::test;

namespace {

constexpr qint64 kFirstId = 1200000000000000000LL;
constexpr qint64 kStartMs = 1714560000000LL;  // 2024-05-01T10:40:00Z

QString isoAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); }

// A message as the service sends one: an author, a text with a mention,
// now and then an attachment or a reaction; one minute apart.
Json messageAt(const char* channel, qint64 index) {
  Json m = {{"id", std::to_string(kFirstId + index)},
            {"channel_id", channel},
            {"guild_id", "1000000000000000001"},
            {"type", "default"},
            {"content", "Message " + std::to_string(index) + ": did anyone see the match last night? " +
                            "Let us play again at the weekend <@1300000000000000007>"},
            {"created_at", isoAt(kStartMs + index * 60000).toStdString()},
            {"edited_at", nullptr},
            {"author",
             {{"id", std::to_string(1300000000000000000LL + index % 40)},
              {"username", "player" + std::to_string(index % 40)},
              {"display_name", "Player " + std::to_string(index % 40)},
              {"avatar_url", "https://cdn.kivora.app/avatars/" + std::to_string(index % 40) + ".png"}}},
            {"mentions", Json::array({"1300000000000000007"})},
            {"attachments", Json::array()},
            {"reactions", Json::array()},
            {"pinned", false}};
  if (index % 7 == 0)
    m["attachments"].push_back({{"id", std::to_string(900000000000000000LL + index)},
                                {"filename", "photo.jpg"},
                                {"url", "https://cdn.kivora.app/attachments/" + std::to_string(index) + "/photo.jpg"},
                                {"content_type", "image/jpeg"},
                                {"size", 183422}});
  if (index % 5 == 0) m["reactions"].push_back({{"emoji", "\xF0\x9F\x91\x8D"}, {"count", 2}, {"me", false}});
  return m;
}

// Messages first..last (inclusive) of a channel, as a page answer's text.
QByteArray pageText(const char* channel, qint64 first, qint64 last) {
  Json list = Json::array();
  for (qint64 i = first; i <= last; ++i) list.push_back(messageAt(channel, i));
  return QByteArray::fromStdString(dumpJson(list));
}

size_t heapInUse() { return mallinfo2().uordblks; }

// Microseconds per operation: the best of `rounds` runs of `times` calls.
template <typename F>
double microsPerOp(int rounds, int times, F&& f) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) f();
    const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count() / times);
  }
  return best;
}

void print(const char* op, double small, double large) {
  std::printf("%s_us_small=%.3f\n", op, small);
  std::printf("%s_us_large=%.3f\n", op, large);
  std::printf("%s_ratio=%.2f\n", op, small > 0 ? large / small : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  // --smoke (the ctest run) keeps the channels tiny, to show that the bench
  // still builds and runs.
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const qint64 smallCount = smoke ? 20 : 100;
  const qint64 largeCount = smoke ? 200 : 100000;
  const qint64 windowLarge = smoke ? 100 : 10000;
  const int rounds = smoke ? 1 : 5;
  const int times = smoke ? 5 : 200;

  int qtArgc = 1;
  QCoreApplication app(qtArgc, argv);
  StateFixture h({.recordSignalSteps = false});
  h.usePreferences();
  MessagesArea& store = h.state->messages();

  // The channels start well after their oldest pages, so older pages have
  // room; "small" and "large" hold their newest `count` messages.
  const qint64 base = 10'000'000;
  const QByteArray largeText = pageText("large", base - largeCount, base - 1);
  const QByteArray smallText = pageText("small", base - smallCount, base - 1);
  const size_t before = heapInUse();
  {
    const Json parsed = parseJson(largeText);
    store.applyNewestPage(QStringLiteral("large"), MessagesArea::topLevelPage(parsed));
  }
  const size_t after = heapInUse();
  store.applyNewestPage(QStringLiteral("small"), MessagesArea::topLevelPage(parseJson(smallText)));
  h.frame();

  qint64 next = base;
  auto upsertNew = [&](const char* channel) {
    return [&store, &next, channel] { store._upsert(Message(messageAt(channel, next++))); };
  };
  const double upsertSmall = microsPerOp(rounds, times, upsertNew("small"));
  const double upsertLarge = microsPerOp(rounds, times, upsertNew("large"));
  h.frame();

  auto mergeHalfway = [&](const char* channel, qint64 count) {
    return [&store, channel, count] {
      Json copy = messageAt(channel, base - count / 2);
      copy["content"] = "edited";
      store._upsert(Message(std::move(copy)));
    };
  };
  const double mergeSmall = microsPerOp(rounds, times, mergeHalfway("small", smallCount));
  const double mergeLarge = microsPerOp(rounds, times, mergeHalfway("large", largeCount));
  h.frame();

  // Older pages are parsed beforehand: the parse is not the store's.
  auto olderPages = [&](const char* channel, qint64 count) {
    std::vector<QList<Message>> pages;
    const int n = rounds * times + 1;
    pages.reserve(size_t(n));
    qint64 oldest = base - count;
    for (int i = 0; i < n; ++i) {
      pages.push_back(MessagesArea::topLevelPage(parseJson(pageText(channel, oldest - 50, oldest - 1))));
      oldest -= 50;
    }
    return pages;
  };
  auto pageOlder = [&](const char* channel, std::vector<QList<Message>>& pages) {
    // The first merge makes room at the front once; it is not timed.
    store.mergeOlderPage(QString::fromLatin1(channel), pages.front());
    size_t at = 1;
    return microsPerOp(rounds, times, [&] { store.mergeOlderPage(QString::fromLatin1(channel), pages[at++]); });
  };
  std::vector<QList<Message>> smallPages = olderPages("small", smallCount);
  std::vector<QList<Message>> largePages = olderPages("large", largeCount);
  const double pageSmall = pageOlder("small", smallPages);
  const double pageLarge = pageOlder("large", largePages);

  auto contextExtend = [&](qint64 size) {
    const Json held = parseJson(pageText("window", base - size, base - 1));
    MessageContextWindow window(QStringLiteral("window"), Json{{"messages", held}, {"has_before", true}});
    std::vector<Json> older;
    const int n = rounds * times + 1;
    qint64 oldest = base - size;
    for (int i = 0; i < n; ++i) {
      older.push_back(Json{{"messages", parseJson(pageText("window", oldest - 50, oldest - 1))}, {"has_before", true}});
      oldest -= 50;
    }
    window.extend(older.front(), false);
    size_t at = 1;
    return microsPerOp(rounds, times, [&] { window.extend(older[at++], false); });
  };
  const double contextSmall = contextExtend(100);
  const double contextLarge = contextExtend(windowLarge);

  const double cacheSmall = microsPerOp(rounds, times, [&] { store._cache(QStringLiteral("small")); });
  const double cacheLarge = microsPerOp(rounds, times, [&] { store._cache(QStringLiteral("large")); });

  print("upsert_new", upsertSmall, upsertLarge);
  print("merge_by_id", mergeSmall, mergeLarge);
  print("page_older", pageSmall, pageLarge);
  print("context_extend", contextSmall, contextLarge);
  print("cache_write", cacheSmall, cacheLarge);
  const double bytesPerMessage = double(after > before ? after - before : 0) / double(largeCount);
  const double jsonBytesPerMessage = double(largeText.size()) / double(largeCount);
  std::printf("bytes_per_message=%.1f\n", bytesPerMessage);
  std::printf("json_bytes_per_message=%.1f\n", jsonBytesPerMessage);
  std::printf("memory_ratio=%.2f\n", bytesPerMessage / jsonBytesPerMessage);
  h.state->dispose();
  return 0;
}
