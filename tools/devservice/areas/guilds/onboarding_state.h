#pragma once
// Each guild's onboarding questionnaire and what each member answered.
#include "core/json_value.h"

#include <QString>
#include <map>

namespace kivora::devservice {

struct GuildOnboardingRecord {
  bool enabled = false;
  Json questions = Json::array();   // as the guild's managers saved them
  std::map<QString, Json> answers;  // user id -> {question id: [option ids]}
};

struct OnboardingState {
  static constexpr const char* kName = "onboarding";

  std::map<QString, GuildOnboardingRecord> guilds;  // by guild id

  Json toJson() const {
    Json out = Json::object();
    for (const auto& [guildId, record] : guilds) {
      Json answers = Json::object();
      for (const auto& [userId, given] : record.answers) answers[utf8(userId)] = given;
      out[utf8(guildId)] = Json{{"enabled", record.enabled}, {"questions", record.questions}, {"answers", answers}};
    }
    return out;
  }
};

}  // namespace kivora::devservice
