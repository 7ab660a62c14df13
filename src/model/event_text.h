#pragma once
#include <QString>

#include "model/json.h"

namespace kivora {

struct EventText {
  QString description;
  QString name;
  bool operator==(const EventText&) const = default;
};

// A guild event's name and description in the language (its region part is
// ignored). An empty translated name falls back to the base name, while an
// empty translated description is shown empty.
EventText eventText(const QString& language, const Json& event);

}  // namespace kivora
