/*
 * Runs a ProgramEntry in-process against fakes and lets a test script what the desktop runner
 * replies. Answers wanted during startup have to be set on the runner before start(), which hands
 * the fakes to the entry and launches it. settle() or runToEnd() then pumps Qt events and the fake
 * clock so that queued calls get through, and call() sends a method the other way, from runner to
 * application. The MessengerLink joins the two ends.
 */
#pragma once
// The program entry over a state on FakeClock, the in-process engine with a
// scripted runner at its other end, a fake window and fake hot keys.
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

#include "app/application.h"
#include "app/program_entry.h"
#include "engine/messenger_link.h"
#include "engine/method_channel.h"
#include "platform/fake/fake_hot_key_registrar.h"
#include "platform/fake/fake_window_manager.h"
#include "ui/root_state_harness.h"

namespace kivora::test {

// The runner's end of the desktop channel, answering as told.
class ScriptedRunner {
 public:
  enum class Answer { yes, no, empty, silent, fails };

  explicit ScriptedRunner(BinaryMessenger& end) : channel_(&end, QString::fromLatin1(kDesktopChannelName)) {
    channel_.setMethodResultHandler([this](MethodCall call, MethodResult result) { answer(call, std::move(result)); });
  }
  // The handler captures `this`, so it is taken off before the members go.
  ~ScriptedRunner() { channel_.setMethodResultHandler({}); }

  const MethodChannel& channel() const { return channel_; }

  Answer tray = Answer::no;
  Answer startupLaunch = Answer::no;
  std::optional<QString> initialLink;
  bool identityFails = false;
  // Every method the application called, in order.
  QStringList calls;

 private:
  void reply(Answer a, MethodResult& result) {
    switch (a) {
      case Answer::yes:
        result.success(EncodableValue(true));
        break;
      case Answer::no:
        result.success(EncodableValue(false));
        break;
      case Answer::empty:
        result.success();
        break;
      case Answer::fails:
        result.error(QStringLiteral("tray_unavailable"));
        break;
      case Answer::silent:
        // Keeping the result leaves the caller without an answer, so its own time limit has to end
        // the wait.
        held_.push_back(std::move(result));
        break;
    }
  }
  void answer(const MethodCall& call, MethodResult result) {
    // Recorded before the answer, so failing and silent calls count too.
    calls.push_back(call.method);
    if (call.method == QLatin1String("trayStatus")) {
      reply(tray, result);
    } else if (call.method == QLatin1String("startupLaunch")) {
      reply(startupLaunch, result);
    } else if (call.method == QLatin1String("initialLink")) {
      result.success(initialLink ? EncodableValue(*initialLink) : EncodableValue());
    } else if (call.method == QLatin1String("identity") && identityFails) {
      result.error(QStringLiteral("identity_unavailable"));
    } else {
      result.success();
    }
  }

  MethodChannel channel_;
  QList<MethodResult> held_;
};

struct EntryHarness {
  EntryHarness() : runner(link.runner()) {}
  // The entry was given pointers to the state, window, hot keys and clock, so it goes before them.
  ~EntryHarness() { entry.reset(); }

  void start(QStringList arguments) {
    EntryServices services;
    services.state = root.state.get();
    services.window = &window;
    services.hotKeys = &hotKeys;
    services.clock = &root.clock;
    services.showRoot = [this] { ++rootShown; };
    entry = std::make_unique<ProgramEntry>(std::move(services),
                                           MethodChannel(&link.application(), QString::fromLatin1(kDesktopChannelName)));
    // Shared so that the coroutine can still write it after the harness is gone, and replaced on
    // each start.
    running = std::make_shared<bool>(true);
    auto flag = running;
    // Captures nothing and takes the task and the flag as parameters, which live in the
    // coroutine's frame; captures would vanish with this lambda at the end of start().
    auto done = [](QCoro::Task<void> task, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
      try {
        co_await std::move(task);
      } catch (...) {
      }
      *flag = false;
    };
    done(entry->run(std::move(arguments)), flag);
  }
  // Lets queued calls, answers and due zero-delay timers run.
  void settle(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      QCoreApplication::processEvents();
      root.clock.flush();
    }
  }
  // False before start(); true after an exception as well, since the wrapper swallows it and then
  // clears the flag.
  bool finished() const { return running && !*running; }
  // Runs the entry until it has ended (every start link handled).
  bool runToEnd() {
    return waitUntil(
        [&] {
          root.clock.flush();
          return finished();
        },
        5000);
  }
  QCoro::Task<EncodableValue> call(QString method, EncodableValue argument = {}) {
    return runner.channel().invokeMethod(std::move(method), std::move(argument));
  }
  // Awaits a call of the runner into the application.
  EncodableValue callNow(const QString& method, EncodableValue argument = {}) {
    return await(call(method, std::move(argument)));
  }

  RootState root;
  // Has to stay above `runner`, whose constructor takes one end of this link.
  MessengerLink link;
  ScriptedRunner runner;
  FakeWindowManager window;
  FakeHotKeyRegistrar hotKeys;
  std::unique_ptr<ProgramEntry> entry;
  std::shared_ptr<bool> running;
  int rootShown = 0;
};

}  // namespace kivora::test
