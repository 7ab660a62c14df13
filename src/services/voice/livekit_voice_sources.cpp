// The media-server engine's cameras and screens: the camera, extra cameras,
// the main screen share and the removal of any of them. One start runs at a
// time (the publication gate, shared by cameras and screens); a stop or a
// leave makes a start under way stale, and a stale start takes back what it
// published.
#include <QDebug>
#include <QPointer>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <cxxabi.h>
#include <set>
#include <stdexcept>
#include <typeinfo>

#include "services/voice/desktop_source_checks.h"
#include "services/voice/livekit/room_options.h"
#include "services/voice/livekit/video_publish_settings.h"
#include "services/voice/livekit_voice.h"

namespace kivora {

namespace {

// Failures are logged by type only: an error's text may carry an address
// with its token.
void logSourceFailure(const char* text, const std::exception& e) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer that the caller must free, and null when it fails.
  // The raw type name then stands in, and free accepts the null.
  char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
  std::free(demangled);
  qDebug().noquote() << text + name;
}

// "max_cameras" and "max_screens": whole numbers, 1 when absent.
qint64 sourceLimit(const Json& limits, const char* key) {
  const Json& value = field(limits, key);
  if (!value.is_number()) return 1;
  const double d = value.get<double>();
  // NaN would pass through the clamp unchanged, and converting it to an integer is undefined, so
  // NaN and infinity take the same 1 as a value that is not a number.
  if (!std::isfinite(d)) return 1;
  // The clamp comes before the cast because a double beyond the range of qint64 cannot be
  // converted safely. For example 2.9 gives 2, -5 gives -1 and 5e9 gives 1000000.
  return static_cast<qint64>(std::clamp(std::floor(d), -1.0, 1'000'000.0));
}

// An absent, non-text, empty or "default" option all give none, so followVideoDevice sees no
// change when the option moves between them.
std::optional<QString> chosenVideoDevice(const Json& options) {
  const Json& value = field(options, "video_device");
  if (!value.is_string()) return std::nullopt;
  const QString id = string(value);
  if (id.isEmpty() || id == QLatin1String("default")) return std::nullopt;
  return id;
}

// Muted publications are included. The result is a list of its own, so a caller can unpublish
// while walking it although the participant's list changes underneath. No room or no local
// participant gives an empty list.
std::vector<PublicationRef> localVideoOf(const MediaRoom* room, TrackSource source) {
  std::vector<PublicationRef> out;
  ParticipantRef local = room ? room->localParticipant() : nullptr;
  if (!local) return out;
  for (const PublicationRef& pub : local->publications) {
    if (pub->video && pub->source == source) out.push_back(pub);
  }
  return out;
}

// The video flag has to fit the source: ScreenShareAudio goes with false, ScreenShare with true. A
// pair that does not fit matches nothing.
std::vector<QString> localSidsOf(const MediaRoom* room, TrackSource source, bool video) {
  std::vector<QString> out;
  ParticipantRef local = room ? room->localParticipant() : nullptr;
  if (!local) return out;
  for (const PublicationRef& pub : local->publications) {
    if (pub->video == video && pub->source == source) out.push_back(pub->sid);
  }
  return out;
}

}  // namespace

// A muted camera does not count here, yet it still takes up a place in the limit that
// publishSource checks.
bool LiveKitVoice::publishesCamera() const {
  for (const PublicationRef& pub : localVideoOf(room_.get(), TrackSource::Camera))
    if (!pub->muted) return true;
  return false;
}

bool LiveKitVoice::publishesScreen() const {
  for (const PublicationRef& pub : localVideoOf(room_.get(), TrackSource::ScreenShare))
    if (!pub->muted) return true;
  return false;
}

// The frames themselves are the camera processor's work; the engine checks
// the options and keeps them for the cameras of the session.
QCoro::Task<void> LiveKitVoice::setCameraEffects(CameraEffectOptions options) {
  // validate() throws before the assignment, so refused options leave the kept ones untouched.
  options.validate();
  cameraEffects_ = std::move(options);
  co_return;
}

bool LiveKitVoice::screenAudioActive() const {
  return !localSidsOf(room_.get(), TrackSource::ScreenShareAudio, false).empty();
}

