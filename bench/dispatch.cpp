// Dispatch cost: 100,000 mixed gateway events (messages into 50 channels,
// presences of 5,000 members, typing in the open channel) handed to a
// signed-in state, with a frame every 500 events as the event loop would
// run it. Prints events per second, allocations per event and the number of
// full notifications.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <QCoreApplication>

#include "data/http_api.h"
#include "data/socket_gateway.h"
#include "platform/token_vault.h"
#include "state/kivora_state.h"

namespace {
std::atomic<long long> allocations{0};
}

void* operator new(std::size_t n) {
  ++allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace kivora;

namespace {

class NoVault final : public TokenVault {
 public:
  QCoro::Task<std::optional<QString>> read() override { co_return std::nullopt; }
  QCoro::Task<void> write(std::optional<QString>) override { co_return; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  FakeClock clock;
  KivoraServices services;
  services.clock = &clock;
  services.systemLocaleTag = [] { return QStringLiteral("en-US"); };
  SocketGateway::Dependencies deps;
  deps.clock = &clock;
  KivoraState state(std::make_unique<HttpApi>(QStringLiteral("http://127.0.0.1:9/api/v1"), clock),
                    std::make_unique<SocketGateway>(QStringLiteral("ws://127.0.0.1:9/gateway"), deps),
                    std::make_unique<NoVault>(), std::make_unique<StandbyVoice>(), std::move(services));
  int notifications = 0;
  QObject::connect(&state, &KivoraState::notified, [&] { ++notifications; });
  state.user = User(Json{{"id", "1"}, {"age_group", "adult"}});
  Json channels = Json::array();
  for (int c = 0; c < 50; ++c)
    channels.push_back({{"id", "c" + std::to_string(c)}, {"guild_id", "g"}, {"type", "text"}});
  state.guilds = {Guild(Json{{"id", "g"}, {"channels", channels}})};
  state.guild = state.guilds[0];
  state.channel = state.guild->channels()[0];

  constexpr int kEvents = 100'000;
  std::vector<Json> events;
  events.reserve(kEvents);
  for (int i = 0; i < kEvents; ++i) {
    switch (i % 5) {
      case 0:
      case 1: {
        const int c = (i / 5) % 50;
        events.push_back({{"t", "MESSAGE_CREATE"},
                          {"d",
                           {{"id", std::to_string(1000000 + i)},
                            {"channel_id", "c" + std::to_string(c)},
                            {"author", {{"id", std::to_string(2 + i % 5000)}}},
                            {"content", "message " + std::to_string(i)},
                            {"created_at", "2024-05-01T10:00:00Z"}}}});
        break;
      }
      case 2:
      case 3:
        events.push_back({{"t", "PRESENCE_UPDATE"},
                          {"d", {{"user_id", std::to_string(2 + i % 5000)}, {"status", i % 2 ? "idle" : "online"}}}});
        break;
      default:
        events.push_back({{"t", "TYPING_START"}, {"d", {{"channel_id", "c0"}, {"user_id", std::to_string(2 + i % 40)}}}});
    }
  }

  const long long before = allocations.load();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kEvents; ++i) {
    state._gateway(events[i]);
    if (i % 500 == 499) clock.flush();
  }
  clock.flush();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long long allocated = allocations.load() - before;
  std::printf("events: %d in %.3f s = %.0f events/s\n", kEvents, seconds, kEvents / seconds);
  std::printf("allocations: %.1f per event (messages kept: %d channels)\n", double(allocated) / kEvents,
              int(state.messageCache.size()));
  std::printf("full notifications: %d over %d frames\n", notifications, kEvents / 500);
  std::printf("signal steps: presence %d, typing %d, unread %d\n", state.presenceSignal->value(),
              state.typingSignal->value(), state.unreadSignal->value());
  state.dispose();
  return 0;
}
