// A screen's audio: what other applications play, announced with an
// add-track request and captured by the media module from each of their
// playback streams (never from this program's own, so the room's voices
// are not sent back into it). It goes in the screen's stream, which is how
// the room pairs the two.
#include <QUuid>
#include <stdexcept>

#include "model/async/detach.h"
#include "services/voice/livekit/livekit_room.h"

namespace kivora {

QCoro::Task<PublicationRef> LiveKitRoom::publishScreenAudio(QString streamName) {
  if (!publisher_ || !signal_ || !local_) throw std::runtime_error("Room is not connected");
  QPointer<LiveKitRoom> self(this);
  const qint64 generation = generation_;
  const QString cid = QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString name = QStringLiteral("screen_audio");
  livekit::AddTrackRequest add;
  add.set_cid(cid.toStdString());
  add.set_name(name.toStdString());
  add.set_type(livekit::AUDIO);
  add.set_source(livekit::SCREEN_SHARE_AUDIO);
  add.set_muted(false);
  add.set_disable_dtx(!options_.screenAudio.dtx);
  add.set_disable_red(true);
  add.set_stream((streamName + streamSuffix(TrackSource::ScreenShareAudio)).toStdString());
  auto requesting = requestTrack(std::move(add));
  const livekit::TrackInfo info = co_await std::move(requesting);
  if (!self || generation_ != generation || !publisher_ || !local_) throw std::runtime_error("Room closed");

  AudioSourceSpec spec;
  spec.toneHz = setup_.screenAudioToneHz;
  spec.otherApplications = !setup_.screenAudioToneHz;
  spec.opusBitrate = options_.screenAudio.maxBitrate;
  spec.dtx = options_.screenAudio.dtx;
  spec.streamId = streamName;
  // The microphone's section sends Opus on 111; packets of the same type on
  // a second audio section of the bundle could not be told apart.
  spec.payloadType = 109;
  LocalTrack local;
  local.cid = cid;
  local.screenAudioStream = streamName;
  // A sound server that does not answer throws here, before any m-line
  // exists: the server's publication never gets media.
  local.index = publisher_->addAudioTrack(spec);
  if (localTracks_.empty()) publisher_->createDataChannel(QStringLiteral("_reliable"), DataChannelSpec{});
  auto publication = std::make_shared<RoomPublication>();
  publication->sid = QString::fromStdString(info.sid());
  publication->name = name;
  publication->source = TrackSource::ScreenShareAudio;
  publication->signalledStream = QString::fromStdString(info.stream());
  publication->track = std::make_shared<MediaTrack>(MediaTrack{cid, streamName, false});
  local.publication = publication;
  localTracks_.push_back(local);
  local_->publications.push_back(publication);
  announce();

  auto negotiation = negotiateNewTrack(local.index, generation);
  co_await std::move(negotiation);
  co_return publication;
}

}  // namespace kivora
