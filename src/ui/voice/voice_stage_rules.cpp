/*
 * Turns voice-state maps into what a stage shows: who speaks, in which order people stand, and
 * which buttons go with them. The order, the own buttons and the rows all rest on the small
 * predicates at the top, so changing one of those shifts lists and buttons together. The time is
 * passed in; nothing here reads a clock or keeps state.
 */
#include "ui/voice/voice_stage_rules.h"

#include <algorithm>

#include "model/iso_time.h"

namespace kivora {

bool stageSpeaker(const Json& state) { return stringAt(state, "stage_role") == QLatin1String("speaker"); }

bool stageInvited(const Json& state, qint64 nowMs) {
  const std::optional<QDateTime> at = parseIsoTime(stringAt(state, "stage_invited_at"));
  // With an invitation at 100,000, `nowMs` 399,999 gives 299,999 and it still stands; 400,000
  // gives 300,000 and it has lapsed.
  return at && nowMs - at->toMSecsSinceEpoch() < kStageInvitationMs;
}

bool stageRequested(const Json& state) { return state.is_object() && state.contains("stage_requested_at"); }

std::vector<Json> stageOrder(const std::vector<Json>& states) {
  std::vector<Json> speakers;
  std::vector<Json> audience;
  for (const Json& s : states) (stageSpeaker(s) ? speakers : audience).push_back(s);
  const auto key = [](const Json& s) {
    const Json& at = field(s, "stage_requested_at");
    // ISO times start with a digit and sort before "z", which puts those without a request last.
    return at.is_null() ? QStringLiteral("z") : string(at);
  };
  // People without a request share one key, so a sort that is not stable could shuffle them.
  std::stable_sort(audience.begin(), audience.end(), [&](const Json& a, const Json& b) { return key(a) < key(b); });
  speakers.insert(speakers.end(), audience.begin(), audience.end());
  return speakers;
}

std::vector<StageButton> stageOwnButtons(const Json& own, bool moderator, qint64 nowMs) {
  const bool speaker = stageSpeaker(own);
  const bool invited = stageInvited(own, nowMs);
  std::vector<StageButton> out;
  // Being a speaker wins over a leftover invitation, and an open invitation over an own request.
  if (speaker) {
    out.push_back({QStringLiteral("stageReturnAudience"), QStringLiteral("audience"), false});
  } else if (invited) {
    out.push_back({QStringLiteral("stageAccept"), QStringLiteral("accept"), true});
    out.push_back({QStringLiteral("stageDecline"), QStringLiteral("cancel"), false});
  } else if (stageRequested(own)) {
    out.push_back({QStringLiteral("stageCancelRequest"), QStringLiteral("cancel"), false});
  } else {
    out.push_back({QStringLiteral("stageRequest"), QStringLiteral("request"), true});
  }
  // A moderator who asked to speak gets this next to the cancel button; an open invitation already
  // offers accepting.
  if (moderator && !speaker && !invited)
    out.push_back({QStringLiteral("stageInviteSelf"), QStringLiteral("invite"), false});
  return out;
}

StageRow stageRow(const Json& state, qint64 nowMs) {
  StageRow row;
  row.name = stringAt(field(state, "user"), "display_name");
  if (row.name.isEmpty() && !field(state, "user_id").is_null()) row.name = string(field(state, "user_id"));
  if (stageSpeaker(state)) {
    row.role = QStringLiteral("stageSpeaker");
    row.button = StageButton{QStringLiteral("stageReturnAudience"), QStringLiteral("audience"), false};
    return row;
  }
  row.role = stageRequested(state) ? QStringLiteral("stageRequested") : QStringLiteral("stageAudience");
  if (!stageInvited(state, nowMs))
    row.button = StageButton{QStringLiteral("stageInvite"), QStringLiteral("invite"), false};
  return row;
}

}  // namespace kivora
