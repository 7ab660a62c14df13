// How much the record layer adds to parsing: 10,000 message objects of
// realistic size are parsed and read through Message (author, content, time,
// attachments, reactions), next to a bare parse of the same bytes.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/json.h"
#include "model/records/message.h"

using namespace kivora;

namespace {

// Every value follows from the message index, so each run parses the same bytes. The tree is built
// and serialised once, before any timing starts.
QByteArray makeHistory(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    Json attachments = Json::array();
    // Attachments cycle through 0, 1 and 2 per message, so 10,000 messages carry 9,999 of them.
    for (int a = 0; a < i % 3; ++a) {
      // The factor 10 leaves room for `a`, which keeps ids distinct across messages: message 5
      // gets ids ending in 50 and 51.
      attachments.push_back({{"id", std::to_string(900000000000000000LL + i * 10LL + a)},
                             {"filename", "photo_" + std::to_string(a) + ".jpg"},
                             {"url", "https://cdn.kivora.app/attachments/" + std::to_string(i) + "/photo.jpg"},
                             {"content_type", "image/jpeg"},
                             {"size", 183422 + a},
                             {"width", 1280},
                             {"height", 720},
                             {"expires_at", "2030-01-01T00:00:00Z"}});
    }
    Json reactions = Json::array();
    // Reactions cycle from 0 to 3 per message. Message 7 gets three, with counts 1, 2 and 3, and
    // only the first has `me` set.
    for (int r = 0; r < i % 4; ++r) {
      reactions.push_back({{"emoji", {{"name", "👍"}, {"id", nullptr}}}, {"count", 1 + r}, {"me", r == 0}});
    }
    // The minute runs from 10 to 59, so it stays two digits without padding. Authors repeat every
    // 40 messages, and every fifth message carries a reply id while the others hold null there.
    list.push_back({
        {"id", std::to_string(1200000000000000000LL + i)},
        {"channel_id", "1100000000000000001"},
        {"guild_id", "1000000000000000001"},
        {"type", "default"},
        {"content", "Mensagem número " + std::to_string(i) + ": alguém viu o jogo de ontem? Foi incrível, " +
                        "vamos marcar outra partida no fim de semana <@1300000000000000007> 🎮"},
        {"created_at", "2024-05-01T12:" + std::to_string(10 + i % 50) + ":00.123Z"},
        {"edited_at", nullptr},
        {"author",
         {{"id", std::to_string(1300000000000000000LL + i % 40)},
          {"username", "player" + std::to_string(i % 40)},
          {"display_name", "Player " + std::to_string(i % 40)},
          {"avatar_url", "https://cdn.kivora.app/avatars/" + std::to_string(i % 40) + ".png"},
          {"flags", {{"bot", false}, {"staff", i % 97 == 0}}},
          {"age_group", "adult"}}},
        {"mentions", Json::array({"1300000000000000007"})},
        {"attachments", attachments},
        {"reactions", reactions},
        {"pinned", false},
        {"reply_to", i % 5 == 0 ? Json(std::to_string(1200000000000000000LL + i - 1)) : Json()},
    });
  }
  return QByteArray::fromStdString(dumpJson(list));
}

// Keeps the fastest round, since interference from the machine can only lengthen one. `rounds`
// must be at least 1, or the starting value 1e9 comes back as the result.
template <typename F>
double bestSeconds(int rounds, F f) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    best = std::min(best, d.count());
  }
  return best;
}

// Writes to a volatile must really happen, so the compiler cannot drop the work whose result ends
// up here.
volatile size_t sink;

}  // namespace

int main(int argc, char** argv) {
  // --smoke (the ctest run) reads a few messages once, to show that the bench
  // still builds and runs.
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int kMessages = smoke ? 100 : 10000;
  const int rounds = smoke ? 1 : 7;
  const QByteArray bytes = makeHistory(kMessages);

  // The parsed tree dies inside the lambda, so its destruction is timed too, as it is in the
  // records pass.
  const double bare = bestSeconds(rounds, [&] {
    const Json parsed = parseJson(bytes);
    sink = parsed.size();
  });

  const double records = bestSeconds(rounds, [&] {
    Json parsed = parseJson(bytes);
    std::vector<Message> messages;
    // With the final size reserved, no regrowth of the vector enters the timing.
    messages.reserve(parsed.size());
    // Moving strips the elements of `parsed`, so nothing below may read them; the messages are the
    // owners now.
    for (Json& m : parsed) messages.emplace_back(std::move(m));
    size_t s = 0;
    for (const Message& m : messages) {
      const User author = m.author();
      s += author.name().size() + author.id().size() + author.bot();
      s += m.content().size() + m.id().size();
      // The low bit keeps the sum small while the time still has to be obtained.
      s += static_cast<size_t>(m.time().toMSecsSinceEpoch() & 1);
      for (const SharedJson& a : m.shared().members("attachments")) {
        s += stringAt(a.get(), "url").size() + static_cast<size_t>(whole(field(a.get(), "size")));
      }
      for (const SharedJson& r : m.shared().members("reactions")) {
        s += static_cast<size_t>(whole(field(r.get(), "count"))) + isTrue(r.get(), "me");
      }
    }
    sink = s;
  });

  std::printf("messages: %d, bytes: %lld (%.0f bytes per message)\n", kMessages, static_cast<long long>(bytes.size()),
              double(bytes.size()) / kMessages);
  std::printf("bare parse:                 %10.0f messages/s  (%.2f ms)\n", kMessages / bare, bare * 1e3);
  std::printf("parse + records + reading:  %10.0f messages/s  (%.2f ms)\n", kMessages / records, records * 1e3);
  // With 20 ms bare and 25 ms with records, this prints 25.0 %.
  std::printf("record layer adds:          %9.1f %%\n", (records / bare - 1.0) * 100.0);
  return 0;
}
