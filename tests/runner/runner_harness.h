/*
 * Builds an EngineWindow on fake services and takes the application's place at the other end of
 * the desktop channel. The constructor does all the setup: it fills in the services, creates the
 * window, and keeps the pointers that the start callback receives. If that callback delivered a
 * messenger, a channel is opened on it that records each incoming call and answers with success.
 * Tests then send calls to the runner with call(), let traffic in the other direction arrive with
 * settle(), and read the recorded state from the public members.
 */
#pragma once
// The runner's main window with fake desktop services, and the test in the
// application's seat on the desktop channel.
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

#include "engine/method_channel.h"
#include "platform/fake/fake_hot_key_registrar.h"
#include "platform/fake/fake_shutdown_watchdog.h"
#include "platform/fake/fake_tray_icon.h"
#include "platform/fake/fake_window_activation.h"
#include "platform/window_manager.h"
#include "runner/engine_window.h"
#include "support/await.h"

namespace kivora::test {

// The answer to one channel call as a comparable value. The fields that do not belong to the kind
// stay at their defaults, which is what lets the plain member-by-member comparison work; an
// expected error must therefore match in code, message and details.
struct Outcome {
  enum class Kind { Value, Error, NotImplemented };
  Kind kind = Kind::Value;
  EncodableValue value;
  QString code;
  QString message;
  EncodableValue details;

  static Outcome of(EncodableValue v) { return {Kind::Value, std::move(v), {}, {}, {}}; }
  static Outcome error(QString code, QString message, EncodableValue details = {}) {
    return {Kind::Error, {}, std::move(code), std::move(message), std::move(details)};
  }
  static Outcome notImplemented() { return {Kind::NotImplemented, {}, {}, {}, {}}; }
  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  switch (o.kind) {
    case Outcome::Kind::Value:
      return os << "value";
    case Outcome::Kind::Error:
      return os << "error " << o.code.toStdString() << " / " << o.message.toStdString();
    case Outcome::Kind::NotImplemented:
      return os << "not implemented";
  }
  return os;
}

struct ApplicationCall {
  QString method;
  EncodableValue argument;
  bool operator==(const ApplicationCall&) const = default;
};

class RunnerHarness {
 public:
  explicit RunnerHarness(
      bool trayAvailable = true, QStringList arguments = {}, std::function<bool()> marker = [] { return false; })
      : tray(trayAvailable) {
    EngineServices services;
    services.tray = &tray;
    services.watchdog = &watchdog;
    services.activation = &activation;
    services.clock = &clock;
    services.closeForUpdateMarkerExists = std::move(marker);
    // The autostart entry goes to a folder of the test's own, never to the
    // user's session.
    services.autostartPlace = [this] {
      return AutostartPlace{config.path(), QStringLiteral("kivora"), QStringLiteral("/opt/Kivora Apps/kivora")};
    };
    services.qaProfile = [this] { return qaProfile; };
    services.hotKeys = [this]() -> std::unique_ptr<HotKeyRegistrar> {
      // The shared counter gives this event and the start of the application comparable positions;
      // 0 is left to mean that it did not happen.
      hotKeysMadeAt = ++sequence;
      return std::make_unique<FakeHotKeyRegistrar>();
    };
    // Stands in for starting the application: it keeps what the runner hands over and returns an
    // empty widget as the view.
    services.startApplication = [this](ApplicationEmbedding embedding) -> QWidget* {
      startedAt = ++sequence;
      hotKeys = embedding.hotKeys;
      messenger = embedding.messenger;
      windowManager = embedding.windowManager;
      startArguments = embedding.arguments;
      return new QWidget;
    };
    window = std::make_unique<EngineWindow>(EngineProject{std::move(arguments)}, std::move(services));
    created = window->create(QStringLiteral("Kivora"), QPoint(0, 0), QSize(1440, 900));
    // The messenger is still null if the start callback did not run. The channel then stays empty,
    // and call() must not be used because it dereferences it.
    if (messenger) {
      channel.emplace(messenger, QString::fromLatin1(kDesktopChannelName));
      channel->setMethodResultHandler([this](MethodCall call, MethodResult result) {
        received.push_back({call.method, call.arguments});
        result.success();
      });
    }
  }

  // Calls the runner as the application does and returns its answer.
  Outcome call(const QString& method, const EncodableValue& arguments = {}) {
    // The coroutine takes its inputs by value and captures nothing, so its own frame holds them
    // while it is suspended at co_await.
    auto run = [](MethodChannel ch, QString m, EncodableValue a) -> QCoro::Task<Outcome> {
      try {
        co_return Outcome::of(co_await ch.invokeMethod(m, a));
      } catch (const PlatformException& e) {
        // An error without a message becomes an empty text, so a test expects it as an error with
        // an empty message.
        co_return Outcome::error(e.code(), e.message().value_or(QString()), e.details());
      } catch (const MissingPluginException&) {
        co_return Outcome::notImplemented();
      }
    };
    return await(run(*channel, method, arguments), 5000);
  }

  // Lets the runner's calls to the application arrive.
  void settle() {
    QEventLoop loop;
    // Handling one event can post another, so a single pass may not be enough. Four passes follow
    // such a chain a few steps without waiting for timers.
    for (int i = 0; i < 4; ++i) loop.processEvents();
  }

  QTemporaryDir config;
  // Read through a callback whenever the runner asks. The window is created inside the
  // constructor, so a test that sets this afterwards affects only later questions.
  bool qaProfile = false;
  FakeTrayIcon tray;
  FakeShutdownWatchdog watchdog;
  FakeWindowActivation activation;
  FakeClock clock;
  BinaryMessenger* messenger = nullptr;
  WindowManager* windowManager = nullptr;
  QStringList startArguments;
  // The registrar the application was given, and when the runner made it.
  HotKeyRegistrar* hotKeys = nullptr;
  int sequence = 0;
  int hotKeysMadeAt = 0;
  int startedAt = 0;
  // Declared after the fakes and before the channel on purpose of lifetime: members are destroyed
  // in reverse, so the channel goes first, then the window, and only then the services it points
  // to.
  std::unique_ptr<EngineWindow> window;
  bool created = false;
  std::optional<MethodChannel> channel;
  std::vector<ApplicationCall> received;
};

}  // namespace kivora::test
