/*
 * Keeps four tables from user id to volume: one for voices and one for streams, each with a
 * partner that remembers the last value above 0. Setters go through put, which feeds both tables
 * of a pair, and toggled reads the pair to tell what a mute switch should set. The toggles only
 * compute that value, so the caller has to hand it to the matching setter.
 */
#include "services/voice/participant_audio.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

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

void put(QHash<QString, double>& values, QHash<QString, double>& audible, const QString& userId, double value) {
  if (userId.isEmpty() || !std::isfinite(value)) return;
  // Clamping comes before the audible test: -1 is stored as 0 and leaves the audible value alone,
  // while 3 becomes 2 in both tables.
  const double clamped = std::clamp(value, 0.0, 2.0);
  values.insert(userId, clamped);
  if (clamped > 0) audible.insert(userId, clamped);
}

double toggled(const QHash<QString, double>& values, const QHash<QString, double>& audible, const QString& userId) {
  // An id without an entry counts as 1, so its first toggle gives 0. After 0.4 and then 0 were
  // set, the audible table still holds 0.4, which comes back.
  if (values.value(userId, 1.0) > 0) return 0.0;
  return audible.value(userId, 1.0);
}

Json tableJson(const QHash<QString, double>& values) {
  // QHash has no fixed order, so the ids are sorted before they are written.
  QStringList ids = values.keys();
  ids.sort();
  Json out = Json::object();
  for (const QString& id : ids) out[id.toStdString()] = values.value(id);
  return out;
}
}  // namespace

void ParticipantAudio::set(const QString& userId, double value) { put(volumes_, audible_, userId, value); }
void ParticipantAudio::setStream(const QString& userId, double value) { put(streams_, audibleStreams_, userId, value); }
double ParticipantAudio::toggleMute(const QString& userId) const { return toggled(volumes_, audible_, userId); }
double ParticipantAudio::toggleStreamMute(const QString& userId) const {
  return toggled(streams_, audibleStreams_, userId);
}

Json ParticipantAudio::toJson() const {
  return Json{{"volumes", tableJson(volumes_)},
              {"streams", tableJson(streams_)},
              {"audible", tableJson(audible_)},
              {"audible_streams", tableJson(audibleStreams_)}};
}

void ParticipantAudio::load(const Json& stored) {
  volumes_ = table(stored, "volumes");
  streams_ = table(stored, "streams");
  audible_ = table(stored, "audible");
  audibleStreams_ = table(stored, "audible_streams");
}

}  // namespace kivora
