// The learning progress of the signed-in user, saved through the settings
// chain, and the interface's text size, kept on this computer.
#include <QPointer>
#include <exception>

#include "platform/preferences.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

QCoro::Task<void> nothing() { co_return; }

}  // namespace

LearningProgress DesktopArea::learning() const {
  const std::optional<User>& user = root().session().user();
  // Progress the settings still hold for another account reads as none.
  if (!user || _learningOwner_ != user->id()) return LearningProgress::fromJson(Json());
  return LearningProgress::fromJson(field(settings_, "learning"));
}

QCoro::Task<void> DesktopArea::saveLearning(LearningProgress progress) {
  const std::optional<User>& user = root().session().user();
  if (!user || savingLearning_) co_return;
  QPointer<DesktopArea> self(this);
  KivoraState& s = root();
  const QString userId = user->id();
  const std::optional<QString> family = s.session().sessionFamily();
  auto same = [&] {
    const std::optional<User>& now = s.session().user();
    return self && !disposed() && now && now->id() == userId && s.session().sessionFamily() == family;
  };
  savingLearning_ = true;
  learningSaveFailed_ = false;
  publish();

  std::exception_ptr failure;
  try {
    // The progress goes after every change already queued, so an older
    // change can never land over it.
    std::function<QCoro::Task<void>()> waitTurn = [] { return nothing(); };
    QCoro::Task<void> queued = _settingsWrite_.run(std::move(waitTurn));
    co_await std::move(queued);
    if (!same()) {
      if (self) {
        savingLearning_ = false;
        if (!disposed()) publish();
      }
      co_return;
    }
    QCoro::Task<void> saving = updateSettings(Json{{"learning", progress.toJson()}});
    co_await std::move(saving);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (failure) {
    // A refusal that comes after another account signed in is not that
    // account's.
    if (same()) learningSaveFailed_ = true;
    savingLearning_ = false;
    if (!disposed()) publish();
    std::rethrow_exception(failure);
  }
  if (same()) ++settingsRevision_;
  savingLearning_ = false;
  if (!disposed()) publish();
}

void DesktopArea::retryLearning() {
  ++learningRetry_;
  publish();
}

void DesktopArea::setLearningAdvanced(bool shown) {
  if (learningAdvanced_ == shown) return;
  learningAdvanced_ = shown;
  publish();
}

QCoro::Task<void> DesktopArea::setTextSize(QString size) {
  static const QStringList sizes = {QStringLiteral("small"), QStringLiteral("normal"), QStringLiteral("large"),
                                    QStringLiteral("system")};
  if (!sizes.contains(size)) co_return;
  if (Preferences* prefs = root().preferences()) prefs->setString(QStringLiteral("appearance.text-size"), size);
  textSize_ = size;
  publish();
}

}  // namespace kivora
