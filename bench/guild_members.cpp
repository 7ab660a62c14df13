// The members tab and the audit log of the server settings with 10,000 rows
// against 50, in the same run: building the list, the rows that exist, a
// scroll frame, and reading the reply into the list against the bare parse.
//   bench_guild_members [--smoke]
// Prints:
//   members_build_ms_10000=… members_build_ratio=…  building the members list, large over small
//   rows_alive=…                                  row widgets alive after the build (large)
//   scroll_frame_us_p99=… scroll_ratio=…          one scroll step and its repaint, large over small
//   audit_build_ms_10000=… audit_build_ratio=…    building the audit log, large over small
//   reply_read_ms_10000=… baseline_json_parse_ms_10000=… read_ratio=…
//                                                 the members reply parsed and read into the list's
//                                                 records, against the parse alone
// --smoke (the ctest run) uses a few rows and asserts nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/fixtures/widget_fixture.h"
#include "ui/guild_admin/guild_admin_rules.h"
#include "ui/guild_admin/guild_audit_log.h"
#include "ui/guild_admin/guild_members_tab.h"
#include "ui/layout/layout_controls.h"
#include "ui/shell/screen_deps.h"

namespace {

using namespace kivora;
using namespace kivora::test;

double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
}

Json membersJson(int n) {
  Json out = Json::array();
  for (int i = 0; i < n; ++i)
    out.push_back(Json{{"user", {{"id", std::to_string(100000 + i)}, {"display_name", "Member " + std::to_string(i)}}},
                       {"nick", i % 3 ? Json() : Json("nick " + std::to_string(i))},
                       {"roles", Json::array({"r1"})}});
  return out;
}

Json auditJson(int n) {
  Json out = Json::array();
  for (int i = 0; i < n; ++i)
    out.push_back(Json{{"action", i % 2 ? "member_kick" : "role_update"},
                       {"actor", {{"display_name", "Actor " + std::to_string(i % 7)}}},
                       {"created_at", "2026-12-18T04:00:00.000Z"}});
  return out;
}

struct Built {
  double buildMs = 0;
  double scrollP99 = 0;
  int alive = 0;
};

template <typename Make>
Built measure(WidgetFixture& f, Make make, int frames) {
  QElapsedTimer t;
  t.start();
  QWidget* view = make();
  f.show(view);
  Built b;
  b.buildMs = double(t.nsecsElapsed()) / 1e6;
  LazyRows* rows = view->findChild<LazyRows*>();
  if (!rows) return b;
  b.alive = rows->builtRows();
  std::vector<double> steps;
  for (int i = 0; i < frames; ++i) {
    QElapsedTimer s;
    s.start();
    rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->value() + 40);
    rows->viewport()->repaint();
    steps.push_back(double(s.nsecsElapsed()) / 1e3);
  }
  b.scrollP99 = p99(steps);
  delete view;
  f.settle();
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && QByteArray(argv[1]) == "--smoke";
  const int large = smoke ? 200 : 10000;
  const int small = 50;
  const int frames = smoke ? 5 : 200;
  WidgetFixture f(WidgetFixtureOptions{.size = QSize(1200, 800)});
  GuildAdminDeps deps = guildAdminDeps(*f.root.state);
  const Json bigMembers = membersJson(large);
  const Json fewMembers = membersJson(small);
  auto members = [&](const Json& list) { return [&deps, &list] { return new MemberAdminList(deps, "g", list); }; };
  measure(f, members(fewMembers), 3);  // warm the fonts and styles
  const Built mSmall = measure(f, members(fewMembers), frames);
  const Built mLarge = measure(f, members(bigMembers), frames);
  const Json bigAudit = auditJson(large);
  const Json fewAudit = auditJson(small);
  auto audit = [&](const Json& list) { return [&deps, &list] { return new GuildAuditLog(deps, list); }; };
  const Built aSmall = measure(f, audit(fewAudit), 3);
  const Built aLarge = measure(f, audit(bigAudit), 3);
  const QByteArray reply = QByteArray::fromStdString(bigMembers.dump());
  QElapsedTimer t;
  t.start();
  const Json parsed = parseJson(reply);
  const double parseMs = double(t.nsecsElapsed()) / 1e6;
  t.restart();
  const Json again = parseJson(reply);
  qsizetype names = 0;
  for (const Json& m : objects(again)) names += memberDisplayName(m).size() + memberUserId(m).size();
  const double readMs = double(t.nsecsElapsed()) / 1e6;
  std::printf("members_build_ms_10000=%.2f members_build_ratio=%.2f rows_alive=%d\n", mLarge.buildMs,
              mLarge.buildMs / std::max(0.01, mSmall.buildMs), mLarge.alive);
  std::printf("scroll_frame_us_p99=%.0f scroll_ratio=%.2f\n", mLarge.scrollP99,
              mLarge.scrollP99 / std::max(1.0, mSmall.scrollP99));
  std::printf("audit_build_ms_10000=%.2f audit_build_ratio=%.2f\n", aLarge.buildMs,
              aLarge.buildMs / std::max(0.01, aSmall.buildMs));
  std::printf("reply_read_ms_10000=%.2f baseline_json_parse_ms_10000=%.2f read_ratio=%.2f names=%lld rows=%zu\n",
              readMs, parseMs, readMs / std::max(0.01, parseMs), static_cast<long long>(names), parsed.size());
  return 0;
}
