#pragma once
// The stage's pure rules: roles, the 300-second invitation window, the
// audience's order and the buttons of the own actions.
#include <QString>
#include <optional>
#include <vector>

#include "model/json.h"

namespace kivora {

inline constexpr qint64 kStageInvitationMs = 300'000;

bool stageSpeaker(const Json& state);
// "stage_invited_at" parses to a time less than 300 s before `nowMs`; a
// time in the future counts too.
bool stageInvited(const Json& state, qint64 nowMs);
bool stageRequested(const Json& state);

// The speakers in their order, then the audience by "stage_requested_at"
// as text, those who did not ask last (in their order).
std::vector<Json> stageOrder(const std::vector<Json>& states);

struct StageButton {
  QString label;
  QString action;
  bool primary = false;
  bool operator==(const StageButton&) const = default;
};

// The own actions for the own voice state.
std::vector<StageButton> stageOwnButtons(const Json& own, bool moderator, qint64 nowMs);

// The moderator's row of one person: its role text and its button (none:
// the row shows "stageInvited").
struct StageRow {
  QString name;
  QString role;
  std::optional<StageButton> button;
  bool operator==(const StageRow&) const = default;
};
StageRow stageRow(const Json& state, qint64 nowMs);

}  // namespace kivora