// Nothing is unpublished here. A start still waiting for its publication finds its ticket no
// longer current when it resumes, and takes the publication back itself.
void LiveKitVoice::endSources() {
  publicationGate_.cancel(false);
  publicationGate_.cancel(true);
  shareToken_.reset();
  screenAudioOwner_.reset();
}

// Desktops tell no facing: the front camera is the chosen or the first one,
// the back camera the next one the system lists.
QCoro::Task<std::optional<QString>> LiveKitVoice::cameraDevice(bool front, bool useOption) {
  // With useOption a chosen device wins whatever the facing. switchCamera passes false, because
  // otherwise the option would lead it back to the same camera on each switch.
  if (useOption) {
    if (std::optional<QString> chosen = chosenVideoDevice(options_)) co_return chosen;
  }
  if (front) co_return std::nullopt;
  QPointer<LiveKitVoice> self(this);
  // Declared outside the try so that a failed enumeration leaves it empty; the search below then
  // finds nothing and the result is none, as for the front camera.
  std::vector<MediaDevice> list;
  try {
    auto listing = devices();
    list = co_await std::move(listing);
  } catch (...) {
  }
  if (!self) co_return std::nullopt;
  int cameras = 0;
  for (const MediaDevice& device : list) {
    // The "default" entry is skipped so that it does not count as a camera. A list of default, A,
    // B, C gives B; a list of default and A gives none.
    if (device.kind != QLatin1String("videoinput") || device.deviceId == QLatin1String("default")) continue;
    if (++cameras == 2) co_return device.deviceId;
  }
  co_return std::nullopt;
}

QCoro::Task<void> LiveKitVoice::camera(bool enabled, std::optional<bool> frontCamera) {
  // Raised for a start and for a stop alike: switchCamera and followVideoDevice compare it after
  // each await and give up once it has moved.
  ++cameraRevision_;
  if (enabled) {
    if (frontCamera) frontCamera_ = *frontCamera;
    QPointer<LiveKitVoice> self(this);
    MediaRoom* before = room_.get();
    // A facing given by the caller overrides the "video_device" option; without one the option is
    // asked first.
    auto choosing = cameraDevice(frontCamera_, !frontCamera.has_value());
    std::optional<QString> device = co_await std::move(choosing);
    // The old room pointer is only compared, not used. If there was no room before and still is
    // none, this passes and publishSource refuses the start.
    if (!self || room_.get() != before) throw std::logic_error("Voice session ended");
    auto publishing = publishSource(false, cameraPublishOptions(std::move(device), limits_));
    co_await std::move(publishing);
    co_return;
  }
  // Cancelled before the stop, because a camera still starting is not yet among the publications
  // that stopSources walks. Its stale ticket makes publishSource remove it once it arrives.
  publicationGate_.cancel(false);
  QPointer<LiveKitVoice> self(this);
  if (room_ && room_->localParticipant()) {
    auto stopping = stopSources(room_.get(), TrackSource::Camera);
    co_await std::move(stopping);
    if (!self) co_return;
  }
  notifyListeners();
}

QCoro::Task<void> LiveKitVoice::switchCamera() {
  MediaRoom* r = room_.get();
  PublicationRef running;
  for (const PublicationRef& pub : localVideoOf(r, TrackSource::Camera)) {
    if (!pub->muted) {
      running = pub;
      break;
    }
  }
  if (!running) co_return;
  QPointer<LiveKitVoice> self(this);
  QPointer<MediaRoom> guard(r);
  // Takes a revision of its own, so a later camera() or switchCamera() ends this switch at its
  // next check.
  const qint64 revision = ++cameraRevision_;
  const bool next = !frontCamera_;
  // The running camera goes first, so that it no longer counts when publishSource checks the
  // limit. With a limit of 1 the replacement would otherwise be refused.
  auto removing = r->unpublish(running->sid);
  co_await std::move(removing);
  if (!self || !guard || room_.get() != r || cameraRevision_ != revision) co_return;
  auto choosing = cameraDevice(next, false);
  std::optional<QString> device = co_await std::move(choosing);
  if (!self || room_.get() != r || cameraRevision_ != revision) co_return;
  auto publishing = publishSource(false, cameraPublishOptions(std::move(device), limits_));
  co_await std::move(publishing);
  if (!self || room_.get() != r || cameraRevision_ != revision) co_return;
  // Set only after the publish has returned, so a start that throws leaves the remembered facing
  // as it was.
  frontCamera_ = next;
  notifyListeners();
}

