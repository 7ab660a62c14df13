// The conversation's history as a person scrolling a busy channel feels it,
// offscreen at 1280 x 800: histories of 1,000 and of 100,000 mixed messages
// (texts, replies, pictures, link previews, reactions, polls) held as the
// channel's history, in a guild of 200 channels and 100 roles. One view per
// history scrolls 2,000 frames of 50 pixels from the newest message up,
// then jumps to a quarter, half and three quarters of the way and to the
// first message and scrolls 250 frames at each. A frame is timed from the
// scroll step to the end of the event processing after it: the rows built
// ahead and the paint are in it.
//   bench_conversation_history [--smoke]
// Prints:
//   frame_p50_ms_1k=… frame_p99_ms_1k=… frame_p50_ms_100k=… frame_p99_ms_100k=…
//   frame_ratio_p50=… frame_ratio_p99=…   the 100,000 history against the 1,000 one
//   bytes_per_offscreen_message=…         the view's heap after the scroll, 100,000 less 1,000,
//                                         per further message (the built rows cancel out)
//   view_heap_open_1k=… view_heap_open_100k=… view_heap_after_1k=… view_heap_after_100k=…
//   layout_cache_bytes_max=…              the most layouts cached at once, times the
//                                         measured heap of one
//   built_items_1k=… built_items_100k=…   the most rows built at once
//   arrival_ms_1k=… arrival_ms_100k=… arrival_ratio=…
//                                         one MESSAGE_CREATE through the dispatcher to the
//                                         painted row (the median of 21)
//   page_merge_ms_100k=…                  an older page of 50 into the 100,000, to the painted
//                                         view (the median of 5)
//   jump_deep_ms=… jump_steps=…           the jump to the first of the 100,000
// The heap is counted by a replaced allocator that sees every block
// (counted_heap.h). --smoke runs 100 and 300 messages and a few frames (the
// ctest run; no figure is asserted).
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "counted_heap.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/chat_conversation.h"
#include "ui/chat/chat_metrics.h"
#include "ui/chat/message_tile_layout.h"
#include "ui/chat/tile_context.h"
#include "ui/design/k_motion.h"
#include "ui/shell/screen_deps.h"

namespace {

using namespace kivora;
using bench::heapInUse;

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
    "> Quoted from the release notes\n\nand a line under it",
    // One text over two lines: the parentheses say the literals join on purpose.
    ("A longer message that wraps over a few lines at this width, because people do write paragraphs in chat "
     "when they explain something, and the history has to lay those out as well as the short ones."),
    "# A heading\n- first point\n- second point",
    "ok",
    "<b>html</b> stays text and ![x](https://t.example/p.png) stays its name",
};

// Message `i`, numbered from the oldest; its kind follows its number, so
// the deep rows of a history are as mixed as its newest.
Json mixed(qint64 i, const QString& channelId) {
  const QDateTime base = QDateTime::fromString(QStringLiteral("2020-01-01T00:00:00Z"), Qt::ISODate);
  // Older pages are numbered below 0; their kinds follow the same pattern.
  const qint64 k = i + 1000000;
  const int author = 2 + int((k / 2) % 5);
  std::string content = kTexts[k % 10];
  if (k % 8 == 5) content += " https://example.com/read/" + std::to_string(k % 40);
  Json m = {{"id", std::to_string(1000000000LL + i)},
            {"channel_id", channelId.toStdString()},
            {"type", "default"},
            {"author", {{"id", std::to_string(author)}, {"username", "user" + std::to_string(author)}}},
            {"content", content},
            {"created_at", base.addSecs(i * 97).toString(Qt::ISODate).toStdString()}};
  if (k % 7 == 3) m["reactions"] = Json::array({Json{{"emoji", "\U0001F44D"}, {"count", 2}, {"me", false}}});
  if (k % 9 == 4) m["reply_to"] = {{"author", {{"username", "tomas"}}}, {"content_preview", "an earlier message"}};
  if (k % 6 == 2)
    m["attachments"] = Json::array({Json{{"id", "a" + std::to_string(i)},
                                         {"filename", "photo.png"},
                                         {"url", "/api/v1/files/" + std::to_string(k % 100)},
                                         {"content_type", "image/png"},
                                         {"width", 640},
                                         {"height", 480}}});
  if (k % 25 == 11)
    m["poll"] = {
        {"question", "Where do we meet?"},
        {"options", Json::array({Json{{"text", "Park"}, {"votes", 3}}, Json{{"text", "Cafe"}, {"votes", 5}}})}};
  if (k % 13 == 6) m["edited_at"] = "2024-01-01T00:00:00Z";
  return m;
}

QList<Message> history(qint64 from, qint64 count, const QString& channelId) {
  QList<Message> out;
  out.reserve(count);
  for (qint64 i = from; i < from + count; ++i) out << Message(mixed(i, channelId));
  return out;
}

