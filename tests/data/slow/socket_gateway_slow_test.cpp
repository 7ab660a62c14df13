// Gateway losses that only the 10 s limits notice, against the development
// service over loopback: a socket that is accepted and then never spoken to,
// and pongs that never come.
#include <gtest/gtest.h>

#include "../integration/gateway_client.h"

using kivora::Json;
using kivora::test::accessOf;
using kivora::test::DevServiceProcess;
using kivora::test::GatewayClient;
using kivora::test::waitUntil;
namespace demo = kivora::test::demo;

namespace {

// Runs the gateway client against a development service process and measures, in real time, how
// long a dead connection takes to be counted as lost. A case brings the client online, switches on
// a fault and waits for the loss. It then clears the fault and checks that an event dispatched
// after the loss arrives through a resumed connection.
struct SilenceCase {
  const char* name;
  Json knobs;       // set before the connection is dropped
  qint64 interval;  // the heartbeat interval the service announces
};

class GatewayDeadService : public testing::TestWithParam<SilenceCase> {};

TEST_P(GatewayDeadService, IsCountedLostAfterTenSecondsAndResumed) {
  DevServiceProcess service;
  ASSERT_TRUE(service.started()) << service.error().toStdString();
  service.setFaults({{"gateway.heartbeat_interval", GetParam().interval}});
  const auto session = service.login(demo::kEmail, demo::kPassword);
  GatewayClient client(service);
  client.gateway->connect(accessOf(session));
  ASSERT_TRUE(client.waitOnline());
  ASSERT_TRUE(waitUntil([&] { return client.countOf("READY") == 1; }));

  service.setFaults(GetParam().knobs);
  const bool silentSocket = GetParam().knobs.contains("gateway.silent");
  // Dropping the live socket is itself the first loss. The next connection meets the silence and
  // gives the second, hence 2 here and 1 for withheld pongs.
  if (silentSocket) client.drop();
  ASSERT_TRUE(waitUntil([&] { return client.lossTimes.size() == (silentSocket ? 2u : 1u); }, 20000));
  const qint64 lostAt = client.lossTimes.back();
  const qint64 from = silentSocket ? client.connectionTimes()[1] : client.onlineTimes[0];
  EXPECT_GE(lostAt - from, 10000);
  // With withheld pongs the window is 10000 to 11200 ms: the limit, one 200 ms interval and 1000
  // ms of slack.
  EXPECT_LE(lostAt - from, 10000 + GetParam().interval + 1000);

  service.clearFaults();
  const qint64 missed = service.dispatch("DEV_NOTE", {{"n", 1}});
  ASSERT_TRUE(client.waitOnline(2, 5000));
  ASSERT_TRUE(waitUntil([&] { return client.countOf("DEV_NOTE") == 1; }));
  EXPECT_EQ(client.seqsOf("DEV_NOTE"), (std::vector<qint64>{missed}));
  EXPECT_EQ(client.countOf("READY"), 1) << "the connection after the dead one resumed";
}

INSTANTIATE_TEST_SUITE_P(Cases, GatewayDeadService,
                         testing::Values(SilenceCase{"accepted_then_silent", {{"gateway.silent", 1}}, 30000},
                                         SilenceCase{"pongs_withheld", {{"gateway.withhold_pongs", true}}, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
