// The channel sidebar with a large server (500 channels in 50 categories,
// 50 voice channels of 5 people) against a small one (20 channels in 2
// categories), in the same run: ordering the channels, building the
// sidebar, the rows that exist, a scroll frame, an unread change and a
// category folded.
//   bench_channel_sidebar [--smoke]
// Prints:
//   ordered_us=…                                  ordering the large server's channels (median)
//   sidebar_build_ms=… build_ratio=…              building the sidebar, large over small
//   rows_alive=…                                  row widgets alive after the build (large)
//   scroll_frame_us_p99=… scroll_ratio=…          one scroll step and its repaint, large over small
//   unread_update_us_p99=… unread_ratio=…         a channel in view turning unread, to its repaint
//   collapse_ms=…                                 folding a category of the large server
// --smoke (the ctest run) uses a few rounds and asserts nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "model/async/value_signal.h"
#include "state/community/community_area.h"
#include "state/voice/voice_area.h"
#include "support/fakes/fake_shell_neighbours.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/layout/layout_controls.h"
#include "ui/sidebar/channel_sidebar.h"
#include "ui/sidebar/channel_sidebar_rules.h"
#include "ui/sidebar/sidebar_deps.h"

namespace {

using namespace kivora;
using namespace kivora::test;

bool smoke = false;

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// `categories` categories of `perCategory` channels; every `voiceEvery`-th
// channel is a voice channel with `people` people in it.
Json guildJson(int categories, int perCategory, int voiceEvery, int people,
               std::vector<std::pair<QString, int>>* voice) {
  Json channels = Json::array();
  int n = 0;
  for (int k = 0; k < categories; ++k) {
    const std::string cat = "k" + std::to_string(k);
    channels.push_back(
        Json{{"id", cat}, {"guild_id", "g"}, {"type", "category"}, {"name", "Category " + std::to_string(k)}});
    for (int j = 0; j < perCategory; ++j, ++n) {
      const std::string id = "c" + std::to_string(n);
      const bool isVoice = voiceEvery > 0 && n % voiceEvery == voiceEvery - 1;
      Json c = {{"id", id},
                {"guild_id", "g"},
                {"type", isVoice ? "voice" : "text"},
                {"name", "channel-" + std::to_string(n)},
                {"parent_id", cat}};
      if (n % 7 == 0) c["unread"] = true;
      if (isVoice) {
        c["user_limit"] = 10;
        voice->push_back({QString::fromStdString(id), people});
      }
      channels.push_back(c);
    }
  }
  return Json{{"id", "g"}, {"name", "Bench"}, {"channels", channels}};
}

struct Scene {
  Scene(int categories, int perCategory, int voiceEvery, int people) {
    std::vector<std::pair<QString, int>> voice;
    guild = Guild(guildJson(categories, perCategory, voiceEvery, people, &voice));
    f.root.state->community().setGuilds({guild});
    for (const auto& [id, count] : voice) {
      std::vector<Json> states;
      for (int p = 0; p < count; ++p) {
        const std::string user = id.toStdString() + "-u" + std::to_string(p);
        states.push_back(Json{{"user_id", user},
                              {"channel_id", id.toStdString()},
                              {"user", {{"id", user}, {"username", "person " + std::to_string(p)}}}});
      }
      f.root.state->voice().storeVoiceStates(id, states);
    }
    f.root.openGuildChannel(0, 1);
    f.window->show();
    settleWidgets();
  }
  Guild guild{Json::object()};
  FakeShellNeighbours neighbours;
  WidgetFixture f{WidgetFixtureOptions{{}, Brightness::dark, QStringLiteral("en"), QSize(1280, 800)}};
};

double buildMs(Scene& s, ChannelSidebar** out) {
  QElapsedTimer t;
  t.start();
  auto* sidebar = new ChannelSidebar(sidebarDeps(*s.f.root.state, s.neighbours), false, s.f.window.get());
  sidebar->setGeometry(0, 0, 248, 800);
  sidebar->show();
  QCoreApplication::processEvents();
  sidebar->repaint();
  const double ms = double(t.nsecsElapsed()) / 1e6;
  *out = sidebar;
  return ms;
}

double scrollP99(ChannelSidebar* sidebar, int rounds) {
  QScrollBar* bar = sidebar->rows()->verticalScrollBar();
  std::vector<double> us;
  int step = 40;
  for (int i = 0; i < rounds; ++i) {
    if (bar->value() + step > bar->maximum() || bar->value() + step < 0) step = -step;
    QElapsedTimer t;
    t.start();
    bar->setValue(bar->value() + step);
    sidebar->rows()->viewport()->repaint();
    us.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  bar->setValue(0);
  return p99(us);
}

// The first text channel in view turns unread (or back) and the unread
// signal steps; measured to the repaint of the rows.
double unreadP99(Scene& s, ChannelSidebar* sidebar, int rounds) {
  std::vector<double> us;
  const QString id = QStringLiteral("c1");
  for (int i = 0; i < rounds; ++i) {
    const bool unread = i % 2 == 0;
    QElapsedTimer t;
    t.start();
    s.f.root.state->community().editChannel(Json(id.toStdString()), [&](Json& c) {
      c["unread"] = unread;
      c["mention_count"] = unread ? 1 : 0;
      return true;
    });
    s.f.root.state->unreadSignal()->step();
    sidebar->rows()->viewport()->repaint();
    us.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  return p99(us);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  for (int i = 1; i < argc; ++i)
    if (QByteArray(argv[i]) == "--smoke") smoke = true;
  KMotion::setUserReduceMotion(true);
  const int rounds = smoke ? 5 : 300;
  const int builds = smoke ? 2 : 9;

  double orderedUs = 0, buildSmall = 0, buildLarge = 0, scrollSmall = 0, scrollLarge = 0, unreadSmall = 0,
         unreadLarge = 0, collapseMs = 0;
  int alive = 0, inView = 0;
  {
    Scene small(2, 10, 0, 0);
    ChannelSidebar* sidebar = nullptr;
    std::vector<double> runs;
    for (int i = 0; i < builds; ++i) {
      runs.push_back(buildMs(small, &sidebar));
      if (i + 1 < builds) delete sidebar;
    }
    buildSmall = median(runs);
    scrollSmall = scrollP99(sidebar, rounds);
    unreadSmall = unreadP99(small, sidebar, rounds);
  }
  {
    // 50 categories of 10: every 10th a voice channel of 5 people.
    Scene large(50, 10, 10, 5);
    std::vector<double> ordering;
    for (int i = 0; i < rounds; ++i) {
      QElapsedTimer t;
      t.start();
      const QList<Channel> ordered = orderedChannels(large.guild);
      ordering.push_back(double(t.nsecsElapsed()) / 1e3);
      if (ordered.size() != 550)
        std::fprintf(stderr, "bench_channel_sidebar: %d channels ordered\n", int(ordered.size()));
    }
    orderedUs = median(ordering);
    ChannelSidebar* sidebar = nullptr;
    std::vector<double> runs;
    for (int i = 0; i < builds; ++i) {
      runs.push_back(buildMs(large, &sidebar));
      if (i + 1 < builds) delete sidebar;
    }
    buildLarge = median(runs);
    alive = sidebar->rows()->builtRows();
    const int height = sidebar->rows()->viewport()->height();
    for (const QString& key : sidebar->rowKeys()) {
      const QRect r = sidebar->rows()->rowRect(key);
      if (r.bottom() >= 0 && r.top() < height) ++inView;
    }
    scrollLarge = scrollP99(sidebar, rounds);
    unreadLarge = unreadP99(large, sidebar, rounds);
    std::vector<double> folds;
    for (int i = 0; i < (smoke ? 2 : 20); ++i) {
      QElapsedTimer t;
      t.start();
      sidebar->toggleCategory(QStringLiteral("k0"));
      sidebar->rows()->viewport()->repaint();
      folds.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    collapseMs = median(folds);
  }

  std::printf("ordered_us=%.1f\n", orderedUs);
  std::printf("sidebar_build_ms=%.2f build_ratio=%.2f\n", buildLarge, buildSmall > 0 ? buildLarge / buildSmall : 0.0);
  std::printf("rows_alive=%d rows_in_view=%d\n", alive, inView);
  std::printf("scroll_frame_us_p99=%.1f scroll_ratio=%.2f\n", scrollLarge,
              scrollSmall > 0 ? scrollLarge / scrollSmall : 0.0);
  std::printf("unread_update_us_p99=%.1f unread_ratio=%.2f\n", unreadLarge,
              unreadSmall > 0 ? unreadLarge / unreadSmall : 0.0);
  std::printf("collapse_ms=%.2f\n", collapseMs);
  return 0;
}