struct Run {
  std::vector<double> frames;
  int builtMax = 0;
  int layoutsMax = 0;
  long long heapOpen = 0;
  long long heapAfter = 0;
  double jumpMs = 0;
  int jumpSteps = 0;
  std::vector<double> arrivals;
  std::vector<double> merges;
};

struct Bench {
  test::FakeRest& rest;
  test::WidgetFixture& h;
  bool smoke;
};

void paint(HistoryView* view, QImage& frame) {
  QPainter p(&frame);
  view->viewport()->render(&p);
}

// One frame: the scroll step, the event processing after it (the rows
// built ahead), the paint.
double frame(HistoryView* view, QImage& image, double dy) {
  QElapsedTimer t;
  t.start();
  view->scrollByPixels(dy);
  QCoreApplication::processEvents();
  paint(view, image);
  return double(t.nsecsElapsed()) / 1e6;
}

void scroll(Run& r, ChatConversation* c, QImage& image, int frames) {
  HistoryView* view = c->history();
  double direction = -50;
  for (int i = 0; i < frames; ++i) {
    // Up towards the oldest; back down from it, so every frame scrolls.
    if (view->scrollTop() <= 0) direction = 50;
    if (view->atBottom()) direction = -50;
    r.frames.push_back(frame(view, image, direction));
    r.builtMax = std::max(r.builtMax, view->builtCount());
    r.layoutsMax = std::max(r.layoutsMax, c->layoutsCached());
  }
}

// What the conversation's jump does: an estimated jump, then another
// while the row is not built where it belongs (at most eight), then the
// landing.
int jumpTo(HistoryView* view, int row) {
  int steps = 0;
  for (; steps < kHistoryMetrics.jumpSteps; ++steps) {
    const double target = view->alignedTop(row, kHistoryMetrics.jumpAlignment);
    if (view->builtItem(row) && std::abs(view->scrollTop() - target) < 1) break;
    view->setScrollTop(target);
    QCoreApplication::processEvents();
  }
  view->animateToRow(row, kHistoryMetrics.jumpAlignment, 0);
  return steps + 1;
}

