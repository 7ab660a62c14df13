// A lost signalling link is a new join: the media server keeps no session to
// resume into without an ICE restart, which webrtcbin cannot make. The room
// notes what it published and subscribed, joins again with the newest token,
// publishes the microphone (muted as it was), the cameras and screens (and a
// screen's audio) again
// and asks for the same remote publications.
#include <QDebug>
#include <algorithm>

#include "services/voice/livekit/livekit_room.h"

namespace kivora {

QCoro::Task<void> LiveKitRoom::rejoinOf(QPointer<LiveKitRoom> room) {
  if (!room) co_return;
  auto step = room->rejoin();
  co_await std::move(step);
}

QCoro::Task<void> LiveKitRoom::rejoin() {
  QPointer<LiveKitRoom> self(this);
  republish_.clear();
  resubscribe_.clear();
  for (const LocalTrack& track : localTracks_) {
    Republish again;
    again.capture = track.publication->capture;
    again.video = track.video;
    again.screenAudioStream = track.screenAudioStream;
    again.muted = track.publication->muted;
    republish_.push_back(std::move(again));
  }
  for (const auto& [sid, participant] : remotes_) {
    for (const PublicationRef& publication : participant->publications) {
      if (publication->subscribed) resubscribe_.push_back(publication->sid);
    }
  }
  if (signal_ && !signal_->token().isEmpty()) token_ = signal_->token();
  ++generation_;
  teardown();
  setConnection(RoomConnection::Reconnecting);

  try {
    auto joining = connect(url_, token_, connectOptions_);
    co_await std::move(joining);
  } catch (const std::exception&) {
    if (!self) co_return;
    // Only a rejoin that nothing overtook ends the room here; a disconnect
    // or a new connect meanwhile decides for itself.
    if (connection_ == RoomConnection::Connecting) {
      ++generation_;
      teardown();
      setConnection(RoomConnection::Disconnected);
    }
    qDebug().noquote() << "Kivora: media room rejoin failed";
    co_return;
  }
  if (!self) co_return;
  const qint64 generation = generation_;
  const std::vector<Republish> republish = std::exchange(republish_, {});
  const std::vector<QString> resubscribe = std::exchange(resubscribe_, {});

  for (const Republish& again : republish) {
    try {
      if (again.screenAudioStream) {
        auto publishing = publishScreenAudio(*again.screenAudioStream);
        co_await std::move(publishing);
      } else if (again.video) {
        auto publishing = publishVideo(*again.video);
        PublicationRef published = co_await std::move(publishing);
        if (!self || generation_ != generation) co_return;
        if (again.muted && published) {
          auto muting = mute(published, false);
          co_await std::move(muting);
        }
      } else {
        auto publishing = publishMicrophone(again.capture, again.muted);
        co_await std::move(publishing);
      }
    } catch (const std::exception&) {
      qDebug().noquote() << "Kivora: media room republish failed";
    }
    if (!self || generation_ != generation) co_return;
  }

  std::vector<std::pair<ParticipantRef, PublicationRef>> wanted;
  for (const auto& [psid, participant] : remotes_) {
    for (const PublicationRef& publication : participant->publications) {
      if (!publication->subscribed &&
          std::find(resubscribe.begin(), resubscribe.end(), publication->sid) != resubscribe.end())
        wanted.emplace_back(participant, publication);
    }
  }
  for (const auto& [participant, publication] : wanted) {
    auto subscribing = setSubscribed(participant, publication, true);
    co_await std::move(subscribing);
    if (!self || generation_ != generation) co_return;
  }
}

}  // namespace kivora
