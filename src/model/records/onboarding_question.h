/*
 * Wraps one question's map and reads its entries at each call; the options it hands out share
 * ownership of that same map, so they stay valid after the question is gone.
 */
#pragma once
#include <QList>
#include <QString>

#include "model/records/onboarding_option.h"
#include "model/shared_json.h"

namespace kivora {

class OnboardingQuestion {
 public:
  OnboardingQuestion() = default;
  explicit OnboardingQuestion(Json json) : json_(std::move(json)) {}
  explicit OnboardingQuestion(SharedJson json) : json_(std::move(json)) {}

  const Json& json() const { return json_.get(); }
  const SharedJson& shared() const { return json_; }

  QString id() const { return stringAt(json(), "id"); }
  bool required() const { return isTrue(json(), "required"); }
  bool multiple() const { return isTrue(json(), "multiple"); }
  QList<OnboardingOption> options() const {
    QList<OnboardingOption> out;
    // members() returns a fresh vector of handles, so moving out of them leaves json_ untouched.
    for (SharedJson& m : json_.members("options")) out.push_back(OnboardingOption(std::move(m)));
    return out;
  }

 private:
  SharedJson json_;
};

}  // namespace kivora
