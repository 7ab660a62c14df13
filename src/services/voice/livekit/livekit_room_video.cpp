// The room's cameras and screens: each is announced to the server with an
// add-track request before its m-line exists, captured by the media module
// and sent as VP8 on the publisher connection.
#include <QUuid>
#include <algorithm>
#include <stdexcept>

#include "model/async/detach.h"
#include "services/voice/livekit/livekit_room.h"

namespace kivora {

namespace {

QString fromWire(const std::string& text) { return QString::fromStdString(text); }
std::string toWire(const QString& text) { return text.toStdString(); }

}  // namespace

QCoro::Task<PublicationRef> LiveKitRoom::publishVideo(VideoPublishOptions options) {
  if (!publisher_ || !signal_ || !local_) throw std::runtime_error("Room is not connected");
  const bool screen = options.source == TrackSource::ScreenShare;
  if (!screen && options.source != TrackSource::Camera) throw std::invalid_argument("Not a video source");
  QPointer<LiveKitRoom> self(this);
  const qint64 generation = generation_;
  const VideoPublishOptions asked = options;
  const int width = std::clamp(options.width, 16, 3840);
  const int height = std::clamp(options.height, 16, 2160);
  const int framerate = std::clamp(options.maxFramerate, 1, 60);
  const int bitrate = std::max(50'000, options.maxBitrate);
  const QString cid = options.trackId.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : options.trackId;
  const QString name =
      options.name.isEmpty() ? (screen ? QStringLiteral("screen") : QStringLiteral("camera")) : options.name;

  livekit::AddTrackRequest add;
  add.set_cid(toWire(cid));
  add.set_name(toWire(name));
  add.set_type(livekit::VIDEO);
  add.set_source(screen ? livekit::SCREEN_SHARE : livekit::CAMERA);
  add.set_width(static_cast<quint32>(width));
  add.set_height(static_cast<quint32>(height));
  add.set_muted(false);
  add.set_stream(toWire(options.streamName + streamSuffix(options.source)));
  livekit::VideoLayer* layer = add.add_layers();
  layer->set_quality(livekit::HIGH);
  layer->set_width(static_cast<quint32>(width));
  layer->set_height(static_cast<quint32>(height));
  layer->set_bitrate(static_cast<quint32>(bitrate));
  auto requesting = requestTrack(std::move(add));
  const livekit::TrackInfo info = co_await std::move(requesting);
  if (!self || generation_ != generation || !publisher_ || !local_) throw std::runtime_error("Room closed");

  VideoSourceSpec spec;
  if (setup_.videoTestPattern)
    spec.kind = VideoSourceSpec::Kind::TestPattern;
  else
    spec.kind = screen ? VideoSourceSpec::Kind::Screen : VideoSourceSpec::Kind::Camera;
  spec.device = options.device;
  spec.window = options.window;
  spec.width = width;
  spec.height = height;
  spec.framerate = framerate;
  spec.bitrate = bitrate;
  spec.streamId = options.streamName;
  // A capture that does not open throws here, before any m-line exists:
  // the server's publication never gets media and nothing is left to undo.
  LocalTrack local;
  local.cid = cid;
  local.device = options.device;
  local.video = asked;
  local.index = publisher_->addVideoTrack(spec);
  if (localTracks_.empty()) publisher_->createDataChannel(QStringLiteral("_reliable"), DataChannelSpec{});
  auto publication = std::make_shared<RoomPublication>();
  publication->sid = fromWire(info.sid());
  publication->name = name;
  publication->video = true;
  publication->source = options.source;
  publication->signalledStream = fromWire(info.stream());
  publication->track = std::make_shared<MediaTrack>(MediaTrack{cid, options.streamName, true});
  local.publication = publication;
  localTracks_.push_back(local);
  local_->publications.push_back(publication);
  announce();

  std::exception_ptr failure;
  try {
    auto negotiation = negotiatePublisher();
    co_await std::move(negotiation);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || generation_ != generation) throw std::runtime_error("Room closed");
  if (failure) {
    // The track goes again, so a failed publish leaves no capture running
    // and no m-line sending.
    dropLocalTrack(local.index);
    announce();
    detach(negotiatePublisher(), "media publisher negotiation");
    std::rethrow_exception(failure);
  }
  co_return publication;
}

}  // namespace kivora
