#pragma once
// The rules of the voice preview's cards: how many columns a width holds,
// when a card counts as speaking, and the time spent in the room.
#include <QString>
#include <functional>
#include <optional>

#include "model/json.h"

namespace kivora {

// Under 280 logical pixels one column, under 900 two, else three.
int voicePreviewColumns(double width);
// False for a muted or deafened member; else "speaking" with an
// "activity_at" under 4 whole seconds ago (a time in the future counts).
bool voicePreviewSpeaking(const Json& state, qint64 nowMs);
// "H:MM:SS" since "joined_at", clamped to 0..one year; none when it does not
// parse.
std::optional<QString> voicePreviewTimeInRoom(const Json& state, qint64 nowMs);
// The card's one accessible label: the status description, then ", " and
// "voicePreviewTime" with the time when there is one.
QString voicePreviewLabel(const Json& state, qint64 nowMs, const std::function<QString(const QString&)>& t);
// The name a voice-state map shows: "display_name", else "username".
QString voiceStateName(const Json& state);

}  // namespace kivora
