// The recurrence engine against an independent one. A seeded generator
// writes cases over the three frequencies, intervals 1 to 30, day subsets,
// the month's last days, counts, end instants, windows up to 40 years out
// and exception dates on and one second off occurrences; Debian's
// python3-dateutil (rrule_oracle.py, one process for every case) answers
// them and every instant must agree. Prints cases=, agreed= and seed=; each
// disagreement is printed as a row ready for the expansion table.
//
// Left out of the generation, because dateutil differs there by design and
// the expansion table holds them instead: a start that is no occurrence of
// its rule together with COUNT (dateutil adds the start beside the counted
// ones), an UNTIL before the start (dateutil still gives the start), and
// windows that the limit or the pass bound cut.
//
// KIVORA_RRULE_SEED sets the seed; KIVORA_RRULE_CASES the number of cases.
#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <random>

#include "model/events/recurrence.h"

using namespace kivora;
using namespace std::chrono;

namespace {

struct Case {
  QString rule;
  long long start = 0;  // seconds since the epoch
  long long ws = 0, we = 0;
  std::vector<long long> exdates;
  std::vector<long long> ours;
};

Instant secondsAt(long long s) { return Instant(seconds(s)); }
long long secondsOf(Instant t) { return floor<seconds>(t).time_since_epoch().count(); }

class Generator {
 public:
  explicit Generator(unsigned long long seed) : rng_(seed) {}

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  long long uniform64(long long lo, long long hi) { return std::uniform_int_distribution<long long>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // One case the engine answers within its limit; false when the drawn one
  // falls into what is left out (the caller draws again).
  bool make(Case& c) {
    static const char* freqs[] = {"DAILY", "WEEKLY", "MONTHLY"};
    const QString freq = QString::fromLatin1(freqs[uniform(0, 2)]);
    const int interval = chance(0.5) ? uniform(1, 3) : uniform(1, 30);
    const int endKind = uniform(0, 2);  // 0 count, 1 until, 2 neither

    // The start: whole seconds from 2000 to 2030; monthly starts lean to the
    // month's last days.
    const int year = uniform(2000, 2030);
    const unsigned month = unsigned(uniform(1, 12));
    const unsigned last = unsigned((std::chrono::year(year) / std::chrono::month(month) / std::chrono::last).day());
    unsigned day = unsigned(uniform(1, int(last)));
    if (freq == u"MONTHLY" && chance(0.6)) day = unsigned(uniform(std::min(28, int(last)), int(last)));
    const sys_days startDay = sys_days(std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day));
    c.start = duration_cast<seconds>(startDay.time_since_epoch()).count() + uniform(0, 86399);
    const int startWeekday = int(std::chrono::weekday(startDay).iso_encoding()) - 1;

    QStringList parts{QStringLiteral("FREQ=") + freq};
    if (interval != 1 || chance(0.2)) parts << QStringLiteral("INTERVAL=%1").arg(interval);
    if (freq == u"WEEKLY" && chance(0.6)) {
      QStringList days;
      for (int i = 0; i < 7; ++i)
        if (chance(0.35) || (endKind == 0 && i == startWeekday)) days << dayCodes()[i];
      if (days.isEmpty()) days << dayCodes()[uniform(0, 6)];
      if (endKind == 0 && !days.contains(dayCodes()[startWeekday])) days << dayCodes()[startWeekday];
      // Any order: the reader puts the codes in week order.
      std::shuffle(days.begin(), days.end(), rng_);
      parts << QStringLiteral("BYDAY=") + days.join(u',');
    }
    if (freq == u"MONTHLY" && chance(0.6)) {
      const int dom = endKind == 0 ? int(day) : chance(0.8) ? uniform(28, 31) : uniform(1, 31);
      parts << QStringLiteral("BYMONTHDAY=%1").arg(dom);
    }
    if (endKind == 0) {
      const int count = chance(0.8) ? uniform(1, 60) : uniform(1, 500);
      parts << QStringLiteral("COUNT=%1").arg(count);
    }
    if (endKind == 1) {
      const long long span = chance(0.5) ? 400LL * 86400 : 40LL * 366 * 86400;
      // Now and then on a whole number of days from the start: on an
      // occurrence of a daily or weekly rule, which the end includes.
      const long long until = chance(0.3) ? c.start + 86400LL * uniform(0, 400) : c.start + uniform64(0, span);
      parts << QStringLiteral("UNTIL=") + utcRRuleStamp(secondsAt(until));
    }
    std::shuffle(parts.begin() + 1, parts.end(), rng_);
    c.rule = parts.join(u';');

    // The window: mostly near the start, now and then up to 40 years on;
    // daily rules keep nearer, for dateutil walks every day from the start.
    const long long year_s = 366LL * 86400;
    const long long far = freq == u"DAILY" ? (chance(0.1) ? 40 * year_s : 3 * year_s) : (chance(0.3) ? 40 * year_s : 4 * year_s);
    c.ws = c.start + uniform64(-60LL * 86400, far);
    const long long length = chance(0.5) ? uniform64(0, 60LL * 86400) : uniform64(0, 3 * year_s);
    c.we = c.ws + length;
    if (chance(0.05)) c.we = c.ws;

    // The engine's answer without exceptions, then some of its occurrences
    // (and instants one second off them) excluded.
    ExpandOptions options;
    options.limit = 10000;
    std::vector<EventOccurrence> plain;
    try {
      plain = expandOccurrences(secondsAt(c.ws), c.rule, secondsAt(c.start), secondsAt(c.we), options);
    } catch (const RecurrenceWindowError&) {
      return false;
    }
    if (int(plain.size()) == options.limit) return false;
    c.exdates.clear();
    if (!plain.empty()) {
      const int on = chance(0.5) ? uniform(0, 3) : 0;
      for (int k = 0; k < on; ++k) c.exdates.push_back(secondsOf(plain[size_t(uniform(0, int(plain.size()) - 1))].start));
      const int off = chance(0.3) ? uniform(1, 2) : 0;
      for (int k = 0; k < off; ++k)
        c.exdates.push_back(secondsOf(plain[size_t(uniform(0, int(plain.size()) - 1))].start) + (chance(0.5) ? 1 : -1));
    }
    if (chance(0.1)) c.exdates.push_back(c.start);
    for (long long x : c.exdates) options.exdates.push_back(secondsAt(x));
    const std::vector<EventOccurrence> found =
        expandOccurrences(secondsAt(c.ws), c.rule, secondsAt(c.start), secondsAt(c.we), options);
    c.ours.clear();
    for (const EventOccurrence& o : found) c.ours.push_back(secondsOf(o.start));
    return true;
  }

