// A local capture that fails after it opened (a camera unplugged, the
// sound server's source gone, a screen whose display went away) ends its
// publication as a stop would: the server and the others learn the track
// ended, a screen's audio goes with the last screen, and the revision the
// state follows moves once nothing of that kind is published any more.
#include <QPointer>
#include <algorithm>

#include "model/async/detach.h"
#include "services/voice/livekit_voice.h"

namespace kivora {

void LiveKitVoice::onCaptureEnded(PublicationRef publication) {
  MediaRoom* r = room_.get();
  if (!r || !publication || sender() != r) return;
  detach(endFailedCapture(QPointer<LiveKitVoice>(this), QPointer<MediaRoom>(r), std::move(publication)),
         "ended capture");
}

QCoro::Task<void> LiveKitVoice::endFailedCapture(QPointer<LiveKitVoice> self, QPointer<MediaRoom> room,
                                                 PublicationRef publication) {
  if (!self || !room || self->room_.get() != room.data()) co_return;
  const ParticipantRef local = room->localParticipant();
  const auto published = [&local](const PublicationRef& pub) {
    return local && std::find(local->publications.begin(), local->publications.end(), pub) != local->publications.end();
  };
  if (!published(publication)) co_return;
  const TrackSource source = publication->source;
  if (publication->video) {
    QCoro::Task<void> removing = self->removeSource(publication->sid);
    co_await std::move(removing);
  } else {
    QCoro::Task<void> removing = room->unpublish(publication->sid);
    co_await std::move(removing);
  }
  if (!self || !room || self->room_.get() != room.data()) co_return;
  const auto anyLeft = [&] {
    const ParticipantRef now = room->localParticipant();
    if (!now) return false;
    for (const PublicationRef& pub : now->publications)
      if (pub->source == source) return true;
    return false;
  };
  if (source == TrackSource::Camera && !anyLeft()) ++self->cameraStopRevision_;
  if (source == TrackSource::ScreenShare && !anyLeft()) ++self->screenStopRevision_;
  if (source == TrackSource::Microphone) self->microphoneError_ = QStringLiteral("Microphone capture failed");
  self->notifyListeners();
}

}  // namespace kivora
