#pragma once
// A guild's onboarding questionnaire with the signed-in member's answers.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "model/ordered_map.h"
#include "model/records/onboarding_question.h"
#include "model/shared_json.h"

namespace kivora {

class GuildOnboarding {
 public:
  GuildOnboarding() = default;
  explicit GuildOnboarding(Json json) : json_(std::move(json)) {}
  explicit GuildOnboarding(SharedJson json) : json_(std::move(json)) {}

  // The reply of the onboarding request as a record, only when it holds a
  // boolean "enabled" and a list of "questions": a guild without a
  // questionnaire, or an unexpected reply, gives none rather than an empty one.
  static std::optional<GuildOnboarding> from(Json value);

  const Json& json() const { return json_.get(); }

  bool enabled() const;
  bool answered() const;
  QList<OnboardingQuestion> questions() const;
  // Question id -> chosen option ids, in the reply's order.
  OrderedMap<QString, QStringList> answers() const;

 private:
  SharedJson json_;
};

}  // namespace kivora
