#pragma once
#include <QString>

#include "model/json.h"

namespace kivora {

// One answer of a poll, copied out of its map.
struct PollOption {
  PollOption() = default;
  explicit PollOption(const Json& map);

  qint64 index = 0;
  qint64 votes = 0;
  QString text;
  QString emoji;
};

}  // namespace kivora
