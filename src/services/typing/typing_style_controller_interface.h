#pragma once
// The typing-style controller ("ControleDigitando"): resolves the typing
// styles of other users. The state holds at most one and drops it when the
// session changes.
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"

namespace kivora {

// How a controller reaches the service: method, request path with its
// query, body; the answer object. The state binds it to the session that
// made the controller, so a request of an older session fails.
using TypingStyleRequest = std::function<QCoro::Task<Json>(QString method, QString address, std::optional<Json> body)>;

class TypingStyleController {
 public:
  virtual ~TypingStyleController() = default;
  // Drops cached styles and notifies its listeners.
  virtual void invalidar() = 0;
  // Stops it for good.
  virtual void dispose() = 0;
};

}  // namespace kivora
