// What the recurrence engine costs the calendar. A weekly rule on three days
// expanded into a 42-day window at its start and 30 years on (the walk skips
// ahead, so the far window costs about what the near one does); the sparsest
// counted series (weekly, every 30th week, 500 occurrences) in passes and
// time; and a month view's 500 events turned into entries, next to a bare
// loop that emits the same occurrences by fixed steps into the same entries.
// Then the events page's views over those 500 events: the month grid and the
// week built and laid out, and how often the page builds itself again per
// resize of its window.
//
//   bench_recurrence [--smoke]
#include <QApplication>
#include <QLayout>
#include <QString>
#include <qcoro/qcorotask.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <cstring>
#include <vector>

#include "model/events/calendar_entry.h"
#include "model/events/recurrence.h"
#include "ui/events/calendar_views.h"
#include "ui/events/events_page.h"

using namespace kivora;
using namespace std::chrono;

namespace {

using BenchClock = steady_clock;

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Instant at(const char* iso) { return *readEventInstant(QStringView(QString::fromLatin1(iso))); }

// Microseconds per expansion, the median of `rounds` rounds of `reps`.
double expansionMicros(const QString& rule, Instant start, Instant windowStart, Instant windowEnd, int rounds,
                       int reps, size_t& found) {
  std::vector<double> samples;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = BenchClock::now();
    for (int i = 0; i < reps; ++i) found = expandOccurrences(windowStart, rule, start, windowEnd).size();
    samples.push_back(duration<double, std::micro>(BenchClock::now() - t0).count() / reps);
  }
  return medianOf(samples);
}

struct MonthEvent {
  SharedJson json;
  QString rule;
  Instant start;
  Micros step;  // the fixed step of the rule; zero for a single event
};

// 500 events of a server's month: daily and weekly rules of every interval
// and single events, starting over the two years before the window.
std::vector<MonthEvent> monthEvents(Instant windowStart) {
  std::vector<MonthEvent> out;
  for (int i = 0; i < 500; ++i) {
    const Instant start = windowStart - hours(24 * (i * 37 % 700)) + minutes(i * 13 % 1440);
    const int interval = 1 + i % 5;
    QString rule;
    Micros step{0};
    if (i % 3 == 0) {
      rule = QStringLiteral("FREQ=DAILY;INTERVAL=%1").arg(interval);
      step = hours(24 * interval);
    } else if (i % 3 == 1) {
      rule = QStringLiteral("FREQ=WEEKLY;INTERVAL=%1").arg(interval);
      step = hours(24 * 7 * interval);
    }
    Json json = {{"id", std::to_string(i)}, {"starts_at", isoUtc(start).toStdString()}};
    if (!rule.isEmpty()) json["rrule"] = rule.toStdString();
    out.push_back({SharedJson(std::move(json)), rule, step == Micros(0) ? windowStart + hours(i % 900) : start, step});
  }
  return out;
}

QCoro::Task<Json> benchEventList(Json events) { co_return events; }

// English, with the keys standing for their texts.
ScreenTexts benchTexts() {
  ScreenTexts texts;
  texts.t = [](const QString& key) { return key; };
  texts.language = [] { return QStringLiteral("en"); };
  return texts;
}

CalendarViewContext viewContext(const std::vector<MonthEvent>& events, calendar::CalendarView view, Instant day) {
  CalendarViewContext c;
  c.deps.texts = benchTexts();
  c.selectedDay = calendar::day(day);
  c.now = day;
  c.firstWeekday = 1;
  c.window = calendar::calendarWindow(view, c.selectedDay, c.firstWeekday);
  std::vector<SharedJson> json;
  for (const MonthEvent& e : events) json.push_back(e.json);
  c.entries = calendar::windowEntries(json, c.window.from, c.window.to);
  c.windowHeight = 900;
  return c;
}

// Milliseconds to expand, build, show and lay out one view at 1280 pixels.
double viewBuildMs(const std::vector<MonthEvent>& events, calendar::CalendarView view, Instant day) {
  QWidget host;
  host.resize(1280, 900);
  host.show();
  const auto t0 = BenchClock::now();
  const CalendarViewContext c = viewContext(events, view, day);
  QWidget* w = view == calendar::CalendarView::month ? static_cast<QWidget*>(new MonthGrid(c, &host))
                                                    : weekView(c, &host);
  w->setGeometry(0, 0, 1280, 1600);
  // Shown, so the view places its chips as it does on screen.
  w->show();
  if (w->layout()) w->layout()->activate();
  const double ms = duration<double, std::milli>(BenchClock::now() - t0).count();
  delete w;
  return ms;
}

