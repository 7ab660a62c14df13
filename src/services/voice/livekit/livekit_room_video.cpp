// The room's cameras and screens: each is announced to the server with an
// add-track request before its m-line exists, captured by the media module
// and sent as VP8 on the publisher connection.
#include <QUuid>
#include <algorithm>
#include <stdexcept>

#include "model/async/detach.h"
#include "services/capture/screen_preview.h"
#include "services/voice/livekit/livekit_room.h"
#include "services/voice/screen_capture_target.h"

namespace kivora {

namespace {

QString fromWire(const std::string& text) { return QString::fromStdString(text); }
std::string toWire(const QString& text) { return text.toStdString(); }

// The layers a simulcast track is sent in: full size, half and a quarter,
// with about 60, 25 and 15 per cent of the bitrate; the server names them by
// quality (HIGH, MEDIUM, LOW).
struct VideoLayerPlan {
  const char* rid;
  livekit::VideoQuality quality;
  double scaleDown;
  double share;
};
constexpr VideoLayerPlan kVideoLayers[] = {
    {"f", livekit::HIGH, 1.0, 0.60}, {"h", livekit::MEDIUM, 2.0, 0.25}, {"q", livekit::LOW, 4.0, 0.15}};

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

  // The screen's monitor is looked up before the server hears of the
  // track: one that went refuses the share with nothing to undo.
  VideoSourceSpec spec;
  if (setup_.videoTestPattern) {
    spec.kind = VideoSourceSpec::Kind::TestPattern;
    spec.failure = setup_.videoFailure;
  } else if (screen) {
    spec.kind = VideoSourceSpec::Kind::Screen;
    aimScreenCapture(spec, options.window, options.screen, desktopScreenAreas());
  } else {
    spec.kind = VideoSourceSpec::Kind::Camera;
  }

