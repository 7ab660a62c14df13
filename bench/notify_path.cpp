// What a notification of the state costs once the tray follows it: 100,000
// notifyListeners while nothing the tray or the badge shows moves, on a
// state without a desktop channel (no tray sync) and on one whose tray goes
// to a runner over the desktop channel; then 10,000 badge updates on an
// unchanged unread summary.
//   bench_notify_path [--smoke]
// Prints:
//   notify_ns_plain=…  notify_ns_tray=…  notify_ratio=…   one notification without and with the tray sync
//   tray_sends=…                                          tray states the runner received from the state
//                                                         from the end of start-up on (the first one included)
//   tray_allocations_per_notify=…                         heap allocations the tray sync adds to one notification
//   badge_sends=…                                         badges the runner received during the 10,000 updates
// --smoke (the ctest run) uses a few iterations and asserts no figure.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/encodable_json.h"
#include "engine/messenger_link.h"
#include "platform/fake/fake_toast_service.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"

#include "counted_malloc.h"

using namespace kivora;

namespace {

const QString kChannel = QStringLiteral("com.kivora.app/desktop");

// The account's settings as the development service seeds them.
Json accountSettings() {
  return Json{{"locale", "en"},
              {"theme", "dark"},
              {"presence_status", "online"},
              {"status", "online"},
              {"activity_enabled", true},
              {"notify_golive", true},
              {"quiet_hours", Json::object()},
              {"dm_policy", "everyone"},
              {"friend_requests", "everyone"},
              {"message_display", "cozy"},
              {"text_size", 16},
              {"close_to_tray", true},
              {"microphone_sounds", true}};
}

QCoro::Task<EncodableValue> answered() { co_return EncodableValue(true); }

// A signed-in state after start-up whose desktop alerts talk to a runner
// that counts what reaches it; `withTray` also hands the state the desktop
// channel, which is what makes its notifications sync the tray.
struct Scene {
  explicit Scene(bool withTray)
      : fixture({.signedIn = false, .recordSignalSteps = false, .services = [this, withTray](KivoraServices& services) {
                   const MethodChannel app(&link.application(), kChannel);
                   if (withTray) services.desktopChannel = app;
                   DesktopAlertsParts parts;
                   parts.toasts = std::make_unique<FakeToastService>();
                   services.alerts = std::make_unique<DesktopChannelAlerts>(app, std::move(parts));
                 }}) {
    runner.setMethodCallHandler([this](MethodCall call) {
      if (call.method == QLatin1String("configureTray")) ++trays;
      if (call.method == QLatin1String("setBadge")) ++badges;
      return answered();
    });
    fixture.initialize();
    fixture.signIn();
    KivoraState& s = *fixture.state;
    s.desktop().setSettings(accountSettings());
    s.messages().setUnreadSummary(Json{
        {"badge_count", 3},
        {"by_channel",
         Json::array({{{"id", "c1"}, {"unread", 2}}, {{"id", "c2"}, {"unread", 1}}, {{"id", "c3"}, {"unread", 0}}})}});
    s.notifyListeners();
    settle();
  }

  // Lets every send under way reach the runner.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      fixture.clock.flush();
      QCoreApplication::processEvents();
    }
  }

  KivoraState& state() { return *fixture.state; }

  MessengerLink link;
  MethodChannel runner{&link.runner(), kChannel};
  test::StateFixture fixture;
  int trays = 0;
  int badges = 0;
};

struct Run {
  double ns = 0;
  long long allocations = 0;
};

// One round of `count` notifications: nanoseconds per notification and the
// allocations of the round.
Run round(Scene& scene, int count) {
  KivoraState& s = scene.state();
  const long long before = bench::allocationCount();
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < count; ++i) s.notifyListeners();
  return Run{double(timer.nsecsElapsed()) / count, bench::allocationCount() - before};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
  const int kNotifications = smoke ? 1'000 : 100'000;
  const int kBadges = smoke ? 100 : 10'000;

  Scene plain(false);
  Scene tray(true);

  // The rounds alternate between the two states, so a busy machine slows
  // both alike; the best round of each counts.
  Run without{1e18, 0};
  Run with{1e18, 0};
  for (int r = 0; r < 7; ++r) {
    const Run p = round(plain, kNotifications);
    const Run t = round(tray, kNotifications);
    without = Run{std::min(without.ns, p.ns), p.allocations};
    with = Run{std::min(with.ns, t.ns), t.allocations};
  }
  tray.settle();

  tray.state().desktop().updateBadge();
  tray.settle();
  const int badgesBefore = tray.badges;
  for (int i = 0; i < kBadges; ++i) tray.state().desktop().updateBadge();
  tray.settle();

  std::printf("notify_ns_plain=%.1f\n", without.ns);
  std::printf("notify_ns_tray=%.1f\n", with.ns);
  std::printf("notify_ratio=%.2f\n", with.ns / without.ns);
  // The first tray state the runner received is the menu the alerts'
  // own start-up configures; every later one is the state's.
  std::printf("tray_sends=%d\n", tray.trays - 1);
  std::printf("tray_allocations_per_notify=%.3f\n", double(with.allocations - without.allocations) / kNotifications);
  std::printf("badge_sends=%d\n", tray.badges - badgesBefore);
  return 0;
}
