// The conversation's history over 100 and over 100,000 mixed messages,
// offscreen at 1280 x 800: what a frame costs while scrolling 50 pixels at a
// time, what the view holds per message it does not show, how many rows it
// builds at most, what one new message costs the arrival tracking, and a
// jump 90,000 messages up.
//   bench_conversation_history [--smoke]
// Prints:
//   frame_p50_ms_100=… frame_p99_ms_100=… frame_p50_ms_100k=… frame_p99_ms_100k=…
//   frame_ratio_p50=… frame_ratio_p99=…      the 100,000 history against the 100 one
//   bytes_per_offscreen_message=…            the view's heap per further message
//   built_items_max=…                        (and _100, _100k) the most rows built at once
//   arrival_ratio=…                          one new message (the cheapest of 2,000): 100,000 against 100
//   jump_deep_ms=… jump_steps=…              a jump 90,000 messages up, to its landing
// --smoke runs 300 messages, 60 frames and a short jump (the ctest run; no
// figure is asserted).
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <malloc.h>
#include <vector>

#include "state/messages/messages_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/arrival_tracker.h"
#include "ui/chat/chat_conversation.h"
#include "ui/design/k_motion.h"
#include "ui/shell/screen_deps.h"

namespace {

using namespace kivora;

bool smoke = false;

std::size_t heapInUse() { return mallinfo2().uordblks; }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, std::size_t(std::llround(p * double(v.size() - 1))));
  return v[i];
}

const char* kTexts[] = {
    "Morning! The new build is up.",
    "**Bold** and _italic_ and `inline code`, all in one line",
    "```\nfn main() {\n    println!(\"hello\");\n}\n```",
    "||The ending is a surprise|| no peeking",
    "Custom emoji <:kivora:601> and a mention of <@2> in <#101>",
    "> Quoted from the release notes\n\nand a link: https://kivora.app/download",
    // One text over two lines: the parentheses say the literals join on purpose.
    ("A longer message that wraps over a few lines at this width, because people do write paragraphs in chat "
     "when they explain something, and the history has to lay those out as well as the short ones."),
    "# A heading\n- first point\n- second point",
    "ok",
    "<b>html</b> stays text and ![x](https://t.example/p.png) stays its name",
};

// Message i of `count`: its kind is chosen by its distance from the newest,
// so that every history ends with the same messages.
Json mixed(int i, int count, const QString& channelId) {
  const QDateTime base = QDateTime::fromString(QStringLiteral("2020-01-01T00:00:00Z"), Qt::ISODate);
  const int k = count - 1 - i;
  const int author = 2 + (k / 2) % 5;
  Json m = {{"id", std::to_string(1000000000LL + i)},
            {"channel_id", channelId.toStdString()},
            {"type", "default"},
            {"author", {{"id", std::to_string(author)}, {"username", "user" + std::to_string(author)}}},
            {"content", kTexts[k % 10]},
            {"created_at", base.addSecs(qint64(i) * 97).toString(Qt::ISODate).toStdString()}};
  if (k % 7 == 3) m["reactions"] = Json::array({Json{{"emoji", "\U0001F44D"}, {"count", 2}, {"me", false}}});
  if (k % 11 == 5) m["reply_to"] = {{"author", {{"username", "tomas"}}}, {"content_preview", "an earlier message"}};
  if (k % 13 == 6) m["edited_at"] = "2024-01-01T00:00:00Z";
  return m;
}

struct Run {
  std::vector<double> frames;
  int builtMax = 0;
  std::size_t heap = 0;
  double jumpMs = 0;
  int jumpSteps = 0;
};

// One window of the open channel holding `count` messages, installed
// before any measuring: the state's share is not the view's.
void install(test::WidgetFixture& h, int count) {
  const QString channel = h.root.state->navigation().channelId();
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(mixed(i, count, channel));
  MessagesArea& area = h.root.state->messages();
  area.beginMessageContext(channel, QString::fromStdString(list.back()["id"].get<std::string>()));
  area.showMessageContext(MessageContextWindow(channel, Json{{"messages", std::move(list)}}));
  area._clearJumpMessageId();
}