QCoro::Task<void> LiveKitVoice::addCameraSource(QString deviceId) {
  std::optional<QString> device;
  // Trimming only tests for a blank id; any other id is passed on exactly as given.
  if (!deviceId.trimmed().isEmpty() && deviceId != QLatin1String("default")) device = deviceId;
  auto publishing = publishSource(false, cameraPublishOptions(std::move(device), limits_));
  co_await std::move(publishing);
}

QCoro::Task<void> LiveKitVoice::followVideoDevice(MediaRoom* room, Json previous, qint64 configureRevision) {
  // options_ already holds the new configuration here. The chosen ids are compared, not the raw
  // values, so an edit that selects the same device does not restart the camera.
  if (chosenVideoDevice(previous) == chosenVideoDevice(options_)) co_return;
  const std::vector<PublicationRef> cameras = localVideoOf(room, TrackSource::Camera);
  if (cameras.empty()) co_return;
  QPointer<LiveKitVoice> self(this);
  QPointer<MediaRoom> guard(room);
  // Read but not raised: this notices a camera() or switchCamera() call without cutting one short.
  const qint64 revision = cameraRevision_;
  // Only the first local camera follows the option; further ones keep their devices.
  auto removing = room->unpublish(cameras.front()->sid);
  co_await std::move(removing);
  if (!self || !guard || room_.get() != room || configureRevision_ != configureRevision || cameraRevision_ != revision)
    co_return;
  auto choosing = cameraDevice(frontCamera_, true);
  std::optional<QString> device = co_await std::move(choosing);
  if (!self || room_.get() != room || configureRevision_ != configureRevision || cameraRevision_ != revision) co_return;
  auto publishing = publishSource(false, cameraPublishOptions(std::move(device), limits_));
  co_await std::move(publishing);
}

