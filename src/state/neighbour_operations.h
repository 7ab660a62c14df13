#pragma once
// Operations that gateway events start but whose work belongs to areas of the
// state built on their own (the unread summary). The dispatcher hands it over
// here; the area that owns the work implements it, and tests record what
// arrived. Every operation receives the state so an implementation can act on
// it.
#include <QString>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

class KivoraState;

class NeighbourOperations {
 public:
  virtual ~NeighbourOperations() = default;

  // ---- read state -----------------------------------------------------------
  virtual QCoro::Task<void> refreshUnreadSummary(KivoraState&) { co_return; }
};

}  // namespace kivora
