/*
 * Decides which learning hints apply, and builds the key that identifies an observation. The
 * answers are worked out afresh from the progress, scene and texts passed in; nothing is
 * remembered between calls except a fixed cutoff time.
 */
#include "model/learning_guidance.h"

#include <QDateTime>
#include <QTimeZone>

#include "model/iso_time.h"

namespace kivora {

bool learningRinged(const LearningProgress& progress, const QString& target) {
  if (!progress.active) return false;
  const LearningStep step = progress.current();
  if (progress.isDone(step)) return false;
  // A step on the settings page rings both its own target and the general "settings" control.
  return step.target() == target || (target == QLatin1String("settings") && step.page == QLatin1String("settings"));
}

namespace {

// The lessons can be open as a page or as a settings tab, and the banner stays away from both.
bool onLearningPlace(const LearningScene& scene) {
  return scene.page == QLatin1String("learn") ||
         (scene.page == QLatin1String("settings") && scene.settingsTab == QLatin1String("learn"));
}

}  // namespace

bool learningBannerShown(const LearningProgress& progress, const LearningScene& scene) {
  return scene.signedIn && scene.ready && !scene.blocked && progress.active && !scene.inCall && !onLearningPlace(scene);
}

bool learningObservedBanner(const LearningProgress& progress, const LearningScene& scene, const QString& page,
                            const QString& section) {
  if (!progress.active || scene.inCall || scene.page != page) return false;
  if (page == QLatin1String("home") || page == QLatin1String("learn")) return false;
  // Within settings, only the observer of the open tab qualifies; one without a section never
  // does.
  if (page == QLatin1String("settings"))
    return !section.isEmpty() && section != QLatin1String("learn") && section == scene.settingsTab;
  return true;
}

bool learningInvitationEligible(const Json& createdAt) {
  if (!createdAt.is_string()) return false;
  const std::optional<QDateTime> at = parseIsoTime(createdAt);
  if (!at || !at->isValid()) return false;
  // Compared as instants: "2026-11-01T06:14:48+02:00" equals the cutoff and is eligible. A text
  // without a zone counts as local time.
  static const QDateTime from(QDate(2026, 11, 1), QTime(4, 14, 48), Qt::UTC);
  return *at >= from;
}

QString learningObservationSignature(const QString& userId, const QString& family, const QString& page,
                                     const QString& section, bool guideOpen, const LearningProgress& progress,
                                     int retry) {
  // Changed progress or a new retry number alters the key, so the observation counts as a new one.
  return QStringList{userId,
                     family,
                     page,
                     section,
                     guideOpen ? QStringLiteral("true") : QStringLiteral("false"),
                     QString::fromStdString(dumpJson(progress.toJson())),
                     QString::number(retry)}
      .join(QLatin1Char(':'));
}

}  // namespace kivora
