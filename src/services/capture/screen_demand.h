#pragma once
// What one call peer asked to receive of the local screens. A peer that never
// sent a demand gets every screen.
#include <QSet>
#include <QString>
#include <optional>

#include "model/json.h"

namespace kivora {

class ScreenDemand {
 public:
  // {"screen_watch_protocol": 1, "screen_watch": at most 32 ids of 1..128
  // characters, "screen_save_data"}; true when the demand changed (the first
  // valid one always does). An invalid message changes nothing.
  bool accept(const Json& message);
  bool sends(const std::optional<QString>& sourceId) const;

  bool received() const { return received_; }
  bool saveData() const { return saveData_; }
  const QSet<QString>& screenWatch() const { return watch_; }

 private:
  bool received_ = false;
  bool saveData_ = false;
  QSet<QString> watch_;
};

}  // namespace kivora
