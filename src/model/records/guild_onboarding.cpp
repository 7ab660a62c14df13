/*
 * Checks the shape of an onboarding reply once, in from(), and then reads its entries out of the
 * shared map at each call, so the getters keep no state of their own.
 */
#include "model/records/guild_onboarding.h"

namespace kivora {

std::optional<GuildOnboarding> GuildOnboarding::from(Json value) {
  if (!field(value, "enabled").is_boolean() || !field(value, "questions").is_array()) return std::nullopt;
  return GuildOnboarding(std::move(value));
}

bool GuildOnboarding::enabled() const { return isTrue(json(), "enabled"); }
bool GuildOnboarding::answered() const { return isTrue(json(), "answered"); }

QList<OnboardingQuestion> GuildOnboarding::questions() const {
  QList<OnboardingQuestion> out;
  // The questions point into this record's map instead of copying it, and an element that is no
  // map still yields a question, over an empty map, so positions match the list's.
  for (SharedJson& m : json_.members("questions")) out.push_back(OnboardingQuestion(std::move(m)));
  return out;
}

OrderedMap<QString, QStringList> GuildOnboarding::answers() const {
  OrderedMap<QString, QStringList> out;
  const Json& map = field(json(), "answers");
  // Without this test begin() and key() would run on a value that may not be a map.
  if (!map.is_object()) return out;
  for (auto it = map.begin(); it != map.end(); ++it) {
    out.insert(QString::fromStdString(it.key()), ids(it.value()));
  }
  return out;
}

}  // namespace kivora
