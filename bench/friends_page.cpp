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
#include "ui/people/profile_page.h"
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
  if (page->builds() != builds) std::fprintf(stderr, "the page was rebuilt on presence (%d)\n", page->builds() - builds);
  if (sink == 0) std::fprintf(stderr, "no actions were built\n");
  return 0;
}
