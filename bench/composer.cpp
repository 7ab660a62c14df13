// What the composer costs per keystroke: the completion list is worked out on
// every edit, over the open server's whole member list, so a server of
// 10,000 members must stay as quick to type in as one of 100.
//   suggest_p99_us_100=   p99 of one keystroke's completions, 100 members
//   suggest_p99_us_10k=   the same with 10,000 members (bound: 2,000)
//   typing_requests_per_id_minute=  the most style requests any one person
//                         caused in a minute of 50 people typing while the
//                         typing line is worked out 60 times a second (bound: 1)
//   typing_build_p99_us=  p99 of one such build: the styles asked for and the
//                         lines, names and art budget worked out (bound: 500)
//   emoji_grid_open_ms=   the slowest of 20 openings of the emoji grid of a
//                         server with 250 emoji: its buttons made, laid out
//                         and painted once (bound: 16)
// "--smoke" runs a tiny input once.
#include <QApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <map>

#include "model/async/clock.h"
#include "model/json.h"
#include "services/typing/controle_digitando.h"
#include "ui/composer/composer_rules.h"
#include "ui/composer/emoji_grid.h"
#include "ui/typing/typing_line_rules.h"

using namespace kivora;

namespace {

std::vector<Json> makeMembers(int count) {
  static const char* first[] = {"Ana", "Bruno", "Carla", "Diego", "Elisa", "Fábio", "Gabi", "Heitor", "Íris", "João"};
  std::vector<Json> out;
  out.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    Json user = {{"id", std::to_string(400000000000000000LL + i)}, {"username", "member" + std::to_string(i)}};
    if (i % 3 != 0) user["display_name"] = std::string(first[i % 10]) + " " + std::to_string(i);
    out.push_back(Json{{"user", std::move(user)}, {"roles", Json::array()}});
  }
  return out;
}

QList<Channel> makeChannels(int count) {
  QList<Channel> out;
  for (int i = 0; i < count; ++i)
    out.append(
        Channel(Json{{"id", std::to_string(500000000000000000LL + i)}, {"name", "channel-" + std::to_string(i)}}));
  return out;
}

// Each keystroke of a few words with triggers, and of a mention nobody
// matches (the whole list is read).
std::vector<QString> keystrokes() {
  const QStringList typed = {QStringLiteral("hello @jo"), QStringLiteral("see #chan"), QStringLiteral("ok @zzzz"),
                             QStringLiteral("yes :fi"), QStringLiteral("thanks @Elisa 4")};
  std::vector<QString> out;
  for (const QString& t : typed)
    for (qsizetype i = 1; i <= t.size(); ++i) out.push_back(t.left(i));
  return out;
}

double p99Micros(const std::vector<Json>& members, const QList<Channel>& channels, int rounds) {
  const std::vector<QString> keys = keystrokes();
  std::vector<double> times;
  std::size_t offered = 0;
  for (int r = 0; r < rounds; ++r)
    for (const QString& text : keys) {
      const auto start = std::chrono::steady_clock::now();
      const QList<Suggestion> got = composerSuggestions(text, members, channels);
      const auto end = std::chrono::steady_clock::now();
      offered += std::size_t(got.size());
      times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
  std::sort(times.begin(), times.end());
  if (offered == 0) std::fprintf(stderr, "no completions were offered\n");
  return times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))];
}

struct TypingFigures {
  int requestsPerIdMinute = 0;
  double buildP99Us = 0;
};

