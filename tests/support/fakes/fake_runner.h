#pragma once
// The runner's end of the desktop channel for the application's tests: it
// answers each method as the test set it (or holds the answer back) and
// records every method the application called. Methods beyond the program
// entry's own answer from a script: per method a list of answers taken in
// call order (the last one stays), each a value, an error or an answer held
// until the test lets it go, so a test sees what the application sends while
// a call is in flight.
#include <QHash>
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

  struct Scripted {
    enum class Kind { value, error, hold };
    Kind kind = Kind::value;
    EncodableValue value;
    QString code = QStringLiteral("runner_error");
    static Scripted answer(EncodableValue v) { return {Kind::value, std::move(v), {}}; }
    static Scripted failure(QString c) { return {Kind::error, {}, std::move(c)}; }
    static Scripted held() { return {Kind::hold, {}, {}}; }
  };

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
  // The same calls with their arguments.
  QList<MethodCall> received;
  QHash<QString, QList<Scripted>> script;

  // Calls whose answer is held, oldest first.
  int heldCount() const { return int(held_.size()); }
  // Lets the oldest held call go with a value or an error.
  void releaseOldest(const EncodableValue& value = {}) {
    if (held_.isEmpty()) return;
    MethodResult result = held_.takeFirst();
    result.success(value);
  }
  void failOldest(const QString& code = QStringLiteral("runner_error")) {
    if (held_.isEmpty()) return;
    MethodResult result = held_.takeFirst();
    result.error(code);
  }
  // The arguments of the calls of one method, in order.
  QList<EncodableValue> argumentsOf(const QString& method) const {
    QList<EncodableValue> out;
    for (const MethodCall& call : received)
      if (call.method == method) out.push_back(call.arguments);
    return out;
  }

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
    received.push_back(call);
    if (auto it = script.find(call.method); it != script.end() && !it->isEmpty()) {
      const Scripted next = it->size() > 1 ? it->takeFirst() : it->first();
      switch (next.kind) {
        case Scripted::Kind::value:
          result.success(next.value);
          break;
        case Scripted::Kind::error:
          result.error(next.code);
          break;
        case Scripted::Kind::hold:
          held_.push_back(std::move(result));
          break;
      }
      return;
    }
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
