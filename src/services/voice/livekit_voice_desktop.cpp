// The media-server engine's desktop sources: the listing of screens and
// windows, a source's thumbnail, extra screens, and the removal of the
// screen audio whose screen went.
#include <QDebug>
#include <QPointer>
#include <QUuid>
#include <cstdlib>
#include <cxxabi.h>
#include <stdexcept>
#include <typeinfo>

#include "services/voice/desktop_source_checks.h"
#include "services/voice/livekit/video_publish_settings.h"
#include "services/voice/livekit_voice.h"

namespace kivora {

namespace {

// By type only: an error's text may carry an address with its token.
void logDesktopFailure(const char* text, const std::exception& e) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : typeid(e).name());
  std::free(demangled);
  qDebug().noquote() << text + name;
}

QCoro::Task<void> screenAudioCleanupOf(QPointer<LiveKitVoice> self, QCoro::Task<void> removal,
                                       std::function<void()> finished) {
  try {
    co_await std::move(removal);
  } catch (const std::exception& e) {
    logDesktopFailure("Kivora screen audio cleanup failed: ", e);
  }
  if (self) finished();
}

}  // namespace

QCoro::Task<std::vector<DesktopCaptureSource>> LiveKitVoice::sources() {
  std::shared_ptr<DesktopSourceLister> lister = setup_.desktopSources;
  if (!lister) co_return std::vector<DesktopCaptureSource>{};
  QCoro::Task<std::vector<DesktopCaptureSource>> listing = lister->list(kDesktopThumbnailSize);
  std::vector<DesktopCaptureSource> listed = co_await std::move(listing);
  co_return listed;
}

QCoro::Task<QByteArray> LiveKitVoice::thumbnail(QString sourceId) {
  QCoro::Task<std::vector<DesktopCaptureSource>> listing = sources();
  const std::vector<DesktopCaptureSource> listed = co_await std::move(listing);
  co_return acceptedThumbnail(listed, sourceId);
}

QCoro::Task<void> LiveKitVoice::addScreenSource(QString sourceId) {
  QPointer<LiveKitVoice> self(this);
  // The listing starts at once, while this engine is certainly there.
  QCoro::Task<void> checking = requireAdditionalDesktopSource([this] { return sources(); }, sourceId);
  co_await std::move(checking);
  if (!self) co_return;
  // Its own stream, so it pairs with no screen audio.
  const QString trackId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  QCoro::Task<void> publishing = publishSource(true, extraScreenPublishOptions(sourceId, trackId, limits_));
  co_await std::move(publishing);
}

void LiveKitVoice::reconcileScreenAudio() {
  MediaRoom* r = room_.get();
  ParticipantRef local = r ? r->localParticipant() : nullptr;
  if (!local || !screenAudioOwner_) return;
  if (publicationGate_.openIsScreen()) return;
  for (const PublicationRef& pub : local->publications) {
    if (pub->video && pub->sid == *screenAudioOwner_) return;
  }
  if (screenAudioCleanups_.count(r)) return;
  screenAudioCleanups_.insert(r);
  std::vector<QString> sids;
  for (const PublicationRef& pub : local->publications) {
    if (!pub->video && pub->source == TrackSource::ScreenShareAudio) sids.push_back(pub->sid);
  }
  QPointer<LiveKitVoice> self(this);
  screenAudioCleanupOf(self, stopScreenAudio(r, screenAudioOwner_, std::move(sids)),
                       [self, r] { self->screenAudioCleanups_.erase(r); });
}

}  // namespace kivora
