#pragma once
// How far the user went along the guided learning paths, in the form the
// settings keep under "learning". Reading is lenient: whatever the settings
// hold reads as a valid progress, never as an error.
#include <QString>
#include <QStringList>

#include "model/json.h"

namespace kivora {

struct LearningProgress {
  // The most steps "done" and "skipped" each keep.
  static constexpr int kStepsKept = 20;
  static constexpr int kLastCursor = 6;

  // "iniciante", "amigos", "comunidade" or "criador"; empty before a path
  // was chosen.
  QString profile;
  bool invited = false;
  bool simple = false;
  // Only with a profile.
  bool active = false;
  // 0 to kLastCursor.
  int cursor = 0;
  // Step ids, sorted, without repeats.
  QStringList done;
  QStringList skipped;

  bool operator==(const LearningProgress&) const = default;

  static LearningProgress fromJson(const Json& value);
  Json toJson() const;
};

}  // namespace kivora
