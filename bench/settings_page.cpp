// The settings page: one keystroke of its search over every section with
// its keywords, against the same lower-case contains over the same texts
// done by hand; and a switch to another section (a fresh panel under the
// page), against building an empty page frame.
//   bench_settings_page [--smoke]
// Prints:
//   search_keystroke_us_p99=… raw_contains_us_p99=… search_ratio=…  the list's decision per keystroke
//   search_apply_us_p99=…                                            with the rows shown and hidden
//   section_switch_ms_p50=… empty_panel_ms_p50=… switch_ratio=…
// --smoke (the ctest run) takes a few rounds and asserts nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/k_motion.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/settings_rules.h"
#include "ui/settings/settings_sections.h"
#include "ui/shell/page_router.h"

namespace {

using namespace kivora;
using namespace kivora::test;

bool smoke = false;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  for (int i = 1; i < argc; ++i)
    if (QByteArray(argv[i]) == "--smoke") smoke = true;
  KMotion::setUserReduceMotion(true);
  const int rounds = smoke ? 5 : 400;
  WidgetFixture h{{.state = {.signedIn = true, .texts = true}, .size = QSize(1280, 860)}};
  h.root.state->navigation().openSettings(QStringLiteral("myAccount"));
  QWidget* view = routePage(*h.root.state, QString(), h.window.get());
  h.show(view);
  auto* page = view->findChild<SettingsPage*>();
  if (!page) {
    std::fprintf(stderr, "bench_settings_page: no settings page\n");
    return 1;
  }
  const QStringList queries = {QStringLiteral("a"), QStringLiteral("ap"), QStringLiteral("app"),
                               QStringLiteral("dark"), QStringLiteral("x"), QString()};

  // A keystroke's search: every section's title and keywords tried against
  // the query, as the page decides its list.
  QStringList ids;
  for (SettingsNavRow* row : page->findChildren<SettingsNavRow*>()) ids << row->id();
  std::vector<double> search;
  int shown = 0;
  for (int i = 0; i < rounds; ++i) {
    page->setQuery(queries[i % queries.size()]);
    const SettingsVisibility v = page->visibility();
    QElapsedTimer t;
    t.start();
    for (const QString& id : std::as_const(ids)) shown += settingsVisible(id, v) ? 1 : 0;
    search.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  // And the whole keystroke, the rows shown and hidden with it.
  std::vector<double> apply;
  for (int i = 0; i < rounds; ++i) {
    QElapsedTimer t;
    t.start();
    page->setQuery(queries[i % queries.size()]);
    apply.push_back(double(t.nsecsElapsed()) / 1e3);
  }
  if (shown < 0) std::fprintf(stderr, "bench_settings_page: nothing shown\n");
  // The same contains over the same texts, by hand.
  QStringList texts;
  const auto t = [&](const QString& key) { return h.root.state->t(key); };
  for (SettingsNavRow* row : page->findChildren<SettingsNavRow*>()) {
    texts << t(row->id());
    for (const QString& key : settingsKeywords(row->id())) texts << t(key);
  }
  std::vector<double> raw;
  int hits = 0;
  for (int i = 0; i < rounds; ++i) {
    const QString query = queries[i % queries.size()].toLower();
    QElapsedTimer timer;
    timer.start();
    for (const QString& text : std::as_const(texts)) hits += text.toLower().contains(query) ? 1 : 0;
    raw.push_back(double(timer.nsecsElapsed()) / 1e3);
  }
  if (hits < 0) std::fprintf(stderr, "bench_settings_page: no hits\n");
  page->setQuery(QString());

  // A section switch: the tab moves and the page builds the new panel.
  const QStringList sections = {QStringLiteral("privacy"), QStringLiteral("appearance"),
                                QStringLiteral("accessibility"), QStringLiteral("language")};
  std::vector<double> switches;
  const int switchRounds = smoke ? 4 : 60;
  for (int i = 0; i < switchRounds; ++i) {
    QElapsedTimer timer;
    timer.start();
    h.root.state->navigation().openSettings(sections[i % sections.size()]);
    QWidget* next = routePage(*h.root.state, QString(), h.window.get());
    h.show(next);
    switches.push_back(double(timer.nsecsElapsed()) / 1e6);
    next->deleteLater();
    QCoreApplication::processEvents();
  }
  std::vector<double> empty;
  for (int i = 0; i < switchRounds; ++i) {
    QElapsedTimer timer;
    timer.start();
    auto* frame = new PageFrame(QStringLiteral("settings"), {}, PageFrame::Options(), h.window.get());
    h.show(frame);
    empty.push_back(double(timer.nsecsElapsed()) / 1e6);
    frame->deleteLater();
    QCoreApplication::processEvents();
  }
  const double searchUs = percentile(search, 0.99);
  const double rawUs = percentile(raw, 0.99);
  const double switchMs = percentile(switches, 0.5);
  const double emptyMs = percentile(empty, 0.5);
  std::printf("search_keystroke_us_p99=%.1f raw_contains_us_p99=%.1f search_ratio=%.2f\n", searchUs, rawUs,
              rawUs > 0 ? searchUs / rawUs : 0.0);
  std::printf("search_apply_us_p99=%.1f\n", percentile(apply, 0.99));
  std::printf("section_switch_ms_p50=%.2f empty_panel_ms_p50=%.2f switch_ratio=%.2f\n", switchMs, emptyMs,
              emptyMs > 0 ? switchMs / emptyMs : 0.0);
  return 0;
}
