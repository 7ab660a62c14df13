/*
 * Gathers what the learning screens need to know from the desktop, session, voice and navigation
 * areas, and sends their saves and page changes back. An area may be null: questions then get an
 * empty or default answer and actions do nothing. Answers are read from the areas at each call, so
 * callers ask again after a change.
 */
#include "ui/learning/learning_deps.h"

#include "model/async/detach.h"
#include "model/records/user.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/kit/perform.h"

namespace kivora {

LearningProgress LearningDeps::progress() const { return desktop ? desktop->learning() : LearningProgress(); }

LearningScene LearningDeps::scene() const {
  LearningScene s;
  if (session) {
    s.signedIn = session->user().has_value();
    // Ready needs both waits to be over, while any one of the three conditions below is enough to
    // block.
    s.ready = !session->persistencePending() && !session->bootstrapPending();
    s.blocked = session->guardianLocked() || session->restricted() || session->sanction().has_value();
  }
  if (voice) s.inCall = voice->call().has_value() || voice->voiceChannel().has_value();
  s.page = page();
  s.settingsTab = settingsTab();
  return s;
}

// Empty both without a session and when nobody is signed in.
QString LearningDeps::userId() const {
  if (!session || !session->user()) return {};
  return session->user()->id();
}

QString LearningDeps::family() const { return session ? session->sessionFamily().value_or(QString()) : QString(); }
QString LearningDeps::page() const { return navigation ? navigation->page() : QString(); }
QString LearningDeps::settingsTab() const { return navigation ? navigation->settingsTab() : QString(); }
bool LearningDeps::saving() const { return desktop && desktop->savingLearning(); }
bool LearningDeps::saveFailed() const { return desktop && desktop->learningSaveFailed(); }
int LearningDeps::retry() const { return desktop ? desktop->learningRetry() : 0; }

QCoro::Task<void> LearningDeps::save(LearningProgress progress) const {
  // Gives the caller a finished task to await. The lambda captures nothing, as it is gone once the
  // call returns.
  if (!desktop) return []() -> QCoro::Task<void> { co_return; }();
  return desktop->saveLearning(std::move(progress));
}

void LearningDeps::openStep(const LearningStep& step) const {
  if (!navigation) return;
  navigation->open(step.page);
  // Opening the settings from another page clears the tab, so the section
  // is chosen after.
  if (step.page == QLatin1String("settings") && !step.section.isEmpty()) navigation->openSettings(step.section);
}

void LearningDeps::open(const QString& page) const {
  if (navigation) navigation->open(page);
}

QCoro::Task<void> LearningDeps::openExternal(QUrl url) const {
  if (!desktop) return []() -> QCoro::Task<void> { co_return; }();
  // Percent-encoded, so a space in the path is passed on as %20.
  return desktop->openExternal(url.toString(QUrl::FullyEncoded));
}

void LearningDeps::performSave(QWidget* context, LearningProgress next) const {
  // The work can outlast this call, so it keeps its own copy of the dependencies and not a pointer
  // to this object.
  LearningDeps deps = *this;
  detach(perform(context, [deps, next] { return deps.save(next); }), "learning save");
}

void LearningDeps::performOpenExternal(QWidget* context, QUrl url) const {
  LearningDeps deps = *this;
  detach(perform(context, [deps, url] { return deps.openExternal(url); }), "learning browser");
}

}  // namespace kivora
