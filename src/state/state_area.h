#pragma once
// The base of every area of the application state. An area owns the fields
// of its part of the state (private, read through const getters) and the
// operations that change them; it reaches the root for the services and for
// the other areas, whose operations it calls directly.
#include <QObject>

#include "model/async/value_signal.h"

namespace kivora {

class KivoraState;

class StateArea : public QObject {
  Q_OBJECT
 public:
  explicit StateArea(KivoraState& root);
  ~StateArea() override;

  // Steps on every change of this area's data; the screens that read only
  // this area listen here instead of the root's notified().
  ValueSignal<int>& revision() const { return *revision_; }

  // Forgets everything this area holds of the signed-in account (fields,
  // caches, pending requests, running generations), so the next account that
  // signs in on this computer finds nothing of it. The root calls it in its
  // own order on logout, revocation and account switch.
  virtual void forgetAccount() = 0;
  // Ends the area for good: timers stop, owned services are released. The
  // root calls it in its own order from dispose().
  virtual void dispose() {}

 protected:
  KivoraState& root() const { return root_; }
  // Steps the revision and notifies the root's listeners.
  void publish();

 private:
  KivoraState& root_;
  ValueSignal<int>* revision_;
};

}  // namespace kivora
