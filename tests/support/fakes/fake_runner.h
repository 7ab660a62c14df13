#pragma once
// The runner's end of the desktop channel for the application's tests: it
// answers each method as the test set it (or holds the answer back) and
// records every method the application called.
#include <QList>
#include <QStringList>
#include <optional>

#include "app/application.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace kivora::test {

// The runner's end of the desktop channel, answering as told.
class FakeRunner {
 public:
  enum class Answer { yes, no, empty, silent, fails };

  explicit FakeRunner(BinaryMessenger& end) : channel_(&end, QString::fromLatin1(kDesktopChannelName)) {
    channel_.setMethodResultHandler([this](MethodCall call, MethodResult result) { answer(call, std::move(result)); });
  }
  ~FakeRunner() { channel_.setMethodResultHandler({}); }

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
        held_.push_back(std::move(result));
        break;
    }
  }
  void answer(const MethodCall& call, MethodResult result) {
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

}  // namespace kivora::test
