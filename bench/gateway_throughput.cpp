// Pushes 100,000 small events through a loopback gateway and prints how fast
// the client takes them in and what each costs it in CPU time.
//   bench_gateway_throughput [events]
#include "gateway_bench_support.h"

using namespace kivora;
using namespace kivora::bench;

// Exits 0 only when the wait saw the full count and each number matched its position; a service
// that fails to start, a missing READY, a timeout or a wrong sequence gives 1.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100'000;
  DevService service;
  if (!service.started()) {
    std::fprintf(stderr, "the development service did not start\n");
    return 1;
  }
  Client client(service.gatewayUrl());
  client.gateway->connect(service.login("demo@kivora.test", "kivora-demo"));
  // Waiting for READY here keeps login and connection set-up out of both timings.
  if (!spinUntil([&] { return client.readies == 1; }, 10000)) {
    std::fprintf(stderr, "the gateway did not get READY\n");
    return 1;
  }

  QElapsedTimer wall;
  wall.start();
  const qint64 cpuBefore = cpuMicros();
  service.call("POST", "/_dev/gateway/emit", {{"count", count}, {"per_turn", 2000}, {"interval_ms", 0}});
  // A surplus event also ends the wait; the order check below judges what came.
  const bool all = spinUntil([&] { return static_cast<qint64>(client.numbers.size()) >= count; }, 120'000);
  // At least 1 ms, since the rate divides by it.
  const qint64 elapsedMs = std::max<qint64>(1, wall.elapsed());
  const qint64 cpu = cpuMicros() - cpuBefore;

  bool ordered = true;
  // Numbering starts at 0, so 0, 1, 3 and 0, 1, 1 both fail at index 2. A correct but short run
  // passes, which is why the verdict also needs `all`.
  for (size_t i = 0; i < client.numbers.size(); ++i) ordered = ordered && client.numbers[i] == static_cast<qint64>(i);
  std::printf("gateway throughput over loopback\n");
  std::printf("  events delivered     %zu of %lld (%s)\n", client.numbers.size(), static_cast<long long>(count),
              all && ordered ? "all, in order" : "INCOMPLETE OR OUT OF ORDER");
  std::printf("  wall time            %lld ms\n", static_cast<long long>(elapsedMs));
  std::printf("  events per second    %.0f\n", static_cast<double>(client.numbers.size()) * 1000.0 / elapsedMs);
  // For example, 250,000 us over 100,000 events prints 0.250 s and 2.50 us.
  std::printf("  client CPU time      %.3f s (%.2f us per event)\n", cpu / 1e6,
              client.numbers.empty() ? 0.0 : static_cast<double>(cpu) / static_cast<double>(client.numbers.size()));
  return all && ordered ? 0 : 1;
}