Run run(test::WidgetFixture& h, int count, int frameCount, int jumpUp) {
  Run r;
  install(h, count);
  MessagesArea& area = h.root.state->messages();
  const QString channel = h.root.state->navigation().channelId();
  ChatDeps deps = chatDeps(*h.root.state);
  h.root.clock.flush();
  test::settleWidgets();
  const std::size_t before = heapInUse();
  auto* c = new ChatConversation(deps, false, false);
  h.show(c);
  h.root.clock.flush();
  test::settleWidgets();
  r.heap = heapInUse() - before;
  HistoryView* view = c->history();
  QImage frame(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  double direction = -50;
  for (int i = 0; i < frameCount; ++i) {
    if (view->scrollTop() <= 0) direction = 50;
    if (view->atBottom()) direction = -50;
    QElapsedTimer t;
    t.start();
    view->scrollByPixels(direction);
    {
      QPainter p(&frame);
      view->viewport()->render(&p);
    }
    r.frames.push_back(double(t.nsecsElapsed()) / 1e6);
    // The event loop's turn between frames, where rows beyond the screen
    // are built ahead.
    QCoreApplication::processEvents();
    r.builtMax = std::max(r.builtMax, view->builtCount());
  }
  if (jumpUp > 0) {
    view->scrollToBottom();
    test::settleWidgets();
    const std::optional<MessageContextWindow> window = area.messageContext();
    if (!window || window->messages.size() <= jumpUp) {
      std::fprintf(stderr, "bench_conversation_history: no window of %d messages to jump in\n", jumpUp + 1);
    } else {
      const QString target = window->messages[window->messages.size() - 1 - jumpUp].id();
      // The window arrives made, as the service's reply becomes one: its
      // copy here is the bench's own work, not the jump's.
      MessageContextWindow arriving = *window;
      QElapsedTimer t;
      t.start();
      area.beginMessageContext(channel, target);
      area.showMessageContext(std::move(arriving));
      c->refreshNow();
      for (int i = 0; i < 40 && area.jumpMessageId(); ++i) h.root.clock.flush();
      r.jumpMs = double(t.nsecsElapsed()) / 1e6;
      r.jumpSteps = c->lastJumpSteps();
      if (area.jumpMessageId()) std::fprintf(stderr, "bench_conversation_history: the jump did not land\n");
    }
  }
  delete c;
  test::settleWidgets();
  return r;
}

double arrivalMs(int count) {
  QList<Message> messages;
  const QString channel = QStringLiteral("101");
  for (int i = 0; i < count; ++i) messages << Message(mixed(i, count + 2000, channel));
  ArrivalTracker tracker;
  tracker.update(channel, messages);
  // The cheapest of many single arrivals: what the tracking itself costs,
  // without the machine's noise.
  double best = 1e9;
  for (int i = 0; i < 2000; ++i) {
    messages << Message(mixed(count + i, count + 2000, channel));
    QElapsedTimer t;
    t.start();
    tracker.update(channel, messages);
    best = std::min(best, double(t.nsecsElapsed()) / 1e6);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  smoke = argc > 1 && QByteArray(argv[1]) == "--smoke";
  KMotion::setUserReduceMotion(true);
  const int small = 100;
  const int large =
      smoke
          ? (qEnvironmentVariableIsSet("KIVORA_BENCH_LARGE") ? qEnvironmentVariableIntValue("KIVORA_BENCH_LARGE") : 300)
          : 100000;
  const int frames = smoke ? 60 : 2000;
  test::StateFixture::Options o;
  o.stateOnFakeClock = true;
  test::WidgetFixture::Options wo;
  wo.state = o;
  wo.size = QSize(1280, 800);
  test::WidgetFixture h(wo);
  h.root.setGuilds({{"Lounge", {{"general", "text"}}}});
  h.root.openGuildChannel(0, 0);
  // Fonts, glyphs and styles are made by the first view; measured are the
  // views after it.
  run(h, small, 20, 0);
  // The two histories take turns, a share of the frames each, so that a
  // spell of load on the machine falls on both alike and the ratios compare
  // the views, not the moments they ran in.
  const int turns = smoke ? 1 : 10;
  Run a, b;
  for (int turn = 0; turn < turns; ++turn) {
    const bool last = turn == turns - 1;
    const Run x = run(h, small, frames / turns, 0);
    const Run y = run(h, large, frames / turns, last ? (smoke ? 200 : 90000) : 0);
    a.frames.insert(a.frames.end(), x.frames.begin(), x.frames.end());
    b.frames.insert(b.frames.end(), y.frames.begin(), y.frames.end());
    a.builtMax = std::max(a.builtMax, x.builtMax);
    b.builtMax = std::max(b.builtMax, y.builtMax);
    if (turn == 0) {
      a.heap = x.heap;
      b.heap = y.heap;
    }
    if (last) {
      b.jumpMs = y.jumpMs;
      b.jumpSteps = y.jumpSteps;
    }
  }
  const double p50a = percentile(a.frames, 0.5), p99a = percentile(a.frames, 0.99);
  const double p50b = percentile(b.frames, 0.5), p99b = percentile(b.frames, 0.99);
  std::printf("frame_p50_ms_100=%.3f\n", p50a);
  std::printf("frame_p99_ms_100=%.3f\n", p99a);
  std::printf("frame_p50_ms_100k=%.3f\n", p50b);
  std::printf("frame_p99_ms_100k=%.3f\n", p99b);
  std::printf("frame_ratio_p50=%.3f\n", p50a > 0 ? p50b / p50a : 0);
  std::printf("frame_ratio_p99=%.3f\n", p99a > 0 ? p99b / p99a : 0);
  const double perMessage = b.heap > a.heap ? double(b.heap - a.heap) / double(large - small) : 0;
  std::printf("bytes_per_offscreen_message=%.1f\n", perMessage);
  std::printf("built_items_max_100=%d\n", a.builtMax);
  std::printf("built_items_max_100k=%d\n", b.builtMax);
  std::printf("built_items_max=%d\n", std::max(a.builtMax, b.builtMax));
  const double arrivalSmall = arrivalMs(small);
  const double arrivalLarge = arrivalMs(large);
  std::printf("arrival_ratio=%.3f\n", arrivalSmall > 0 ? arrivalLarge / arrivalSmall : 0);
  std::printf("jump_deep_ms=%.3f\n", b.jumpMs);
  std::printf("jump_steps=%d\n", b.jumpSteps);
  return 0;
}
