// The server directory's grid with 2,000 entries against 24 in the same
// run: cards exist only near the view, so building the big grid costs about
// what the small one costs; scrolling and appending a page stay within a
// frame.
//   grid_build_ms_2000, grid_build_ratio (2,000 against 24), cards_alive
//   (and the bound it is held to), scroll_frame_us_p99, append_page_us_p99
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/fixtures/widget_fixture.h"
#include "ui/discovery/discovery_grid.h"
#include "ui/discovery/discovery_guild_card.h"

namespace {

using namespace kivora;
using namespace kivora::test;

// Takes the samples by value, so the sort leaves the caller's order alone. With 400 samples it
// picks index 396; with 100 or fewer it picks the slowest one. No samples give 0.
double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

Json entry(int i) {
  Json e{{"id", std::to_string(800000 + i)},
         {"name", "Server " + std::to_string(i)},
         {"description", "A community for the directory benchmark"},
         {"member_count", 100 + i},
         {"online_count", i % 50}};
  // The two flags overlap, so the cards vary: entry 7 is official, entry 5 a fan community, entry
  // 35 both.
  if (i % 7 == 0) e["verified_official"] = true;
  if (i % 5 == 0) e["fan_community"] = true;
  return e;
}

struct GridScene {
  explicit GridScene(int count) {
    for (int i = 0; i < count; ++i) entries.push_back(entry(i));
    scroll = new QScrollArea(f.window.get());
    // The scroll area leaves the grid's size alone, so its width stays at the 1248 that the
    // metrics below are computed for.
    scroll->setWidgetResizable(false);
    grid = new DiscoveryGrid([](const Json& e, bool compact, QWidget* parent) {
      return new DiscoveryGuildCard(e, nullptr, compact, [](const QString& k) { return k; }, parent);
    });
    grid->resize(1248, 10);
    grid->setMetrics(discoveryGrid(1280, 1248, 1));
    scroll->setWidget(grid);
    f.show(scroll);
    // The grid learns of scrolling only through this connection: the bar's value becomes the top
    // of the visible area.
    QObject::connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, grid, [this](int value) {
      grid->setVisibleArea(QRect(0, value, grid->width(), scroll->viewport()->height()));
    });
  }
  // Builds the grid for the entries and lays out its first view.
  double build() {
    QElapsedTimer t;
    t.start();
    grid->setEntries(&entries, false);
    // The bar has not moved yet and so emits nothing; the first view has to be set by hand.
    grid->setVisibleArea(QRect(0, 0, grid->width(), scroll->viewport()->height()));
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
  }
  int boundCards() const {
    // The division drops the fraction, and the 2 covers rows cut at the top and bottom edges. A
    // viewport 2.6 rows high gives 4 rows, and with the two spare rows below, 6 rows of cards.
    const int rows = int(scroll->viewport()->height() / grid->rowHeight()) + 2;
    return (rows + 2) * grid->metrics().columns;
  }
  WidgetFixture f{WidgetFixtureOptions{{}, Brightness::dark, QStringLiteral("en"), QSize(1280, 800)}};
  std::vector<Json> entries;
  QScrollArea* scroll = nullptr;
  DiscoveryGrid* grid = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed; a value
  // already set wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int large = smoke ? 200 : 2000;
  double small = 0;
  double big = 0;
  {
    // Discarded build, so that one-time start-up costs don't inflate the small figure and flatter
    // the ratio.
    GridScene warm(24);
    warm.build();
  }
  {
    GridScene s(24);
    small = s.build();
  }
  GridScene s(large);
  big = s.build();
  // Read before any scrolling, so it counts the cards of the first view.
  const int alive = int(s.grid->cards().size());
  std::vector<double> frames;
  QScrollBar* bar = s.scroll->verticalScrollBar();
  const int steps = smoke ? 40 : 400;
  for (int i = 0; i < steps; ++i) {
    QElapsedTimer t;
    t.start();
    // setValue emits valueChanged synchronously, so the timer includes the grid's update. Once the
    // maximum is reached, further steps change nothing.
    bar->setValue(std::min(bar->maximum(), i * 37));
    QCoreApplication::processEvents();
    frames.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  std::vector<double> appends;
  const int pages = smoke ? 5 : 40;
  for (int p = 0; p < pages; ++p) {
    // Ids carry on after the first batch, so none repeat: page 1 of the full run starts at entry
    // 2024. Filled before the timer starts.
    for (int i = 0; i < 24; ++i) s.entries.push_back(entry(large + p * 24 + i));
    QElapsedTimer t;
    t.start();
    s.grid->setEntries(&s.entries, false);
    QCoreApplication::processEvents();
    appends.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  std::printf("grid_build_ms_%d=%.2f\n", large, big);
  std::printf("grid_build_ms_24=%.2f\n", small);
  std::printf("grid_build_ratio=%.2f\n", small > 0 ? big / small : 0.0);
  std::printf("cards_alive=%d\n", alive);
  std::printf("cards_alive_bound=%d\n", s.boundCards());
  std::printf("scroll_frame_us_p99=%.0f\n", p99(frames));
  std::printf("append_page_us_p99=%.0f\n", p99(appends));
  return 0;
}