// The page's builds per resize of its window, over `resizes` resizes of
// one to thirty pixels.
double buildsPerResize(const std::vector<MonthEvent>& events, Instant day, int resizes) {
  Json list = Json::array();
  for (const MonthEvent& e : events) list.push_back(e.json.get());
  EventsPageDeps deps;
  deps.events.texts = benchTexts();
  // Shared, as the program's request holds only the service: every chip
  // keeps a copy of the page's dependencies.
  auto shared = std::make_shared<const Json>(std::move(list));
  deps.events.request = [shared](QString, QString, std::optional<Json>, std::optional<QueryMap>) {
    return benchEventList(*shared);
  };
  const Json guild{{"id", "g1"}, {"name", "Bench"}};
  deps.events.guild = [guild]() -> std::optional<Guild> { return Guild(guild); };
  deps.events.now = [day] { return day; };
  QWidget window;
  window.resize(1280, 900);
  auto* page = new EventsPage(deps, &window);
  page->setGeometry(window.rect());
  window.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const int before = page->builds();
  for (int i = 0; i < resizes; ++i) {
    window.resize(1280, 900 + (i % 2 ? 0 : 1 + i % 30));
    page->setGeometry(window.rect());
    for (int k = 0; k < 3; ++k) QApplication::processEvents();
  }
  return double(page->builds() - before) / resizes;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  const int rounds = smoke ? 3 : 31;
  const int reps = smoke ? 10 : 2000;

  const QString weekly = QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE,FR");
  const Instant start = at("2025-01-06T18:00:00Z");
  size_t nearFound = 0, farFound = 0;
  const double nearUs = expansionMicros(weekly, start, start, start + hours(24 * 42), rounds, reps, nearFound);
  const Instant far = start + hours(24 * 10957);  // 30 years on
  const double farUs = expansionMicros(weekly, start, far, far + hours(24 * 42), rounds, reps, farFound);

  const QString sparse = QStringLiteral("FREQ=WEEKLY;INTERVAL=30;COUNT=500");
  int passes = 0;
  std::vector<double> sparseMs;
  size_t sparseFound = 0;
  for (int r = 0; r < (smoke ? 1 : 11); ++r) {
    ExpandOptions options;
    options.passes = &passes;
    const auto t0 = BenchClock::now();
    sparseFound = expandOccurrences(start, sparse, start, start + hours(24 * 366 * 400), options).size();
    sparseMs.push_back(duration<double, std::milli>(BenchClock::now() - t0).count());
  }

  const Instant windowStart = at("2026-03-01T00:00:00Z");
  const Instant windowEnd = windowStart + hours(24 * 42) - Micros(1);
  const std::vector<MonthEvent> events = monthEvents(windowStart);
  std::vector<double> entriesMs, rawMs;
  size_t entryCount = 0, rawCount = 0;
  for (int r = 0; r < rounds; ++r) {
    std::vector<calendar::Entry> entries;
    auto t0 = BenchClock::now();
    for (const MonthEvent& e : events) {
      for (const EventOccurrence& o : expandOccurrences(windowStart, e.rule, e.start, windowEnd))
        entries.emplace_back(e.json, o);
    }
    entriesMs.push_back(duration<double, std::milli>(BenchClock::now() - t0).count());
    entryCount = entries.size();

    std::vector<calendar::Entry> raw;
    t0 = BenchClock::now();
    for (const MonthEvent& e : events) {
      if (e.step == Micros(0)) {
        if (e.start >= windowStart && e.start <= windowEnd) raw.emplace_back(e.json, EventOccurrence{e.start, e.start + hours(1)});
        continue;
      }
      // Straight to the first step inside the window, then step by step.
      const long long skip = e.start >= windowStart ? 0 : (windowStart - e.start + e.step - Micros(1)) / e.step;
      for (Instant t = e.start + skip * e.step; t <= windowEnd; t += e.step) raw.emplace_back(e.json, EventOccurrence{t, t + hours(1)});
    }
    rawMs.push_back(duration<double, std::milli>(BenchClock::now() - t0).count());
    rawCount = raw.size();
  }
  if (entryCount != rawCount || nearFound != farFound || sparseFound != 500) {
    std::fprintf(stderr, "bench_recurrence: the walks disagree (%zu vs %zu entries, %zu vs %zu, %zu)\n", entryCount,
                 rawCount, nearFound, farFound, sparseFound);
    return 1;
  }

  const Instant viewDay = at("2026-03-15T12:00:00Z");
  std::vector<double> monthMs, weekMs;
  for (int r = 0; r < (smoke ? 1 : 9); ++r) {
    monthMs.push_back(viewBuildMs(events, calendar::CalendarView::month, viewDay));
    weekMs.push_back(viewBuildMs(events, calendar::CalendarView::week, viewDay));
  }
  const double relayouts = buildsPerResize(events, viewDay, smoke ? 4 : 40);

  const double entries = medianOf(entriesMs), bare = medianOf(rawMs);
  std::printf("near_window_us=%.2f\n", nearUs);
  std::printf("far_window_us=%.2f\n", farUs);
  std::printf("far_near_ratio=%.2f\n", farUs / nearUs);
  std::printf("sparse_count_passes=%d\n", passes);
  std::printf("sparse_count_ms=%.3f\n", medianOf(sparseMs));
  std::printf("month_entries_ms=%.3f\n", entries);
  std::printf("raw_steps_ms=%.3f\n", bare);
  std::printf("entries_vs_raw=%.2f\n", entries / bare);
  std::printf("month_view_build_ms=%.3f\n", medianOf(monthMs));
  std::printf("week_view_build_ms=%.3f\n", medianOf(weekMs));
  std::printf("relayouts_per_resize=%.2f\n", relayouts);
  return 0;
}
