// The full soak: the service resets the gateway connection 200 times at
// random moments while it emits 20,000 numbered events. Prints whether every
// event arrived exactly once and in order, and how long each reconnection
// waited against the back-off window of 250..332 ms.
//   bench_gateway_soak [events] [drops] [seed]
#include <map>

#include "gateway_bench_support.h"

using namespace kivora;
using namespace kivora::bench;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 20'000;
  const qint64 drops = argc > 2 ? QByteArray(argv[2]).toLongLong() : 200;
  const qint64 seed = argc > 3 ? QByteArray(argv[3]).toLongLong() : 20240601;
  DevService service;
  if (!service.started()) {
    std::fprintf(stderr, "the development service did not start\n");
    return 1;
  }
  Client client(service.gatewayUrl());
  client.gateway->connect(service.login("demo@kivora.test", "kivora-demo"));
  if (!spinUntil([&] { return client.readies == 1; }, 10000)) {
    std::fprintf(stderr, "the gateway did not get READY\n");
    return 1;
  }

  QElapsedTimer wall;
  wall.start();
  service.call("POST", "/_dev/gateway/emit",
               {{"count", count}, {"drops", drops}, {"seed", seed}, {"per_turn", 20}, {"interval_ms", 1}});
  Json status;
  const bool finished = spinUntil(
      [&] {
        if (static_cast<qint64>(client.numbers.size()) < count) return false;
        status = service.call("GET", "/_dev/gateway/emit");
        return field(status, "done") == true;
      },
      600'000);
  spinUntil([] { return false; }, 200);  // anything late or repeated would show now
  const qint64 elapsedMs = wall.elapsed();

  std::map<qint64, int> seen;
  qint64 outOfOrder = 0;
  for (size_t i = 0; i < client.numbers.size(); ++i) {
    ++seen[client.numbers[i]];
    if (i > 0 && client.numbers[i] <= client.numbers[i - 1]) ++outOfOrder;
  }
  qint64 duplicates = 0;
  qint64 missing = 0;
  for (qint64 n = 0; n < count; ++n) {
    const auto it = seen.find(n);
    if (it == seen.end()) {
      ++missing;
    } else {
      duplicates += it->second - 1;
    }
  }

  // Each wait against the window of its own back-off step: a reset that hit
  // a connection not yet online makes the next loss the following step.
  std::vector<qint64> waits;
  std::vector<qint64> lateness;
  qint64 early = 0;
  qint64 late = 0;
  qint64 veryLate = 0;
  qint64 laterSteps = 0;
  const auto& created = client.transport.created();
  for (size_t i = 0; i < client.losses.size() && i + 1 < created.size(); ++i) {
    const qint64 base = SocketGateway::backoffBaseMs(client.lossAttempts[i]);
    const qint64 top = base + base / 3 - 1;
    const qint64 w = created[i + 1] - client.losses[i];
    if (client.lossAttempts[i] == 0) waits.push_back(w);
    laterSteps += client.lossAttempts[i] > 0;
    early += w < base;
    late += w > top;
    veryLate += w > top + 50;
    lateness.push_back(std::max<qint64>(0, w - top));
  }
  std::printf("gateway soak over loopback (seed %lld)\n", static_cast<long long>(seed));
  std::printf("  emitted              %lld events, %lld connection resets (service: %s)\n",
              static_cast<long long>(count),
              static_cast<long long>(field(status, "drops").is_number() ? field(status, "drops").get<qint64>() : -1),
              finished ? "done" : "NOT DONE");
  std::printf("  delivered            %zu: missing %lld, repeated %lld, out of order %lld\n", client.numbers.size(),
              static_cast<long long>(missing), static_cast<long long>(duplicates), static_cast<long long>(outOfOrder));
  std::printf("  losses seen          %zu, connections opened %zu, READY %d (1 = every reconnection resumed)\n",
              client.losses.size(), created.size(), client.readies);
  std::printf("  back-off steps       %zu at 250..332 ms, %lld at a later step (reset before online)\n", waits.size(),
              static_cast<long long>(laterSteps));
  std::printf("  first-step wait (ms) min %lld, median %lld, p95 %lld, max %lld\n",
              static_cast<long long>(percentile(waits, 0.0)), static_cast<long long>(percentile(waits, 0.5)),
              static_cast<long long>(percentile(waits, 0.95)), static_cast<long long>(percentile(waits, 1.0)));
  std::printf("  outside its window   %lld early, %lld late (%lld more than 50 ms late, worst %lld ms)\n",
              static_cast<long long>(early), static_cast<long long>(late), static_cast<long long>(veryLate),
              static_cast<long long>(percentile(lateness, 1.0)));
  std::printf("  wall time            %.1f s\n", elapsedMs / 1000.0);
  const bool ok = finished && missing == 0 && duplicates == 0 && outOfOrder == 0 && early == 0;
  return ok ? 0 : 1;
}
