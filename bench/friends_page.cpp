// The menus on a person and the profile page: building the ordered actions
// on a person in a guild of 50 voice channels holding 500 voice states,
// against one plain pass over those states, and the profile page's redraw on
// a presence change (the avatar and the names, not the page).
//   bench_friends_page [--smoke]
// Prints:
//   context_actions_us=…      building userContextActions for one person (median)
//   raw_voice_scan_us=…       one pass over the 500 voice states (median)
//   actions_vs_scan=…         the two, divided (bound: 3)
//   profile_rebuild_us_p99=…  a presence change redrawn by the profile page (bound: 2000)
//   filter_us_small=…         one keystroke in the friends page's search, 50 relationships (median)
//   filter_us_large=…         the same with 5,000 relationships (bound: 3000)
//   filter_ratio_per_row=…    the large cost per relationship against the small one (bound: 1.5)
//   presence_burst_us_p99=…   200 presence changes redrawn by the friends page in one frame (bound: 4000)
//   rows_alive=…              friend rows that exist as widgets (bound: the rows in view and one screen more)
// --smoke (the ctest run) uses a few rounds and asserts nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/friends/friends_page.h"
#include "ui/kit/k_text_controller.h"
#include "ui/layout/layout_controls.h"
#include "ui/people/profile_page.h"
#include "ui/shell/friends_screen_deps.h"
#include "ui/people/user_context_actions.h"
#include "ui/shell/profile_deps.h"
#include "ui/shell/screen_deps.h"

namespace {

using namespace kivora;
using namespace kivora::test;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int rounds = smoke ? 5 : 2000;

  WidgetFixture f{WidgetFixtureOptions{{}, Brightness::dark, QStringLiteral("en"), QSize(1280, 800)}};
  std::vector<StateFixture::ChannelSpec> channels{{"general", "text"}};
  for (int i = 0; i < 50; ++i) channels.push_back({"voice", "voice"});
  f.root.setGuilds({{"crowd", channels}});
  f.root.openGuildChannel(0, 0);
  KivoraState& s = *f.root.state;
  const Guild guild = s.community().guilds().first();
  std::vector<Json> all;
  int person = 0;
  for (const Channel& c : guild.channels()) {
    if (!c.voice()) continue;
    std::vector<Json> states;
    for (int k = 0; k < 10; ++k) {
      Json st{{"user_id", std::to_string(5000 + person++)}, {"channel_id", c.id().toStdString()}};
      states.push_back(st);
      all.push_back(st);
    }
    s.voice().storeVoiceStates(c.id(), std::move(states));
  }
  // The person the menu is for talks in the last channel.
  const User target(Json{{"id", std::to_string(5000 + person - 1)}, {"username", "last"}});
  const UserContextDeps deps = userContextDeps(s);
  QWidget context(f.window.get());

  std::vector<double> actions;
  std::vector<double> scans;
  size_t sink = 0;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    const std::vector<MenuAction> list = userContextActions(deps, &context, target);
    actions.push_back(double(t.nsecsElapsed()) / 1000.0);
    sink += list.size();
    QElapsedTimer u;
    u.start();
    const std::string wanted = target.id().toStdString();
    for (const Json& st : all)
      if (st.value("user_id", std::string()) == wanted) ++sink;
    scans.push_back(double(u.nsecsElapsed()) / 1000.0);
  }
  const double actionsUs = percentile(actions, 0.5);
  const double scanUs = std::max(0.001, percentile(scans, 0.5));

  auto* page = new ProfilePage(profilePageDeps(s), User(Json{{"id", "77"}, {"username", "pal"}}), false, false,
                               QStringLiteral("profileMain"));
  f.show(page);
  std::vector<double> redraws;
  const int builds = page->builds();
  for (int i = 0; i < (smoke ? 3 : 300); ++i) {
    QElapsedTimer t;
    t.start();
    f.root.send("PRESENCE_UPDATE", Json{{"user_id", "77"}, {"status", i % 2 ? "idle" : "online"}});
    f.root.frame();
    QCoreApplication::processEvents();
    redraws.push_back(double(t.nsecsElapsed()) / 1000.0);
  }
  std::printf("context_actions_us=%.2f raw_voice_scan_us=%.2f actions_vs_scan=%.2f\n", actionsUs, scanUs,
              actionsUs / scanUs);
  std::printf("profile_rebuild_us_p99=%.1f\n", percentile(redraws, 0.99));
  const int rebuilt = page->builds() - builds;
  delete page;

  // The friends page over many relationships and over few, all friends
  // with presences; a keystroke narrows "all" to the names holding "1".
  auto friendsOf = [](int n) {
    std::vector<Json> list;
    list.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
      list.push_back(Json{{"type", "friend"},
                          {"user", {{"id", std::to_string(20000 + i)}, {"username", "friend" + std::to_string(i)}}}});
    return list;
  };
  auto presencesOf = [](int n) {
    std::vector<Json> list;
    for (int i = 0; i < n; ++i)
      list.push_back(Json{{"user_id", std::to_string(20000 + i)}, {"status", i % 3 ? "online" : "idle"}});
    return list;
  };
  s.navigation().selectFriendsTab(QStringLiteral("all"));
  auto keystroke = [&](int n) {
    s.community().setRelationships(friendsOf(n));
    s.community().setPresences(presencesOf(n));
    auto* friends = new FriendsPage(friendsDeps(s));
    f.show(friends);
    std::vector<double> times;
    for (int i = 0; i < (smoke ? 3 : 200); ++i) {
      QElapsedTimer t;
      t.start();
      friends->search()->setText(i % 2 ? QStringLiteral("1") : QString());
      // The keystroke's frame: layout, and the rows the filter dropped.
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      times.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    delete friends;
    return percentile(times, 0.5);
  };
  const double small = keystroke(50);
  const double large = keystroke(5000);
  std::printf("filter_us_small=%.1f filter_us_large=%.1f filter_ratio_per_row=%.3f\n", small, large,
              (large / 5000.0) / std::max(0.001, small / 50.0));

  auto* friends = new FriendsPage(friendsDeps(s));
  f.show(friends);
  std::vector<double> bursts;
  for (int round = 0; round < (smoke ? 2 : 100); ++round) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 200; ++i)
      f.root.send("PRESENCE_UPDATE", Json{{"user_id", std::to_string(20000 + (round * 200 + i) % 5000)},
                                          {"status", (round + i) % 2 ? "idle" : "online"}});
    f.root.frame();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bursts.push_back(double(t.nsecsElapsed()) / 1000.0);
  }
  std::printf("presence_burst_us_p99=%.1f\n", percentile(bursts, 0.99));
  const int inView = friends->list()->viewport()->height() / 52 + 1;
  std::printf("rows_alive=%d\n", friends->list()->builtRows());
  if (friends->list()->builtRows() > 3 * inView + 2)
    std::fprintf(stderr, "more rows alive than the view and one screen each way (%d in view)\n", inView);
  delete friends;
  if (rebuilt != 0) std::fprintf(stderr, "the page was rebuilt on presence (%d)\n", rebuilt);
  if (sink == 0) std::fprintf(stderr, "no actions were built\n");
  return 0;
}
