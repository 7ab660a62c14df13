// The full soak: the development service emits numbered events and resets
// the gateway connection at random moments (its emission knob with "drops"),
// and the client must deliver every event exactly once and in order, each
// reconnection waiting a back-off drawn inside its window. The gateway's
// timers run on a compressed clock: a wait with nothing on the wire jumps
// straight to the next timer, in order and at its drawn time, so ten
// thousand back-offs take seconds of wall time instead of fifty minutes.
// --real-clock runs them on the wall clock instead.
//   bench_gateway_soak [--events N] [--drops N] [--seed N] [--real-clock]
//   bench_gateway_soak [events] [drops] [seed]      (the older form)
// Prints events= drops= missing= repeated= out_of_order= resumed=
// identified= backoff_out_of_window= wall_s= and a few more figures.
#include <map>

#include "compressed_clock.h"
#include "gateway_bench_support.h"

using namespace kivora;
using namespace kivora::bench;

namespace {

// A connection this quiet has no answer in flight: the loopback service
// answers a ping within a millisecond or two.
constexpr qint64 kQuietBeforeJumpMs = 40;

struct Options {
  qint64 events = -1;
  qint64 drops = 200;
  qint64 seed = 20240601;
  bool realClock = false;
};

bool parse(int argc, char** argv, Options* o) {
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    const auto number = [&](qint64* out) {
      if (i + 1 >= argc) return false;
      bool ok = false;
      *out = QByteArray(argv[++i]).toLongLong(&ok);
      return ok && *out >= 0;
    };
    if (arg == "--events") {
      if (!number(&o->events)) return false;
    } else if (arg == "--drops") {
      if (!number(&o->drops)) return false;
    } else if (arg == "--seed") {
      if (!number(&o->seed)) return false;
    } else if (arg == "--real-clock") {
      o->realClock = true;
    } else if (!arg.startsWith('-') && positional < 3) {
      bool ok = false;
      const qint64 v = arg.toLongLong(&ok);
      if (!ok || v < 0) return false;
      (positional == 0 ? o->events : positional == 1 ? o->drops : o->seed) = v;
      ++positional;
    } else {
      return false;
    }
  }
  // Enough events that the drops fall between them with room to spare.
  if (o->events < 0) o->events = std::max<qint64>(20'000, o->drops * 20);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Options options;
  if (!parse(argc, argv, &options)) {
    std::fprintf(stderr, "usage: bench_gateway_soak [--events N] [--drops N] [--seed N] [--real-clock]\n");
    return 2;
  }
  const qint64 count = options.events;
  DevService service;
  if (!service.started()) {
    std::fprintf(stderr, "the development service did not start\n");
    return 1;
  }

  CompressedClock compressed;
  Clock& clock = options.realClock ? Clock::system() : static_cast<Clock&>(compressed);
  FakeNetworkInterfaces interfaces;
  WebSocketTransport realTransport;
  WatchedTransport transport(realTransport, clock);
  SocketGatewayDependencies deps;
  deps.clock = &clock;
  deps.transport = &transport;
  deps.networkInterfaces = &interfaces;
  SocketGateway gateway(service.gatewayUrl(), deps);
  std::vector<qint64> numbers;
  std::vector<qint64> losses;
  std::vector<int> lossAttempts;
  int readies = 0;
  QObject::connect(&gateway, &SocketGateway::events, &gateway, [&](const Json& e) {
    const Json& t = field(e, "t");
    if (t == "DEV_NUMBERED") {
      const Json& n = field(field(e, "d"), "n");
      numbers.push_back(n.is_number_integer() ? n.get<qint64>() : -1);
    } else if (t == "READY") {
      ++readies;
    }
  });
  QObject::connect(&gateway, &SocketGateway::online, &gateway, [&](bool live) {
    if (live) return;
    losses.push_back(clock.monotonicMs());
    lossAttempts.push_back(gateway.attempt());  // the back-off step this loss takes
  });

  // The event loop, with the compressed clock following the wall clock and
  // jumping over every wait that has nothing on the wire: at once while no
  // connection is open or opening (a back-off), after a quiet moment while
  // one is open (a heartbeat, whose pong must come back first).
  const auto spin = [&](auto pred, qint64 limitMs) {
    QElapsedTimer t;
    t.start();
    bool held = false;
    while (!(held = pred()) && t.elapsed() < limitMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
      if (options.realClock) continue;
      compressed.follow();
      if (transport.opening() > 0) continue;
      if (transport.open() == 0 || transport.quietMs() >= kQuietBeforeJumpMs) {
        if (compressed.skipToNextTimer()) compressed.follow();
      }
    }
    return held;  // pred() is asked once a turn: the finish check polls the service
  };

  const QString token = service.login("demo@kivora.test", "kivora-demo");
  gateway.connect(token);
  if (!spin([&] { return readies == 1; }, 10'000)) {
    std::fprintf(stderr, "the gateway did not get READY\n");
    return 1;
  }

  QElapsedTimer wall;
  wall.start();
  service.call("POST", "/_dev/gateway/emit",
               {{"count", count},
                {"drops", options.drops},
                {"seed", options.seed},
                {"per_turn", 20},
                {"interval_ms", 1},
                {"drop_jitter_ms", 10}});
  Json status;
  QElapsedTimer polled;
  polled.start();
  const bool finished = spin(
      [&] {
        if (static_cast<qint64>(numbers.size()) < count) return false;
        if (polled.elapsed() < 50) return false;
        polled.restart();
        status = service.call("GET", "/_dev/gateway/emit");
        return field(status, "done") == true;
      },
      1'200'000);
  spin([] { return false; }, 200);  // anything late or repeated would show now
  const qint64 elapsedMs = wall.elapsed();

  std::map<qint64, int> seen;
  qint64 outOfOrder = 0;
  for (size_t i = 0; i < numbers.size(); ++i) {
    ++seen[numbers[i]];
    if (i > 0 && numbers[i] <= numbers[i - 1]) ++outOfOrder;
  }
  qint64 repeated = 0;
  qint64 missing = 0;
  for (qint64 n = 0; n < count; ++n) {
    const auto it = seen.find(n);
    if (it == seen.end()) {
      ++missing;
    } else {
      repeated += it->second - 1;
    }
  }

  // Each wait against the window of its own back-off step: a reset that hit
  // a connection not yet online makes the next loss the following step.
  std::vector<qint64> waits;
  qint64 outOfWindow = 0;
  const std::vector<qint64>& created = transport.created();
  for (size_t i = 0; i < losses.size() && i + 1 < created.size(); ++i) {
    const qint64 base = SocketGateway::backoffBaseMs(lossAttempts[i]);
    const qint64 top = base + base / SocketGateway::kJitterDivisor - 1;
    const qint64 w = created[i + 1] - losses[i];
    waits.push_back(w);
    // On the compressed clock a wait is exactly its drawn back-off; on the
    // wall clock the event loop's latency comes on top.
    const qint64 slack = options.realClock ? 50 : 0;
    outOfWindow += w < base || w > top + slack;
  }
  const qint64 drops = field(status, "drops").is_number() ? field(status, "drops").get<qint64>() : -1;
  std::printf("clock=%s\n", options.realClock ? "real" : "compressed");
  std::printf("seed=%lld\n", static_cast<long long>(options.seed));
  std::printf("events=%zu\n", numbers.size());
  std::printf("events_emitted=%lld\n", static_cast<long long>(count));
  std::printf("drops=%lld\n", static_cast<long long>(drops));
  std::printf("losses=%zu\n", losses.size());
  std::printf("missing=%lld\n", static_cast<long long>(missing));
  std::printf("repeated=%lld\n", static_cast<long long>(repeated));
  std::printf("out_of_order=%lld\n", static_cast<long long>(outOfOrder));
  std::printf("connections=%zu\n", created.size());
  std::printf("resumed=%d\n", transport.resumedAnswers());
  std::printf("identified=%d\n", transport.identifies());
  std::printf("backoff_waits=%zu\n", waits.size());
  std::printf("backoff_wait_min_ms=%lld\n", static_cast<long long>(percentile(waits, 0.0)));
  std::printf("backoff_wait_p50_ms=%lld\n", static_cast<long long>(percentile(waits, 0.5)));
  std::printf("backoff_wait_max_ms=%lld\n", static_cast<long long>(percentile(waits, 1.0)));
  std::printf("backoff_out_of_window=%lld\n", static_cast<long long>(outOfWindow));
  std::printf("clock_skipped_s=%.1f\n", compressed.skippedMs() / 1000.0);
  std::printf("done=%d\n", finished ? 1 : 0);
  std::printf("wall_s=%.1f\n", elapsedMs / 1000.0);
  const bool ok =
      finished && missing == 0 && repeated == 0 && outOfOrder == 0 && outOfWindow == 0 && drops == options.drops;
  return ok ? 0 : 1;
}
