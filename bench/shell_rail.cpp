// The desktop shell's rail and body: resolving the arrangement, building the
// rail, how many entry views exist, a repaint, one frame of a drag (a zone
// change and an auto-scroll tick), a relayout on a window resize and a page
// switch. The large rail (200 servers, 20 folders of 5, 5 pins) is measured
// against a small one (10 servers) in the same run.
//   bench_shell_rail [--smoke]
// Prints:
//   resolve_us=…                                  resolving the stored arrangement with the pins
//   rail_build_ms=… rail_build_ratio=…            building the rail, large over small
//   rail_entries_alive=…                          entry views alive after the build (of the large rail)
//   rail_repaint_us_p99=… repaint_ratio=…         a full repaint of the rail, large over small
//   drag_frame_us_p99=…                           one pointer move of a drag near the edge
//   shell_layout_ms=… page_switch_ms=…            the shell's relayout on a resize, and a page switch
// --smoke (the ctest run) uses 20 servers and a few rounds and asserts nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "model/rail/guild_rail.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/shell/main_shell.h"
#include "ui/shell/rail_item.h"
#include "ui/shell/server_rail.h"
#include "ui/shell/shell_metrics.h"

namespace {

using namespace kivora;
using namespace kivora::test;

bool smoke = false;

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

Json guildJson(int i) {
  const std::string id = std::to_string(300000000000000000LL + i);
  Json channel = {{"id", id + "1"}, {"guild_id", id}, {"type", "text"}, {"name", "general"}};
  if (i % 4 == 0) channel["unread"] = true;
  if (i % 9 == 0) channel["mention_count"] = i % 150;
  return Json{{"id", id}, {"name", "Guild " + std::to_string(i)}, {"channels", Json::array({channel})}};
}

// `guilds` servers; `folders` folders of `perFolder` at the front of the
// arrangement and `pins` pins.
struct Scene {
  Scene(int guilds, int folders, int perFolder, int pins) {
    QList<Guild> list;
    for (int i = 0; i < guilds; ++i) list << Guild(guildJson(i));
    f.root.state->community().setGuilds(list);
    Json items = Json::array();
    int next = pins;
    for (int k = 0; k < folders; ++k) {
      Json members = Json::array();
      for (int j = 0; j < perFolder && next < guilds; ++j) members.push_back(list[next++].id().toStdString());
      items.push_back(Json{{"type", "folder"},
                           {"id", "f" + std::to_string(1000000000 + k)},
                           {"name", ""},
                           {"color", nullptr},
                           {"guilds", members}});
    }
    for (; next < guilds; ++next) items.push_back(Json{{"type", "guild"}, {"id", list[next].id().toStdString()}});
    f.root.state->community().receiveRail(Json{{"items", items}, {"revision", 1}});
    Json pinned = Json::array();
    for (int p = 0; p < pins; ++p) pinned.push_back(list[p].id().toStdString());
    f.root.send("USER_SETTINGS_UPDATE", Json{{"pinned_guilds", pinned}});
    f.window->show();
    settleWidgets();
  }
  WidgetFixture f{WidgetFixtureOptions{{}, Brightness::dark, QStringLiteral("en"), QSize(1280, 800)}};
};

double buildRailMs(Scene& s, ServerRail** out) {
  QElapsedTimer t;
  t.start();
  auto* rail = new ServerRail(*s.f.root.state, s.f.window.get());
  rail->setGeometry(0, 0, 68, 800);
  rail->show();
  QCoreApplication::processEvents();
  const double ms = double(t.nsecsElapsed()) / 1e6;
  *out = rail;
  return ms;
}

double repaintP99(ServerRail* rail, int rounds) {
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    rail->repaint();
    us.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  return p99(us);
}

void mouse(QWidget* to, QEvent::Type type, QPoint global, Qt::MouseButtons held) {
  const QPointF local = to->mapFromGlobal(QPointF(global));
  QMouseEvent e(type, local, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                Qt::NoModifier);
  QApplication::sendEvent(to, &e);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  for (int i = 1; i < argc; ++i)
    if (QByteArray(argv[i]) == "--smoke") smoke = true;
  KMotion::setUserReduceMotion(true);
  const int large = smoke ? 20 : 200;
  const int folders = smoke ? 2 : 20;
  const int rounds = smoke ? 5 : 200;

  // Resolving the arrangement.
  double resolveUs = 0;
  {
    Scene s(large, folders, 5, 5);
    const CommunityArea& community = s.f.root.state->community();
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
      QElapsedTimer t;
      t.start();
      const RailNodes rail = resolveRail(community.railItems(), community.guilds(), community.pinnedGuilds(),
                                         QStringLiteral("alphabetical"));
      us.push_back(double(t.nsecsElapsed()) / 1e3);
      if (rail.isEmpty()) std::fprintf(stderr, "bench_shell_rail: an empty rail\n");
    }
    std::sort(us.begin(), us.end());
    resolveUs = us[us.size() / 2];
  }

