#pragma once
// One option of an onboarding question; the screens read its entries ("id",
// "label", "description", "emoji") from the map.
#include "model/shared_json.h"

namespace kivora {

class OnboardingOption {
 public:
  OnboardingOption() = default;
  explicit OnboardingOption(Json json) : json_(std::move(json)) {}
  explicit OnboardingOption(SharedJson json) : json_(std::move(json)) {}

  const Json& json() const { return json_.get(); }

 private:
  SharedJson json_;
};

}  // namespace kivora