// A minute of people typing on a FakeClock, the controller answering every
// batch at once with a style for every second person.
TypingFigures typingMinute(int people, int framesPerSecond, int seconds) {
  FakeClock clock;
  std::map<QString, int> asked;
  ControleDigitando controle(
      [&asked](QString, QString, std::optional<Json> body) -> QCoro::Task<Json> {
        Json styles = Json::array();
        for (const Json& id : (*body)["ids"]) {
          const QString styleId = string(id);
          ++asked[styleId];
          if (styleId.back().digitValue() % 2 == 0)
            styles.push_back(Json{{"id", id}, {"frase", "está pensando"}, {"itens", Json::array()}});
        }
        return [](Json reply) -> QCoro::Task<Json> { co_return reply; }(Json{{"estilos", styles}});
      },
      QStringLiteral("kivora"), clock);
  QList<PessoaDigitando> typing;
  for (int i = 0; i < people; ++i)
    typing.append(PessoaDigitando{QString::number(100 + i), QStringLiteral("Person %1").arg(i),
                                  QStringLiteral("estilo-%1").arg(i)});
  std::vector<double> times;
  const int frames = framesPerSecond * seconds;
  std::size_t lines = 0;
  for (int f = 0; f < frames; ++f) {
    const auto start = std::chrono::steady_clock::now();
    QCoro::Task<void> resolving = controle.resolver(typingStyleIdsToResolve(typing));
    const TypingIndicatorPlan plan =
        planTypingIndicator(typing, controle, QStringLiteral("en"), typingArtBudget(false));
    const auto end = std::chrono::steady_clock::now();
    lines += std::size_t(plan.lines.size());
    times.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    // Frames at their exact times: the 60th second's last frame comes before
    // the first frame of the next minute.
    clock.advance(qint64(f + 1) * 1000 / framesPerSecond - qint64(f) * 1000 / framesPerSecond);
  }
  if (lines == 0) std::fprintf(stderr, "no typing line was built\n");
  std::sort(times.begin(), times.end());
  TypingFigures out;
  for (const auto& [id, n] : asked) out.requestsPerIdMinute = std::max(out.requestsPerIdMinute, n);
  out.buildP99Us = times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))];
  return out;
}

QCoro::Task<Json> readyList(Json list) { co_return list; }

// The server's list is in hand (as once it arrived): what is timed is the
// grid the person waits for.
double emojiGridOpenMs(int emoji, int rounds) {
  Json list = Json::array();
  for (int i = 0; i < emoji; ++i)
    list.push_back(Json{{"id", std::to_string(600000000000000000LL + i)}, {"name", "emoji_" + std::to_string(i)}});
  double slowest = 0;
  for (int r = 0; r <= rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    auto* grid = new EmojiGrid(340, EmojiGrid::Loader([list] { return readyList(list); }), [](QString) {});
    grid->adjustSize();
    const QPixmap painted = grid->grab();
    const auto end = std::chrono::steady_clock::now();
    if (grid->buttons().size() != 20 + emoji) std::fprintf(stderr, "the grid holds %d buttons\n", int(grid->buttons().size()));
    delete grid;
    if (painted.isNull()) std::fprintf(stderr, "the grid painted nothing\n");
    // The first opening pays for the fonts and the style: not counted.
    if (r > 0) slowest = std::max(slowest, std::chrono::duration<double, std::milli>(end - start).count());
  }
  return slowest;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const QList<Channel> channels = makeChannels(smoke ? 5 : 200);
  const int rounds = smoke ? 1 : 20;
  const double small = p99Micros(makeMembers(smoke ? 10 : 100), channels, rounds);
  const double large = p99Micros(makeMembers(smoke ? 50 : 10000), channels, rounds);
  std::printf("suggest_p99_us_100=%.1f\n", small);
  std::printf("suggest_p99_us_10k=%.1f\n", large);
  const TypingFigures typing = typingMinute(smoke ? 5 : 50, 60, smoke ? 2 : 60);
  std::printf("typing_requests_per_id_minute=%d\n", typing.requestsPerIdMinute);
  std::printf("typing_build_p99_us=%.1f\n", typing.buildP99Us);
  std::printf("emoji_grid_open_ms=%.2f\n", emojiGridOpenMs(smoke ? 10 : 250, smoke ? 1 : 20));
  return 0;
}