  livekit::AddTrackRequest add;
  add.set_cid(toWire(cid));
  add.set_name(toWire(name));
  add.set_type(livekit::VIDEO);
  add.set_source(screen ? livekit::SCREEN_SHARE : livekit::CAMERA);
  add.set_width(static_cast<quint32>(width));
  add.set_height(static_cast<quint32>(height));
  add.set_muted(false);
  add.set_stream(toWire(options.streamName + streamSuffix(options.source)));
  // Small captures go in one layer: their lower layers would be too small to
  // watch.
  const bool simulcast = options_.video.simulcast && width >= 320 && height >= 180;
  std::vector<SimulcastLayerSpec> layers;
  for (const VideoLayerPlan& plan : kVideoLayers) {
    if (!simulcast && plan.quality != livekit::HIGH) continue;
    const int layerBitrate = simulcast ? std::max(50'000, static_cast<int>(bitrate * plan.share)) : bitrate;
    livekit::VideoLayer* layer = add.add_layers();
    layer->set_quality(plan.quality);
    layer->set_width(static_cast<quint32>(width / plan.scaleDown));
    layer->set_height(static_cast<quint32>(height / plan.scaleDown));
    layer->set_bitrate(static_cast<quint32>(layerBitrate));
    if (simulcast) layers.push_back(SimulcastLayerSpec{QString::fromLatin1(plan.rid), plan.scaleDown, layerBitrate});
  }
  auto requesting = requestTrack(std::move(add));
  const livekit::TrackInfo info = co_await std::move(requesting);
  if (!self || generation_ != generation || !publisher_ || !local_) throw std::runtime_error("Room closed");

  spec.device = options.device;
  spec.width = width;
  spec.height = height;
  spec.framerate = framerate;
  spec.bitrate = bitrate;
  spec.streamId = options.streamName;
  spec.layers = layers;
  // A capture that does not open throws here, before any m-line exists:
  // the server's publication never gets media and nothing is left to undo.
  LocalTrack local;
  local.cid = cid;
  local.device = options.device;
  local.video = asked;
  for (const SimulcastLayerSpec& layer : layers) local.layers.push_back(layer.rid);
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

  auto negotiation = negotiateNewTrack(local.index, generation);
  co_await std::move(negotiation);
  co_return publication;
}

void LiveKitRoom::applyAnswerLayers(const QString& answer) {
  if (!publisher_) return;
  for (LocalTrack& track : localTracks_) {
    if (track.layers.empty()) continue;
    const QString mid = publisher_->trackMid(track.index);
    if (mid.isEmpty()) continue;
    track.simulcastAnswered = sectionHasSimulcast(answer, mid);
    applyLayers(track);
  }
}

void LiveKitRoom::onSubscribedQualities(const livekit::SubscribedQualityUpdate& update) {
  if (!options_.dynacast) return;
  const QString sid = fromWire(update.track_sid());
  for (LocalTrack& track : localTracks_) {
    if (track.publication->sid != sid || !track.publication->video) continue;
    std::vector<QString> wanted;
    for (const livekit::SubscribedQuality& quality : update.subscribed_qualities()) {
      if (!quality.enabled()) continue;
      for (const VideoLayerPlan& plan : kVideoLayers) {
        if (plan.quality == quality.quality()) wanted.push_back(QString::fromLatin1(plan.rid));
      }
    }
    track.wantedLayers = wanted;
    applyLayers(track);
  }
}

// What a camera or screen sends: the layers the answer took that someone
// receives. A track of one encoder (or an answer that took one layer) pauses
// as a whole while nobody receives it.
void LiveKitRoom::applyLayers(LocalTrack& track) {
  if (!publisher_) return;
  const bool anyWanted = !track.wantedLayers || !track.wantedLayers->empty();
  if (track.layers.empty() || !track.simulcastAnswered) {
    track.paused = !anyWanted;
    if (!track.layers.empty()) {
      publisher_->setActiveLayers(track.index,
                                  track.paused ? std::vector<QString>{} : std::vector<QString>{track.layers.front()});
    } else if (std::optional<SenderParameters> parameters = publisher_->senderParameters(track.index)) {
      parameters->active = !track.paused;
      publisher_->setSenderParameters(track.index, *parameters);
    }
    return;
  }
  std::vector<QString> active;
  for (const QString& rid : track.layers) {
    if (!track.wantedLayers ||
        std::find(track.wantedLayers->begin(), track.wantedLayers->end(), rid) != track.wantedLayers->end())
      active.push_back(rid);
  }
  track.paused = active.empty();
  publisher_->setActiveLayers(track.index, active);
}

// The preview packet takes a PNG of at most 256 pixels a side and 12,288
// bytes: the longest edge shrinks until the picture fits. A screen just
// published has no frame until its m-line is negotiated, so its first one is
// waited for a little (the next preview would come 45 s later).
QCoro::Task<std::optional<QByteArray>> LiveKitRoom::captureScreenPreview(TrackRef track) {
  QPointer<LiveKitRoom> self(this);
  const qint64 generation = generation_;
  for (int attempt = 0; attempt < 30; ++attempt) {
    LocalTrack* local = localTrackOf(track.get());
    if (!local || !publisher_ || !local->publication->video) co_return std::nullopt;
    bool framed = false;
    for (int edge : {256, 192, 128, 96, 64}) {
      std::optional<QByteArray> png = publisher_->trackSnapshot(local->index, edge, edge);
      if (!png) break;
      framed = true;
      if (ScreenPreview::validPng(*png)) co_return png;
    }
    if (framed) co_return std::nullopt;
    auto waiting = setup_.clock->sleep(100);
    co_await std::move(waiting);
    if (!self || generation_ != generation) co_return std::nullopt;
  }
  co_return std::nullopt;
}

std::vector<QString> LiveKitRoom::sentLayers(const PublicationRef& publication) const {
  if (!publisher_ || !publication) return {};
  for (const LocalTrack& track : localTracks_) {
    if (track.publication != publication) continue;
    if (track.publication->muted || track.paused) return {};
    if (track.layers.empty()) return {QString()};
    return publisher_->activeLayers(track.index);
  }
  return {};
}

std::unique_ptr<VideoFrameTap> LiveKitRoom::tapVideo(const QString& trackId) {
  if (trackId.isEmpty()) return nullptr;
  for (const LocalTrack& local : localTracks_) {
    const TrackRef track = local.publication ? local.publication->track : nullptr;
    if (track && track->video && track->id == trackId && local.index >= 0 && publisher_)
      return publisher_->tapSentVideo(local.index);
  }
  if (!subscriber_) return nullptr;
  for (auto it = trackMids_.cbegin(); it != trackMids_.cend(); ++it)
    if (it.key()->video && it.key()->id == trackId && !it.value().isEmpty())
      return subscriber_->tapReceivedVideo(it.value());
  return nullptr;
}

}  // namespace kivora