Run run(Bench& b, int channelIndex, qint64 count, int frames, int depthFrames) {
  Run r;
  test::WidgetFixture& h = b.h;
  h.root.openGuildChannel(0, channelIndex);
  MessagesArea& area = h.root.state->messages();
  const QString channel = h.root.state->navigation().channelId();
  // Older pages: none, the history starts here.
  b.rest.on("GET", QStringLiteral("/channels/%1/messages").arg(channel), Json::array());
  area.applyNewestPage(channel, history(0, count, channel));
  area._messageChanged(channel);
  area.revision().step();
  ChatDeps deps = chatDeps(*h.root.state);
  h.root.clock.flush();
  test::settleWidgets();
  const long long before = heapInUse();
  auto* c = new ChatConversation(deps, false, false);
  h.show(c);
  for (int i = 0; i < 4; ++i) {
    h.root.clock.flush();
    test::settleWidgets();
  }
  r.heapOpen = heapInUse() - before;
  HistoryView* view = c->history();
  QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);

  scroll(r, c, image, frames);
  const int n = c->history()->itemCount();
  for (const double depth : {0.25, 0.5, 0.75, 1.0}) {
    const int row = depth >= 1 ? 1 : std::max(1, int(std::lround((n - 1) * (1 - depth))));
    QElapsedTimer t;
    t.start();
    const int steps = jumpTo(view, row);
    QCoreApplication::processEvents();
    paint(view, image);
    if (depth >= 1) {
      r.jumpMs = double(t.nsecsElapsed()) / 1e6;
      r.jumpSteps = steps;
    }
    scroll(r, c, image, depthFrames);
  }
  // The rows built ahead settle before the heap is read.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  r.heapAfter = heapInUse() - before;

  // Arrivals at the newest end, through the dispatcher.
  view->scrollToBottom();
  test::settleWidgets();
  for (int i = 0; i < 21; ++i) {
    Json m = mixed(count + i, channel);
    QElapsedTimer t;
    t.start();
    h.root.send("MESSAGE_CREATE", std::move(m));
    // The state hands its changes to the screens at its next frame: without
    // it the row would not be there to paint.
    h.root.frame();
    QCoreApplication::processEvents();
    paint(view, image);
    r.arrivals.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  // Older pages of 50, while reading somewhere in the middle.
  view->setScrollTop(view->maxScrollTop() / 2);
  test::settleWidgets();
  for (int i = 0; i < 5; ++i) {
    const qint64 first = -50LL * (i + 1);
    QList<Message> page = history(first, 50, channel);
    QElapsedTimer t;
    t.start();
    area.mergeOlderPage(channel, page);
    area._messageChanged(channel);
    area.revision().step();
    QCoreApplication::processEvents();
    paint(view, image);
    r.merges.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  delete c;
  test::settleWidgets();
  return r;
}

// The mean heap of one message's layout at the view's width.
long long layoutBytes(test::WidgetFixture& h, const QString& channel) {
  auto* host = new QWidget(h.window.get());
  h.show(host);
  ChatDeps deps = chatDeps(*h.root.state);
  const TileContext context = makeTileContext(deps, host, nullptr);
  const QList<Message> sample = history(0, 200, channel);
  std::vector<std::unique_ptr<MessageTileLayout>> held;
  const long long before = heapInUse();
  for (const Message& m : sample) held.push_back(std::make_unique<MessageTileLayout>(m, TileOptions{}, context, 1260));
  const long long bytes = (heapInUse() - before) / qint64(sample.size());
  held.clear();
  delete host;
  return bytes;
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && QByteArray(argv[1]) == "--smoke";
  KMotion::setUserReduceMotion(true);
  const qint64 small = smoke ? 100 : 1000;
  const qint64 large = smoke ? 300 : 100000;
  const int frames = smoke ? 40 : 2000;
  const int depthFrames = smoke ? 10 : 250;

  test::FakeRest rest;
  rest.on(
      "GET", QStringLiteral("/link-preview"),
      Json{{"url", "https://example.com/read"}, {"title", "A page worth reading"}, {"description", "What it says"}});
  test::StateFixture::Options o;
  o.stateOnFakeClock = true;
  o.apiBase = rest.apiBase();
  test::WidgetFixture::Options wo;
  wo.state = o;
  wo.size = QSize(1280, 800);
  test::WidgetFixture h(wo);
  // A guild of 200 channels and 100 roles: what every row that reads the
  // guild would copy if it copied.
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("channel-" + std::to_string(i));
  std::vector<test::StateFixture::ChannelSpec> channels;
  for (const std::string& name : names) channels.push_back({name.c_str(), "text"});
  h.root.setGuilds({{"Lounge", channels}});
  {
    CommunityArea& community = h.root.state->community();
    Json guild = community.guilds().front().json();
    Json roles = Json::array({Json{{"id", guild["id"]}, {"name", "@everyone"}, {"permissions", "11"}}});
    for (int i = 0; i < 99; ++i)
      roles.push_back(Json{{"id", std::to_string(5000 + i)},
                           {"name", "role " + std::to_string(i)},
                           {"color", 0x336699 + i},
                           {"position", i + 1},
                           {"permissions", "0"}});
    guild["roles"] = std::move(roles);
    community.setGuilds({Guild(guild)});
  }
  Bench b{rest, h, smoke};
  // Fonts, glyphs, styles and the pictures and previews the messages show
  // are made by a first view like the measured ones; the two measured after
  // it find them made alike, so their heaps differ by their histories only.
  run(b, 2, small, frames, depthFrames);
  const Run a = run(b, 0, small, frames, depthFrames);
  const Run z = run(b, 1, large, frames, depthFrames);
  const long long perLayout = layoutBytes(h, h.root.state->navigation().channelId());

  const double p50a = percentile(a.frames, 0.5), p99a = percentile(a.frames, 0.99);
  const double p50z = percentile(z.frames, 0.5), p99z = percentile(z.frames, 0.99);
  std::printf("frame_p50_ms_1k=%.3f\n", p50a);
  std::printf("frame_p99_ms_1k=%.3f\n", p99a);
  std::printf("frame_p50_ms_100k=%.3f\n", p50z);
  std::printf("frame_p99_ms_100k=%.3f\n", p99z);
  std::printf("frame_ratio_p50=%.3f\n", p50a > 0 ? p50z / p50a : 0);
  std::printf("frame_ratio_p99=%.3f\n", p99a > 0 ? p99z / p99a : 0);
  const double perMessage = double(z.heapAfter - a.heapAfter) / double(large - small);
  std::printf("bytes_per_offscreen_message=%.1f\n", perMessage);
  std::printf("view_heap_open_1k=%lld\n", a.heapOpen);
  std::printf("view_heap_open_100k=%lld\n", z.heapOpen);
  std::printf("view_heap_after_1k=%lld\n", a.heapAfter);
  std::printf("view_heap_after_100k=%lld\n", z.heapAfter);
  std::printf("layout_bytes_mean=%lld\n", perLayout);
  std::printf("layout_cache_bytes_max=%lld\n", perLayout * std::max(a.layoutsMax, z.layoutsMax));
  std::printf("built_items_1k=%d\n", a.builtMax);
  std::printf("built_items_100k=%d\n", z.builtMax);
  const double arrivalA = median(a.arrivals), arrivalZ = median(z.arrivals);
  std::printf("arrival_ms_1k=%.3f\n", arrivalA);
  std::printf("arrival_ms_100k=%.3f\n", arrivalZ);
  std::printf("arrival_ratio=%.3f\n", arrivalA > 0 ? arrivalZ / arrivalA : 0);
  std::printf("page_merge_ms_100k=%.3f\n", median(z.merges));
  std::printf("jump_deep_ms=%.3f\n", z.jumpMs);
  std::printf("jump_steps=%d\n", z.jumpSteps);
  return 0;
}
