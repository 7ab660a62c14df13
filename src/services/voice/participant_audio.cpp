#include "services/voice/participant_audio.h"

namespace kivora {

namespace {
QHash<QString, double> table(const Json& stored, const char* key) {
  QHash<QString, double> out;
  const Json& value = field(stored, key);
  if (!value.is_object()) return out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!it.value().is_number() || it.key().empty()) continue;
    out.insert(QString::fromStdString(it.key()), it.value().get<double>());
  }
  return out;
}
}  // namespace

void ParticipantAudio::load(const Json& stored) {
  volumes_ = table(stored, "volumes");
  streams_ = table(stored, "streams");
  audible_ = table(stored, "audible");
  audibleStreams_ = table(stored, "audible_streams");
}

}  // namespace kivora