 private:
  std::mt19937_64 rng_;
};

QByteArray caseLine(const Case& c) {
  Json line = {{"rule", c.rule.toStdString()}, {"start", c.start}, {"ws", c.ws}, {"we", c.we}, {"exdates", c.exdates}};
  return QByteArray::fromStdString(dumpJson(line)) + '\n';
}

std::string iso(long long s) { return isoUtc(secondsAt(s)).toStdString(); }

// The disagreement as a row of tests/model/cases/recurrence_expansion.
std::string readyRow(const Case& c, unsigned long long seed, int index, const Json& theirs) {
  Json exdates = Json::array();
  for (long long x : c.exdates) exdates.push_back(iso(x));
  Json expect = Json::array();
  for (const Json& t : theirs) expect.push_back(iso(t.get<long long>()));
  Json row = {{"name", "oracle seed " + std::to_string(seed) + " case " + std::to_string(index)},
              {"rule", c.rule.toStdString()},
              {"start", iso(c.start)},
              {"window", Json::array({iso(c.ws), iso(c.we)})},
              {"limit", 10000}};
  if (!c.exdates.empty()) row["exdates"] = exdates;
  row["expect"] = expect;
  return dumpJson(row);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: rrule_oracle <python3> <rrule_oracle.py>\n");
    return 2;
  }
  unsigned long long seed = std::random_device{}();
  bool seeded = false;
  const unsigned long long given = qEnvironmentVariable("KIVORA_RRULE_SEED").toULongLong(&seeded);
  if (seeded) seed = given;
  bool counted = false;
  int wanted = qEnvironmentVariable("KIVORA_RRULE_CASES").toInt(&counted);
  if (!counted || wanted < 1) wanted = 20000;
  std::printf("seed=%llu\n", seed);
  std::fflush(stdout);

  Generator generator(seed);
  std::vector<Case> cases;
  cases.reserve(size_t(wanted));
  QByteArray input;
  while (int(cases.size()) < wanted) {
    Case c;
    if (!generator.make(c)) continue;
    input += caseLine(c);
    cases.push_back(std::move(c));
  }

  QProcess python;
  python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  python.start(args[1], {args[2]});
  if (!python.waitForStarted(10000)) {
    std::printf("the oracle did not start: %s\n", qPrintable(python.errorString()));
    return 1;
  }
  python.write(input);
  python.closeWriteChannel();
  if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit) {
    std::printf("the oracle did not finish\n");
    python.kill();
    return 1;
  }
  const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
  const Json hello = parseJson(lines.value(0));
  if (python.exitCode() != 0 || !field(hello, "version").is_string()) {
    std::printf("the oracle refused: %s\n", lines.value(0).constData());
    return 1;
  }
  std::printf("oracle=python3-dateutil %s\n", field(hello, "version").get<std::string>().c_str());

  int agreed = 0, shown = 0;
  long long instants = 0;
  for (const Case& c : cases) instants += (long long)c.ours.size();
  for (size_t i = 0; i < cases.size(); ++i) {
    const Json theirs = parseJson(lines.value(qsizetype(i + 1)));
    std::vector<long long> answer;
    if (theirs.is_array())
      for (const Json& t : theirs) answer.push_back(t.is_number_integer() ? t.get<long long>() : LLONG_MIN);
    if (theirs.is_array() && answer == cases[i].ours) {
      ++agreed;
    } else if (shown++ < 10) {
      std::printf("disagreement (ours %zu, theirs %zu):\n%s\n", cases[i].ours.size(), answer.size(),
                  readyRow(cases[i], seed, int(i), theirs).c_str());
    }
  }
  std::printf("occurrences=%lld\ncases=%zu\nagreed=%d\nseed=%llu\n", instants, cases.size(), agreed, seed);
  return agreed == int(cases.size()) ? 0 : 1;
}
