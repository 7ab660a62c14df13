#pragma once
// The start-with-the-system switch of the settings screen: what the runner
// says about it, changing it, and the system's own startup settings. One call
// runs at a time; a press made while one runs is dropped, not queued, so a
// row tapped twice never sends two changes.
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"

namespace kivora {

class DesktopStartup final : public QObject {
  Q_OBJECT
 public:
  explicit DesktopStartup(MethodChannel channel, QObject* parent = nullptr);

  bool supported() const { return supported_; }
  bool enabled() const { return enabled_; }
  bool requiresApproval() const { return requiresApproval_; }
  bool loaded() const { return loaded_; }
  bool busy() const { return busy_; }
  bool failed() const { return failed_; }
  bool disposed() const { return disposed_; }

  // Reads the status again ("startupStatus").
  QCoro::Task<void> refresh();
  // With a value, asks for that switch ("setStartup"); without one, reads the
  // status. Does nothing while a call runs or once disposed. A failure or an
  // answer of the wrong shape sets failed and keeps the other flags.
  QCoro::Task<void> _run(std::optional<bool> value);
  // Opens the system's startup settings ("openStartupSettings"); a failure
  // sets failed.
  QCoro::Task<void> openSettings();
  // From here on nothing changes and nobody is told.
  void dispose();

 signals:
  void notified();

 private:
  void notifyListeners();

  MethodChannel channel_;
  bool supported_ = false;
  bool enabled_ = false;
  bool requiresApproval_ = false;
  bool loaded_ = false;
  bool busy_ = false;
  bool failed_ = false;
  bool disposed_ = false;
};

}  // namespace kivora