  // Building and repainting, small against large.
  double buildSmall = 0, buildLarge = 0, repaintSmall = 0, repaintLarge = 0, dragP99 = 0;
  int alive = 0, inView = 0;
  {
    Scene small(10, 0, 5, 0);
    ServerRail* rail = nullptr;
    std::vector<double> runs;
    for (int i = 0; i < (smoke ? 2 : 10); ++i) {
      runs.push_back(buildRailMs(small, &rail));
      if (i + 1 < (smoke ? 2 : 10)) delete rail;
    }
    std::sort(runs.begin(), runs.end());
    buildSmall = runs[runs.size() / 2];
    repaintSmall = repaintP99(rail, rounds);
  }
  {
    Scene big(large, folders, 5, 5);
    ServerRail* rail = nullptr;
    std::vector<double> runs;
    for (int i = 0; i < (smoke ? 2 : 10); ++i) {
      runs.push_back(buildRailMs(big, &rail));
      if (i + 1 < (smoke ? 2 : 10)) delete rail;
    }
    std::sort(runs.begin(), runs.end());
    buildLarge = runs[runs.size() / 2];
    alive = rail->viewsAlive();
    for (const RailEntry& e : rail->list()->entries()) {
      const QRect r = rail->list()->entryRect(e.key);
      if (r.bottom() >= 0 && r.top() < rail->list()->viewport()->height() && e.kind != RailEntry::Kind::gap &&
          e.kind != RailEntry::Kind::endSlot)
        ++inView;
    }
    repaintLarge = repaintP99(rail, rounds);

    // A drag held near the bottom edge: each move finds the zone and the
    // tick scrolls.
    const QStringList keys = rail->guildKeys();
    RailItem* from = keys.isEmpty() ? nullptr : rail->list()->itemFor(keys.first());
    if (from) {
      const QPoint start = from->mapToGlobal(from->tile().center());
      mouse(from, QEvent::MouseButtonPress, start, Qt::LeftButton);
      mouse(from, QEvent::MouseMove, start + QPoint(0, 20), Qt::LeftButton);
      const QPoint bottom = rail->list()->viewport()->mapToGlobal(QPoint(34, rail->list()->viewport()->height() - 10));
      std::vector<double> us;
      for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        mouse(from, QEvent::MouseMove, bottom + QPoint(0, (i % 2) * 3), Qt::LeftButton);
        big.f.root.clock.advance(kRailMetrics.autoScrollMs);
        us.push_back(double(t.nsecsElapsed()) / 1e3);
      }
      dragP99 = p99(us);
      rail->list()->cancelDrag();
    }
  }

  // The shell's relayout on a resize and a page switch.
  double layoutMs = 0, switchMs = 0;
  {
    Scene s(large, folders, 5, 5);
    auto* shell = new MainShell(*s.f.root.state, s.f.window.get());
    s.f.show(shell);
    std::vector<double> layouts, switches;
    for (int i = 0; i < (smoke ? 3 : 40); ++i) {
      QElapsedTimer t;
      t.start();
      s.f.window->resize(i % 2 ? 1280 : 1180, 800);
      shell->setGeometry(0, 0, s.f.window->width(), 800);
      QCoreApplication::processEvents();
      layouts.push_back(double(t.nsecsElapsed()) / 1e6);
      t.restart();
      s.f.root.state->navigation().open(i % 2 ? QStringLiteral("inbox") : QStringLiteral("friends"));
      QCoreApplication::processEvents();
      switches.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(layouts.begin(), layouts.end());
    std::sort(switches.begin(), switches.end());
    layoutMs = layouts[layouts.size() / 2];
    switchMs = switches[switches.size() / 2];
  }

  std::printf("resolve_us=%.1f\n", resolveUs);
  std::printf("rail_build_ms=%.2f rail_build_ratio=%.2f\n", buildLarge, buildSmall > 0 ? buildLarge / buildSmall : 0.0);
  std::printf("rail_entries_alive=%d rail_entries_in_view=%d\n", alive, inView);
  std::printf("rail_repaint_us_p99=%.1f repaint_ratio=%.2f\n", repaintLarge,
              repaintSmall > 0 ? repaintLarge / repaintSmall : 0.0);
  std::printf("drag_frame_us_p99=%.1f\n", dragP99);
  std::printf("shell_layout_ms=%.2f page_switch_ms=%.2f\n", layoutMs, switchMs);
  return 0;
}
