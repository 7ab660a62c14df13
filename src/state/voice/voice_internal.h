#pragma once
// What the voice area's files share: the refusals they raise, the settings
// they read and the small readers of service records. Internal to the
// voice area.
#include <QString>
#include <optional>
#include <string_view>

#include "data/api_error.h"
#include "model/json.h"
#include "state/desktop/desktop_area.h"
#include "state/kivora_state.h"

namespace kivora::voice_detail {

// An ApiError whose message is the text of `textKey` and whose body is empty.
inline ApiError refusal(const KivoraState& root, const char* code, const char* textKey, int status = 0) {
  return ApiError(QString::fromLatin1(code), root.t(QString::fromLatin1(textKey)), status, Json::object());
}
inline ApiError notAllowed(const KivoraState& root) { return refusal(root, "forbidden", "noPermission"); }
inline ApiError voiceUnavailable() {
  return ApiError(QStringLiteral("voice_unavailable"), QString(), 0, Json::object());
}
inline ApiError guardianLiveRequired(const KivoraState& root) {
  return refusal(root, "guardian_live_required", "guardian_live_required");
}

// The user a voice state or call participant belongs to: "user_id", else
// "user" "id".
inline QString recordUser(const Json& record) {
  const Json& direct = field(record, "user_id");
  return direct.is_null() ? stringAt(field(record, "user"), "id") : string(direct);
}

// The text of `key`, none when it is missing or null.
inline std::optional<QString> optionalText(const Json& object, std::string_view key) {
  const Json& value = field(object, key);
  if (value.is_null()) return std::nullopt;
  return string(value);
}

inline const Json& voiceSettings(const KivoraState& root) { return field(root.desktop().settings(), "voice"); }

inline bool pushToTalkMode(const KivoraState& root) {
  return isText(field(voiceSettings(root), "mode"), "push_to_talk");
}

// Settings "voice" "sensitivity" as a real number, -50 dB when missing.
inline double voiceSensitivity(const KivoraState& root) {
  const Json& value = field(voiceSettings(root), "sensitivity");
  return value.is_number() ? value.get<double>() : -50.0;
}

// The ids of a reply's "peers", each read as text.
inline QStringList peerIds(const Json& reply) {
  QStringList peers;
  const Json& listed = field(reply, "peers");
  if (!listed.is_array()) return peers;
  for (const Json& peer : listed) peers << (peer.is_string() ? string(peer) : QString::fromStdString(peer.dump()));
  return peers;
}

}  // namespace kivora::voice_detail