QCoro::Task<void> LiveKitVoice::publishSource(bool screen, VideoPublishOptions capture) {
  MediaRoom* r = room_.get();
  ParticipantRef local = r ? r->localParticipant() : nullptr;
  if (!r || !local || r->connection() != RoomConnection::Connected || !videoAllowed())
    throw std::logic_error("Voice source unavailable");
  const TrackSource source = screen ? TrackSource::ScreenShare : TrackSource::Camera;
  const qint64 limit = sourceLimit(limits_, screen ? "max_screens" : "max_cameras");
  const qint64 active = static_cast<qint64>(localVideoOf(r, source).size());
  // The count is taken from the room at this moment, muted publications included. If begin throws,
  // no ticket is held and nothing needs undoing. Afterwards each path on which the engine survives
  // must reach release.
  const std::shared_ptr<const SourcePublicationTicket> ticket = publicationGate_.begin(active, limit, screen);

  QPointer<LiveKitVoice> self(this);
  QPointer<MediaRoom> guard(r);
  // The order matters: self and guard are tested before room_ and r are touched, since either
  // object may have been deleted during the await. The guard also tells a deleted room from a new
  // one at the same address.
  auto stillWanted = [&] {
    return self && guard && room_.get() == r && r->connection() == RoomConnection::Connected &&
           publicationGate_.current(ticket);
  };
  PublicationRef published;
  // The failure is kept, not thrown on at once, so that the ticket is released and listeners are
  // told before the caller sees it.
  std::exception_ptr failure;
  try {
    auto publishing = r->publishVideo(std::move(capture));
    published = co_await std::move(publishing);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // stillWanted() may be false because the room itself is gone, so guard is tested once more
  // before r is used.
  if (!failure && published && !stillWanted() && guard) {
    // A stop or a leave came while it was starting: it goes again, quietly.
    try {
      auto removing = r->unpublish(published->sid);
      co_await std::move(removing);
    } catch (const std::exception& e) {
      logSourceFailure("Kivora stale source cleanup failed: ", e);
    }
    if (!self) co_return;
  }
  publicationGate_.release(ticket);
  notifyListeners();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> LiveKitVoice::stopSources(MediaRoom* room, TrackSource source) {
  // Each unpublish suspends, and the room may be deleted meanwhile, so it is checked again before
  // each further one.
  QPointer<MediaRoom> guard(room);
  for (const PublicationRef& pub : localVideoOf(room, source)) {
    if (!guard) co_return;
    auto removing = room->unpublish(pub->sid);
    co_await std::move(removing);
  }
}

QCoro::Task<void> LiveKitVoice::stopScreenAudio(MediaRoom* room, std::optional<QString> owner,
                                                std::vector<QString> sids) {
  // Cleared before the first await, so reconcileScreenAudio finds no owner and starts no second
  // removal. The comparison protects a newer share: cleaning up after S1 leaves the owner alone if
  // it is already S2.
  if (room == room_.get() && screenAudioOwner_ == owner) screenAudioOwner_.reset();
  QPointer<MediaRoom> guard(room);
  for (const QString& sid : sids) {
    if (!guard) co_return;
    auto removing = room->unpublish(sid);
    co_await std::move(removing);
  }
}

QCoro::Task<void> LiveKitVoice::share(bool enabled, ShareOptions options) {
  QPointer<LiveKitVoice> self(this);
  if (!enabled) {
    publicationGate_.cancel(true);
    std::shared_ptr<int> token = std::exchange(shareToken_, nullptr);
    MediaRoom* r = room_.get();
    if (r && r->localParticipant()) {
      // Owner and audio sids are noted before the screens are stopped. Sound published during that
      // wait is not in the list and stays.
      const std::optional<QString> owner = screenAudioOwner_;
      std::vector<QString> audio = localSidsOf(r, TrackSource::ScreenShareAudio, false);
      auto stopping = stopSources(r, TrackSource::ScreenShare);
      co_await std::move(stopping);
      if (!self) co_return;
      auto silencing = stopScreenAudio(r, owner, std::move(audio));
      co_await std::move(silencing);
      if (!self) co_return;
    }
    notifyListeners();
    co_return;
  }

  for (const VoicePublication& pub : localPublications()) {
    if (pub.screen) throw std::logic_error("Use addScreenSource for additional screens");
  }
  // A desktop that cannot be captured (a Wayland session, no display)
  // refuses the share quietly, as a person closing the picker would.
  if (setup_.desktopSources && !setup_.desktopSources->available()) throw ScreenCaptureRefused();
  // The sound goes only with a source the person chose, one that is listed.
  if (options.systemAudio) {
    QCoro::Task<void> checking = requireScreenAudioSource([this] { return sources(); }, options.sourceId);
    co_await std::move(checking);
    if (!self) co_return;
  }
  // Read after the source check, which may have waited, so the share starts in the room that is
  // current now.
  MediaRoom* r = room_.get();
  if (!r || !r->localParticipant() || r->connection() != RoomConnection::Connected)
    throw std::logic_error("Voice source unavailable");
  // A count of 0 and a limit of 1 mean "max_screens" plays no part here; the gate serves to keep
  // out a second start while one is running.
  const std::shared_ptr<const SourcePublicationTicket> ticket = publicationGate_.begin(0, 1, true);
  // Only the pointer's identity counts, not the number. A stop or a later start replaces it, so a
  // failing start clears shareToken_ only while it is still its own.
  auto token = std::make_shared<int>(0);
  shareToken_ = token;
  // The sids present before the start let the cleanup tell its own publications from others. With
  // A before and A, S, T afterwards, only S and T are removed.
  std::set<QString> before;
  if (ParticipantRef local = r->localParticipant()) {
    for (const PublicationRef& pub : local->publications) before.insert(pub->sid);
  }

  QPointer<MediaRoom> guard(r);
  PublicationRef published;
  // C++ allows no co_await inside a catch handler, so the exception is stored and the cleanup,
  // which has to wait for unpublish, runs after it.
  std::exception_ptr failure;
  try {
    auto publishing = r->publishVideo(screenPublishOptions(options.sourceId, options.quality, limits_));
    published = co_await std::move(publishing);
    // The sound of other applications, in the screen's stream, while the
    // start is still wanted.
    if (options.systemAudio && self && guard && room_.get() == r && publicationGate_.current(ticket)) {
      auto sounding = r->publishScreenAudio(kPrimaryStreamName);
      co_await std::move(sounding);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    // Whatever this start left published goes again.
    if (guard) {
      // Found by comparison with the earlier sids, because the screen may be published when the
      // sound fails, and a publishVideo that throws returns no publication to go by.
      std::vector<QString> left;
      for (TrackSource source : {TrackSource::ScreenShare, TrackSource::ScreenShareAudio}) {
        for (const QString& sid : localSidsOf(r, source, source == TrackSource::ScreenShare)) {
          if (!before.contains(sid)) left.push_back(sid);
        }
      }
      for (const QString& sid : left) {
        if (!guard) break;
        try {
          auto removing = r->unpublish(sid);
          co_await std::move(removing);
        } catch (const std::exception& e) {
          logSourceFailure("Kivora partial share cleanup failed: ", e);
        }
        if (!self) co_return;
      }
    }
    if (shareToken_ == token) shareToken_.reset();
    publicationGate_.release(ticket);
    std::rethrow_exception(failure);
  }
  if (guard && room_.get() == r && publicationGate_.current(ticket)) {
    if (options.systemAudio) {
      const std::vector<QString> screens = localSidsOf(r, TrackSource::ScreenShare, true);
      // Ties the sound to its screen: removeSource and reconcileScreenAudio use this sid to decide
      // when the sound has to go too.
      screenAudioOwner_ = screens.empty() ? std::nullopt : std::optional<QString>(screens.front());
    }
    publicationGate_.release(ticket);
    notifyListeners();
    co_return;
  }
  // Stopped, left or moved while it started: the share (and any sound it
  // published) goes again quietly.
  if (guard) {
    std::vector<QString> stale;
    // The screen is known from the returned publication; the sound is not returned here, so it is
    // found by its new sid.
    if (published) stale.push_back(published->sid);
    for (const QString& sid : localSidsOf(r, TrackSource::ScreenShareAudio, false)) {
      if (!before.contains(sid)) stale.push_back(sid);
    }
    for (const QString& sid : stale) {
      if (!guard) break;
      try {
        auto removing = r->unpublish(sid);
        co_await std::move(removing);
      } catch (const std::exception& e) {
        logSourceFailure("Kivora stale share cleanup failed: ", e);
      }
      if (!self) co_return;
    }
  }
  publicationGate_.release(ticket);
  notifyListeners();
}

QCoro::Task<void> LiveKitVoice::removeSource(QString sid) {
  MediaRoom* r = room_.get();
  ParticipantRef local = r ? r->localParticipant() : nullptr;
  if (!local) co_return;
  PublicationRef found;
  for (const PublicationRef& pub : local->publications) {
    // Only video matches, so the sid of an audio publication, like an unknown one, ends the call
    // without effect.
    if (pub->video && pub->sid == sid) found = pub;
  }
  if (!found) co_return;
  QPointer<LiveKitVoice> self(this);
  QPointer<MediaRoom> guard(r);
  const bool screen = found->source == TrackSource::ScreenShare;
  // Noted before the unpublish, since the owner may be cleared or replaced while it runs.
  const std::optional<QString> owner = screenAudioOwner_;
  const bool owned = owner && *owner == sid;
  std::vector<QString> audio = localSidsOf(r, TrackSource::ScreenShareAudio, false);
  auto removing = r->unpublish(sid);
  co_await std::move(removing);
  if (!self || !guard) co_return;
  // With screens S1 and S2 and the sound owned by S1, removing S2 keeps the sound, while removing
  // S1 ends it although S2 stays. Removing the last screen ends it even when no owner is recorded.
  if (screen && (owned || localVideoOf(r, TrackSource::ScreenShare).empty())) {
    auto silencing = stopScreenAudio(r, owner, std::move(audio));
    co_await std::move(silencing);
    if (!self) co_return;
  }
  notifyListeners();
}

}  // namespace kivora
