// The per-person playback volumes of the signed-in user: kept per account
// on this device, pushed to whichever engine runs, and walked again into
// the engine whenever a voice channel or call starts.
#include "platform/preferences.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// The account id is part of the key, so accounts on one device keep separate tables. Each call
// writes the whole table, and without a user or preferences nothing is stored.
void storeParticipantAudio(KivoraState& root, const ParticipantAudio& audio) {
  const std::optional<User>& user = root.session().user();
  Preferences* preferences = root.preferences();
  if (!user || !preferences) return;
  preferences->setString(QStringLiteral("participant-audio:") + user->id(),
                         QString::fromStdString(dumpJson(audio.toJson())));
}

}  // namespace

double VoiceArea::participantVolume(const QString& userId) const { return participantVolumes_.volume(userId); }

double VoiceArea::participantScreenVolume(const QString& userId) const {
  return participantVolumes_.streamVolume(userId);
}

// A volume the engine holds for this one publication wins. Without one, the person's general
// screen volume applies: if that is 0.5, the answer is 0.5.
double VoiceArea::participantScreenPublicationVolume(const QString& userId, const QString& publicationKey) const {
  return engine_->screenPublicationVolumeFor(userId, publicationKey).value_or(participantScreenVolume(userId));
}

QCoro::Task<void> VoiceArea::setParticipantVolume(QString userId, double volume) {
  participantVolumes_.set(userId, volume);
  // Stored before the engine hears it: the stored value wins when the
  // engine fails.
  storeParticipantAudio(root(), participantVolumes_);
  // A sound of a person who was just silenced stops at once.
  if (soundboardPlayer_) soundboardPlayer_->syncPolicy();
  publish();
  // Read back from the table, so the engine gets the value that was stored and not the raw
  // argument.
  const double applied = participantVolumes_.volume(userId);
  // During a call only the call engine is told. No member is used after the await, so no guard on
  // the area is needed.
  if (call_) {
    QCoro::Task<void> applying = callEngine_->volume(userId, applied);
    co_await std::move(applying);
  } else {
    QCoro::Task<void> applying = engine_->volume(userId, applied);
    co_await std::move(applying);
  }
}

// Follows the same order as setParticipantVolume, but on the separate table of screen volumes.
QCoro::Task<void> VoiceArea::setParticipantScreenVolume(QString userId, double volume) {
  participantVolumes_.setStream(userId, volume);
  storeParticipantAudio(root(), participantVolumes_);
  publish();
  const double applied = participantVolumes_.streamVolume(userId);
  if (call_) {
    QCoro::Task<void> applying = callEngine_->streamVolume(userId, applied);
    co_await std::move(applying);
  } else {
    QCoro::Task<void> applying = engine_->streamVolume(userId, applied);
    co_await std::move(applying);
  }
}

// Held by the engine alone: neither participantVolumes_ nor the preferences are touched, and
// participantScreenPublicationVolume asks the engine for it.
QCoro::Task<void> VoiceArea::setParticipantScreenPublicationVolume(QString userId, QString publicationKey,
                                                                   double volume) {
  QCoro::Task<void> applying = engine_->screenPublicationVolume(userId, publicationKey, volume);
  co_await std::move(applying);
}

QCoro::Task<void> VoiceArea::_applyParticipantVolumes() {
  QPointer<VoiceArea> self(this);
  const std::optional<QString> session = mobileCallSession();
  // A copy, so a volume changed during one of the awaits cannot invalidate the iterators.
  const Json stored = participantVolumes_.toJson();
  for (const char* table : {"streams", "volumes"}) {
    const bool streams = std::string_view(table) == "streams";
    const Json& values = field(stored, table);
    for (auto it = values.begin(); it != values.end(); ++it) {
      // Each entry awaits an engine, and the area or the call may be gone afterwards. If the
      // session changes during the second of five entries, the last three are not sent. self is
      // tested first because mobileCallSession() needs a living area.
      if (!self || mobileCallSession() != session) co_return;
      const QString userId = QString::fromStdString(it.key());
      const double volume = it.value().get<double>();
      if (call_ && streams) {
        QCoro::Task<void> applying = callEngine_->streamVolume(userId, volume);
        co_await std::move(applying);
      } else if (call_) {
        QCoro::Task<void> applying = callEngine_->volume(userId, volume);
        co_await std::move(applying);
      } else if (streams) {
        QCoro::Task<void> applying = engine_->streamVolume(userId, volume);
        co_await std::move(applying);
      } else {
        QCoro::Task<void> applying = engine_->volume(userId, volume);
        co_await std::move(applying);
      }
    }
  }
}

// Only fills the table: nothing is written to the preferences and no engine is told. The walk in
// _applyParticipantVolumes hands the values to an engine.
void VoiceArea::restoreParticipantVolumes(const Json& stored) {
  participantVolumes_.load(Json::object());
  participantVolumes_.load(stored);
  revision().step();
}

}  // namespace kivora
