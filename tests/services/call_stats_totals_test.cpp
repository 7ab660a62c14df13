// The byte totals of call reports: per owner, across counter resets and a
// peer that reconnects.
#include <gtest/gtest.h>

#include "services/calls/media_totals.h"

namespace kivora {
namespace {

// Checks how MediaTotals turns the running byte counters of RTP reports into totals that only
// grow. Each add() takes an owner and its reports, compares a counter with the last reading for
// that owner and report id, and returns the owner's new totals. The tests feed successive readings
// to one object, so what a step expects depends on the readings before it.
Json sentReport(const char* id, double bytes) {
  return Json{{"id", id}, {"type", "outbound-rtp"}, {"bytesSent", bytes}};
}
Json receivedReport(const char* id, double bytes) {
  return Json{{"id", id}, {"type", "inbound-rtp"}, {"bytesReceived", bytes}};
}

TEST(CallStats, TotalsGrowByWhatEachCounterAddedSinceItsLastReading) {
  MediaTotals totals;
  // First readings count in full, and both outbound reports go into one sum: 1000 + 200 = 1200.
  EXPECT_EQ(totals.add(QStringLiteral("9"), {sentReport("o1", 1000), receivedReport("i1", 500), sentReport("o2", 200)}),
            (Json{{"bytes_sent", 1200}, {"bytes_received", 500}}));
  // Only the differences are added: 500 for o1 and 0 for o2 give 1700 sent, and 400 more for i1
  // gives 900 received.
  EXPECT_EQ(totals.add(QStringLiteral("9"), {sentReport("o1", 1500), receivedReport("i1", 900), sentReport("o2", 200)}),
            (Json{{"bytes_sent", 1700}, {"bytes_received", 900}}));
  // Asking for an owner that never reported gives zeros.
  EXPECT_EQ(totals.of(QStringLiteral("10")), (Json{{"bytes_sent", 0}, {"bytes_received", 0}})) << "per owner";
  EXPECT_EQ(totals.add(QStringLiteral("10"), {sentReport("o1", 70)}), (Json{{"bytes_sent", 70}, {"bytes_received", 0}}))
      << "the same report id of another owner is another counter";
}

TEST(CallStats, ACounterThatStartsAgainAddsAllItCounts) {
  MediaTotals totals;
  totals.add(QStringLiteral("9"), {sentReport("o1", 5000)});
  // A renegotiation restarted the counter at 300.
  EXPECT_EQ(totals.add(QStringLiteral("9"), {sentReport("o1", 300)}),
            (Json{{"bytes_sent", 5300}, {"bytes_received", 0}}));
  // The restarted counter is now the baseline, so only 400 - 300 = 100 is added.
  EXPECT_EQ(totals.add(QStringLiteral("9"), {sentReport("o1", 400)}),
            (Json{{"bytes_sent", 5400}, {"bytes_received", 0}}));
}

TEST(CallStats, APeerThatReconnectsGoesOnWithItsTotals) {
  MediaTotals totals;
  totals.add(QStringLiteral("9"), {sentReport("o1", 800), receivedReport("i1", 600)});
  // Forgets the last readings but keeps the totals. Without this, a new counter that had already
  // passed the old reading would be taken for its continuation and add only the difference.
  totals.dropCounters(QStringLiteral("9"));
  // Its new connection counts from 100 again under the same report ids.
  EXPECT_EQ(totals.add(QStringLiteral("9"), {sentReport("o1", 100), receivedReport("i1", 50)}),
            (Json{{"bytes_sent", 900}, {"bytes_received", 650}}));
  // Unlike dropCounters(), this removes the totals too.
  totals.clear();
  EXPECT_EQ(totals.of(QStringLiteral("9")), (Json{{"bytes_sent", 0}, {"bytes_received", 0}}));
}

TEST(CallStats, ReportsOfOtherTypesAndMissingCountersAddNothing) {
  MediaTotals totals;
  // Its bytesSent is large so that counting it by mistake would show. Only the report type keeps
  // it out.
  const Json pair = {{"id", "cp"}, {"type", "candidate-pair"}, {"bytesSent", 9999}};
  const Json empty = {{"id", "o9"}, {"type", "outbound-rtp"}};
  // A negative counter is treated like a missing one, so it cannot lower a total.
  const Json negative = {{"id", "o8"}, {"type", "outbound-rtp"}, {"bytesSent", -5}};
  EXPECT_EQ(totals.add(QStringLiteral("sfu"), {pair, empty, negative}),
            (Json{{"bytes_sent", 0}, {"bytes_received", 0}}));
}

}  // namespace
}  // namespace kivora
