#pragma once
// The pulse overview of one signed-in user of the application state, kept
// fresh while some view watches it: one request at a time, a refresh timer
// whose period is fixed when it starts (the pulse's ttl, else 45 s) and that
// loads only while the window may be seen, a reply for another user dropped,
// and a failure that never clears the pulse held.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"
#include "model/async/shared_task.h"
#include "model/home/home_pulse.h"

namespace kivora {

class KivoraState;

class HomePulseSession : public QObject {
  Q_OBJECT
 public:
  // The refresh period until a first pulse exists.
  static constexpr qint64 kFirstPeriodSeconds = 45;

  HomePulseSession(KivoraState& app, std::optional<QString> userId, QObject* parent = nullptr);

  const std::optional<QString>& userId() const { return userId_; }
  const std::optional<HomePulse>& pulse() const { return pulse_; }
  bool loading() const { return loading_; }
  int watchers() const { return watchers_; }
  bool refreshing() const { return timer_.active(); }
  // The period of the running refresh timer, in seconds; 0 when none runs.
  qint64 period() const { return timer_.active() ? period_ : 0; }
  bool stopped() const { return stopped_; }
  bool loadInFlight() const { return inflight_ != nullptr; }

  void watch();
  void unwatch();
  // Completes when the load ends; never fails.
  QCoro::Task<void> load();
  // Silences the loader for good: no watchers, no timer, no change signal.
  void stop();
  void dispose();
  // The held pulse is older than its ttl (or there is none).
  bool _stale() const;

 Q_SIGNALS:
  void notified();

 private:
  void _schedule();
  static QCoro::Task<void> _load(QPointer<HomePulseSession> self, QString language);

  KivoraState& app_;
  std::optional<QString> userId_;
  std::optional<HomePulse> pulse_;
  bool loading_ = true;
  std::shared_ptr<SharedTask<void>> inflight_;
  ScopedTimer timer_;
  qint64 period_ = 0;
  int watchers_ = 0;
  bool stopped_ = false;
};

}  // namespace kivora
