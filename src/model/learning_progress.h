#pragma once
// How far the user went along the guided learning paths, in the form the
// settings keep under "learning". Reading is lenient: whatever the settings
// hold reads as a valid progress, never as an error.
#include <QList>
#include <QString>
#include <QStringList>

#include "model/json.h"

namespace kivora {

// One step of a learning path: where it is carried out, and the text keys
// "learnStep_" + id (title) and "learnStep_" + id + "Hint".
struct LearningStep {
  QString id;
  // The page name the step is carried out on.
  QString page;
  // The settings section the step is about, empty for a whole page.
  QString section;

  // What the controls leading to the step carry: "settings:" + section, or
  // the page.
  QString target() const;
  bool operator==(const LearningStep&) const = default;
};

// Operations never change a value: each returns a new one (equal to the
// old one when nothing changes).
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

  // The four profiles, in the order they are offered.
  static const QStringList& profiles();

  // The five basic steps, then the chosen profile's two.
  QList<LearningStep> steps() const;
  // The step at the cursor, clamped to the path.
  LearningStep current() const;
  // "basic:" + id, or the profile + ":guide" for the guide step.
  QString keyFor(const LearningStep& step) const;
  bool isDone(const LearningStep& step) const;
  int completed() const;
  bool certified() const;

  // Marks the current step done when the user is seen on its page (and
  // section); the guide counts only while its article is shown.
  LearningProgress observe(bool guideOpen, const QString& page, const QString& section) const;
  LearningProgress next() const;
  LearningProgress skip() const;
  LearningProgress back() const;
  // Throws std::invalid_argument for anything but one of profiles().
  LearningProgress choose(const QString& chosen) const;
  LearningProgress start() const;
  LearningProgress pause() const;
  LearningProgress dismiss() const;
  LearningProgress withSimple(bool on) const;
  LearningProgress withInvited() const;
  // Runs the path from step index (invited too).
  LearningProgress runningAt(int index) const;
};

}  // namespace kivora
