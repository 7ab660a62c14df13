/*
 * Asks the runner over the method channel and turns its answer into the flags that listeners read
 * after notified. refresh and a change of the switch share _run, which holds busy_ from before the
 * call until the answer is parsed. openSettings goes its own way, without busy_.
 */
#include "services/desktop/desktop_startup.h"

#include <QPointer>
#include <stdexcept>

namespace kivora {

namespace {

struct StatusFormatError : std::runtime_error {
  StatusFormatError() : std::runtime_error("Invalid login-item status") {}
};

}  // namespace

DesktopStartup::DesktopStartup(MethodChannel channel, QObject* parent)
    : QObject(parent), channel_(std::move(channel)) {}

void DesktopStartup::notifyListeners() {
  if (!disposed_) emit notified();
}

QCoro::Task<void> DesktopStartup::refresh() {
  QCoro::Task<void> run = _run(std::nullopt);
  co_await std::move(run);
}

QCoro::Task<void> DesktopStartup::_run(std::optional<bool> value) {
  if (disposed_ || busy_) co_return;
  busy_ = true;
  failed_ = false;
  notifyListeners();
  // The object may be deleted while the call is awaited, so the guard and a copy of the channel
  // live in the coroutine's own frame.
  QPointer<DesktopStartup> self(this);
  const MethodChannel channel = channel_;
  bool failed = false;
  EncodableValue answer;
  try {
    if (value) {
      QCoro::Task<EncodableValue> call =
          channel.invokeMethod(QStringLiteral("setStartup"), EncodableMap{{"enabled", *value}});
      answer = co_await std::move(call);
    } else {
      QCoro::Task<EncodableValue> call = channel.invokeMethod(QStringLiteral("startupStatus"));
      answer = co_await std::move(call);
    }
  } catch (...) {
    failed = true;
  }
  // self comes first because reading disposed_ needs a living object; for the same reason the
  // catch above sets only a local.
  if (!self || disposed_) co_return;
  try {
    if (failed) throw std::runtime_error("startup call failed");
    const EncodableValue& supported = answer.field(u"supported");
    if (!answer.isMap() || !supported.isBool()) throw StatusFormatError();
    supported_ = supported.toBool() == std::optional<bool>(true);
    // Without support both flags are false, whatever the answer holds; a field that does not read
    // as true counts as false too.
    enabled_ = supported_ && answer.field(u"enabled").toBool() == std::optional<bool>(true);
    requiresApproval_ = supported_ && answer.field(u"requiresApproval").toBool() == std::optional<bool>(true);
    loaded_ = true;
  } catch (...) {
    failed_ = true;
  }
  busy_ = false;
  notifyListeners();
}

QCoro::Task<void> DesktopStartup::openSettings() {
  if (disposed_) co_return;
  QPointer<DesktopStartup> self(this);
  const MethodChannel channel = channel_;
  bool failed = false;
  try {
    QCoro::Task<EncodableValue> call = channel.invokeMethod(QStringLiteral("openStartupSettings"));
    co_await std::move(call);
  } catch (...) {
    failed = true;
  }
  // Success changes no flag; a failure stays set until the next _run clears it.
  if (!self || disposed_ || !failed) co_return;
  failed_ = true;
  notifyListeners();
}

void DesktopStartup::dispose() {
  disposed_ = true;
  disconnect(this, &DesktopStartup::notified, nullptr, nullptr);
}

}  // namespace kivora
