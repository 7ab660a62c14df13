#pragma once
// When the learning guidance shows itself: the rings on the controls that
// lead to the current step, the banner above pages, the invitation offered
// to new accounts, and the signature of an observation already saved.
#include <QString>

#include "model/json.h"
#include "model/learning_progress.h"

namespace kivora {

// What of the application's state the guidance reads.
struct LearningScene {
  bool signedIn = false;
  // Sign-in finished: neither the stored session nor the bootstrap pending.
  bool ready = false;
  // Guardian-locked, restricted or under a sanction.
  bool blocked = false;
  // A direct call or a joined voice channel.
  bool inCall = false;
  QString page;
  QString settingsTab;
};

// A control carrying target is ringed while the running path's current step,
// not yet done, leads there ("settings" rings for every settings step).
bool learningRinged(const LearningProgress& progress, const QString& target);

// The banner (the home page's first block, and above other pages).
bool learningBannerShown(const LearningProgress& progress, const LearningScene& scene);

// Whether the observer of page (and section) puts the banner above it.
bool learningObservedBanner(const LearningProgress& progress, const LearningScene& scene, const QString& page,
                            const QString& section);

// Accounts created from 2026-11-01 04:14:48 UTC on; a time that does not
// parse is not eligible.
bool learningInvitationEligible(const Json& createdAt);

// One observation: the same one is saved at most once by an observer.
QString learningObservationSignature(const QString& userId, const QString& family, const QString& page,
                                     const QString& section, bool guideOpen, const LearningProgress& progress,
                                     int retry);

}  // namespace kivora
