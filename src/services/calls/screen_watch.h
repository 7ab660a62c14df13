#pragma once
// Which of the peers' screens the local user watches in a peer-to-peer call,
// and the previews of our own shared screen sent to the peers that follow
// the watch protocol. A watch follows the peer when it replaces its screen
// track; a screen nobody watches is never shown as video.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "model/async/clock.h"

namespace kivora {

// What the watch needs to know of one remote peer.
struct ScreenWatchPeer {
  QString id;
  // The ids of the peer's remote video tracks, in the order they arrived.
  QStringList videoTracks;
  // The source kind the peer announced for a track ("camera", "screen",
  // "screen_audio"), none for a track it did not announce.
  std::function<std::optional<QString>(const QString& trackId)> kindOf;
};

class ScreenWatch {
 public:
  // The peer's first video track announced as a screen.
  static std::optional<QString> remoteScreenId(const ScreenWatchPeer& peer);
  // The video track to show for the peer's screen (only while watched) or
  // camera; none when there is none to show.
  std::optional<QString> remoteVideoTrack(const ScreenWatchPeer& peer, bool screen) const;

  // Watching a screen no peer shares now fails with std::logic_error
  // "Screen publication unavailable" and changes nothing.
  void watch(const QString& screenId, const std::vector<ScreenWatchPeer>& peers);
  void unwatch(const QString& screenId);
  // The peer's screen track changed: the watch moves to its new screen
  // unless the watched one is still there. True when the watch moved.
  bool restorePeerScreen(const ScreenWatchPeer& peer);
  // The session ended.
  void clear();

  const QSet<QString>& watched() const { return watched_; }
  std::optional<QString> watchedFrom(const QString& userId) const;

 private:
  QSet<QString> watched_;
  QHash<QString, QString> watchedByPeer_;
};

// Every 45 s while a screen of ours is shared, one small picture of each of
// its video tracks goes to every peer that follows the watch protocol and
// has its data channel open.
class ScreenPreviewSender {
 public:
  static constexpr qint64 kIntervalMs = 45'000;

  struct PreviewPeer {
    QString id;
    bool followsWatch = false;
    bool channelOpen = false;
  };

  struct Hooks {
    // The session is open.
    std::function<bool()> open;
    // The video track ids of our shared screen stream, in order; empty while
    // nothing is shared.
    std::function<QStringList()> screenTracks;
    // Moves on whenever another screen stream is shared, so a pass notices.
    std::function<qint64()> shareRevision;
    std::function<qint64()> generation;
    // One frame of the track as a small PNG, none when there is no frame.
    std::function<QCoro::Task<std::optional<QByteArray>>(QString trackId)> capture;
    std::function<std::vector<PreviewPeer>()> peers;
    // A binary message on the peer's data channel.
    std::function<QCoro::Task<void>(QString peerId, QByteArray packet)> send;
  };

  ScreenPreviewSender(Clock& clock, Hooks hooks);

  // Our local streams changed: the periodic previews start (with one pass at
  // once) or stop as the shared screen now says.
  void sync();
  // One pass; a pass already running, a closed session or no share does
  // nothing. A failure ends the pass quietly.
  QCoro::Task<void> pass();
  void stop() { timer_.cancel(); }
  ~ScreenPreviewSender();
  ScreenPreviewSender(const ScreenPreviewSender&) = delete;
  ScreenPreviewSender& operator=(const ScreenPreviewSender&) = delete;

  bool running() const { return timer_.active(); }
  bool sending() const { return shared_->sending; }

 private:
  // What a pass needs; a pass still running when the sender goes keeps it
  // and finds `alive` false.
  struct Shared {
    Hooks hooks;
    bool sending = false;
    bool alive = true;
  };
  static QCoro::Task<void> passOf(std::shared_ptr<Shared> shared);
  static QCoro::Task<void> sendAll(std::shared_ptr<Shared> shared, qint64 generation, qint64 share);

  std::shared_ptr<Shared> shared_;
  ScopedTimer timer_;
};

}  // namespace kivora
