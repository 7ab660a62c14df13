/*
 * Moves a user along a short path of steps picked by profile, and reads and writes that state as
 * JSON. The step list is not stored: steps() rebuilds it from the profile, so cursor has meaning
 * only together with profile. Transitions copy the value, edit the copy and return it, so callers
 * must keep the result. The usual order is choose, start, then observe to mark the current step
 * done and next to move on. The done and skipped lists hold keys made by keyFor, not bare step
 * ids.
 */
#include "model/learning_progress.h"

#include <algorithm>
#include <stdexcept>

namespace kivora {

namespace {

// The text members among the first kStepsKept of them, sorted, once each.
QStringList stepKeys(const Json& value) {
  QStringList out;
  if (!value.is_array()) return out;
  int counted = 0;
  for (const Json& item : value) {
    if (!item.is_string()) continue;
    // Counts text members before repeats are dropped, so repeats use up the allowance: twenty
    // copies of one key followed by a different key give a list of one.
    if (counted++ == LearningProgress::kStepsKept) break;
    const QString id = QString::fromStdString(item.get<std::string>());
    if (!out.contains(id)) out.push_back(id);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Json list(const QStringList& ids) {
  Json out = Json::array();
  for (const QString& id : ids) out.push_back(id.toStdString());
  return out;
}

}  // namespace

QString LearningStep::target() const {
  return section.isEmpty() ? page : QStringLiteral("settings:") + section;
}

const QStringList& LearningProgress::profiles() {
  static const QStringList names = {QStringLiteral("iniciante"), QStringLiteral("amigos"), QStringLiteral("comunidade"),
                                    QStringLiteral("criador")};
  return names;
}

QList<LearningStep> LearningProgress::steps() const {
  const QString settings = QStringLiteral("settings");
  QList<LearningStep> out = {
      {QStringLiteral("friends"), QStringLiteral("friends"), {}},
      {QStringLiteral("appearance"), settings, QStringLiteral("appearance")},
      {QStringLiteral("privacy"), settings, QStringLiteral("privacy")},
      {QStringLiteral("notifications"), settings, QStringLiteral("notifications")},
      {QStringLiteral("help"), QStringLiteral("help"), {}},
  };
  const LearningStep guide{QStringLiteral("guide"), QStringLiteral("learn"), {}};
  // An empty profile matches no branch and leaves the five basic steps, so the path has 5 or 7
  // steps and is never empty; current() relies on that.
  if (profile == QLatin1String("iniciante"))
    out << LearningStep{QStringLiteral("home"), QStringLiteral("home"), {}} << guide;
  else if (profile == QLatin1String("amigos"))
    out << LearningStep{QStringLiteral("inbox"), QStringLiteral("inbox"), {}} << guide;
  else if (profile == QLatin1String("comunidade"))
    out << LearningStep{QStringLiteral("explore"), QStringLiteral("explore"), {}} << guide;
  else if (profile == QLatin1String("criador"))
    out << LearningStep{QStringLiteral("studio"), QStringLiteral("liveStudio"), {}} << guide;
  return out;
}

LearningStep LearningProgress::current() const {
  const QList<LearningStep> all = steps();
  // With no profile, a cursor of 6 reads as index 4, the help step.
  return all.at(std::clamp(cursor, 0, static_cast<int>(all.size()) - 1));
}

QString LearningProgress::keyFor(const LearningStep& step) const {
  // Only the guide is keyed by profile. After a switch from "amigos" to "criador" the basic steps
  // stay done, but "amigos:guide" does not count as "criador:guide".
  const QString prefix = step.id == QLatin1String("guide") ? profile : QStringLiteral("basic");
  return prefix + QLatin1Char(':') + step.id;
}

bool LearningProgress::isDone(const LearningStep& step) const { return done.contains(keyFor(step)); }

// Counts only steps of the present path, so a guide finished under another profile stays in done
// without adding here.
int LearningProgress::completed() const {
  const QList<LearningStep> all = steps();
  return static_cast<int>(std::count_if(all.begin(), all.end(), [this](const LearningStep& s) { return isDone(s); }));
}

// The profile test is needed because the path without a profile could be complete with just the
// five basic steps. Skipped steps do not count, so skipping to the end does not certify.
bool LearningProgress::certified() const { return !profile.isEmpty() && completed() == steps().size(); }

namespace {

// Keeps the list sorted and free of repeats, so two values with the same steps compare equal
// whatever order the steps were done in.
QStringList withStepKey(QStringList keys, const QString& key) {
  if (!keys.contains(key)) {
    keys.push_back(key);
    std::sort(keys.begin(), keys.end());
  }
  return keys;
}

}  // namespace

LearningProgress LearningProgress::observe(bool guideOpen, const QString& page, const QString& section) const {
  if (!active) return *this;
  const LearningStep c = current();
  // For a whole-page step the section must be empty too, since the step's own section is.
  if (page != c.page || section != c.section) return *this;
  if (c.id == QLatin1String("guide") && !guideOpen) return *this;
  LearningProgress out = *this;
  const QString key = keyFor(c);
  out.done = withStepKey(done, key);
  // A step skipped earlier and now carried out leaves skipped, so the key ends up in done alone.
  out.skipped.removeAll(key);
  return out;
}

LearningProgress LearningProgress::next() const {
  if (!isDone(current())) return *this;
  const int n = static_cast<int>(steps().size());
  LearningProgress out = *this;
  out.cursor = std::clamp(cursor + 1, 0, n - 1);
  // On the last step the cursor stays and the path stops: with 7 steps, cursor 5 gives 6 and
  // active, while cursor 6 gives 6 and inactive. The flag is set afresh, so moving on also resumes
  // a paused path.
  out.active = cursor < n - 1;
  return out;
}

LearningProgress LearningProgress::skip() const {
  const int n = static_cast<int>(steps().size());
  LearningProgress out = *this;
  // Unlike next(), this does not ask for the step to be done; it records the key and then moves by
  // the same rule.
  out.skipped = withStepKey(skipped, keyFor(current()));
  out.cursor = std::clamp(cursor + 1, 0, n - 1);
  out.active = cursor < n - 1;
  return out;
}

LearningProgress LearningProgress::back() const {
  const int n = static_cast<int>(steps().size());
  LearningProgress out = *this;
  out.cursor = std::clamp(cursor - 1, 0, n - 1);
  return out;
}

LearningProgress LearningProgress::choose(const QString& chosen) const {
  if (!profiles().contains(chosen))
    throw std::invalid_argument("LearningProgress::choose: unknown profile \"" + chosen.toStdString() + "\"");
  LearningProgress out = *this;
  out.profile = chosen;
  // Each choice overwrites simple, so a call to withSimple() has to come after choose() to last.
  // The done and skipped lists are kept.
  out.simple = chosen == QLatin1String("iniciante");
  out.active = false;
  out.cursor = 0;
  return out;
}

// Leaves the cursor alone, so it also resumes after pause(). The profile is not checked here: call
// choose() first to keep active tied to a profile.
LearningProgress LearningProgress::start() const {
  LearningProgress out = *this;
  out.invited = true;
  out.active = true;
  return out;
}

LearningProgress LearningProgress::pause() const {
  LearningProgress out = *this;
  out.active = false;
  return out;
}

LearningProgress LearningProgress::dismiss() const {
  LearningProgress out = *this;
  out.invited = true;
  out.active = false;
  return out;
}

LearningProgress LearningProgress::withSimple(bool on) const {
  LearningProgress out = *this;
  out.simple = on;
  return out;
}

LearningProgress LearningProgress::withInvited() const {
  LearningProgress out = *this;
  out.invited = true;
  return out;
}

LearningProgress LearningProgress::runningAt(int index) const {
  LearningProgress out = *this;
  out.active = true;
  out.invited = true;
  // Stored as given, so the caller must pass 0 to kLastCursor; current() clamps only what it
  // reads.
  out.cursor = index;
  return out;
}

LearningProgress LearningProgress::fromJson(const Json& value) {
  LearningProgress p;
  if (!value.is_object()) return p;
  const Json& profile = field(value, "profile");
  if (profile.is_string() && profiles().contains(QString::fromStdString(profile.get<std::string>())))
    p.profile = QString::fromStdString(profile.get<std::string>());
  p.invited = isTrue(value, "invited");
  p.simple = isTrue(value, "simple");
  // Depends on the profile having been read above: an unknown profile stays empty and forces
  // active off.
  p.active = !p.profile.isEmpty() && isTrue(value, "active");
  const Json& cursor = field(value, "cursor");
  if (cursor.is_number_integer()) {
    // Unsigned numbers are limited before the cast. Otherwise 2^63 would turn negative and clamp
    // to 0 instead of 6.
    const qint64 at = cursor.is_number_unsigned()
                          ? static_cast<qint64>(std::min<quint64>(cursor.get<quint64>(), kLastCursor))
                          : cursor.get<qint64>();
    p.cursor = static_cast<int>(std::clamp<qint64>(at, 0, kLastCursor));
  }
  p.done = stepKeys(field(value, "done"));
  p.skipped = stepKeys(field(value, "skipped"));
  return p;
}

Json LearningProgress::toJson() const {
  // The lists are public and may have been filled directly, so they are put in order again; equal
  // sets then write the same JSON.
  QStringList doneSorted = done;
  QStringList skippedSorted = skipped;
  doneSorted.removeDuplicates();
  skippedSorted.removeDuplicates();
  std::sort(doneSorted.begin(), doneSorted.end());
  std::sort(skippedSorted.begin(), skippedSorted.end());
  return Json{{"profile", profile.toStdString()},
              {"invited", invited},
              {"simple", simple},
              {"active", active},
              {"cursor", cursor},
              {"done", list(doneSorted)},
              {"skipped", list(skippedSorted)}};
}

}  // namespace kivora
