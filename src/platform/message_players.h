#pragma once
// The players of message media: voice notes and sounds, and videos. Their
// bytes are downloaded by the caller. A sound plays from memory; a video
// plays from a file the caller writes into a private temporary folder
// (owner-only) and removes on every way out. The system's players live in a module opened at the
// first playback (platform/linux/message_player_audio.cpp); tests use the
// fakes of platform/fake.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>
#include <qcoro/qcorotask.h>

namespace kivora {

struct PlayerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class AudioPlayer : public QObject {
  Q_OBJECT
 public:
  // Plays `bytes` of `contentType`; completes once it plays. Throws
  // PlayerError for bytes the player cannot play. A second play replaces
  // the first.
  virtual QCoro::Task<void> play(QByteArray bytes, QString contentType) = 0;
  // Ends the playback and lets go of its bytes; nothing when idle.
  virtual QCoro::Task<void> stop() = 0;
  virtual QCoro::Task<void> dispose() = 0;

 signals:
  void positionChanged(qint64 ms);
  void durationChanged(qint64 ms);
  void completed();
};

class VideoPlayer : public QObject {
  Q_OBJECT
 public:
  // Opens the file; completes once the video can play. Throws PlayerError.
  virtual QCoro::Task<void> initialise() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(qint64 ms) = 0;
  virtual bool playing() const = 0;
  virtual bool ended() const = 0;
  virtual bool failed() const = 0;
  virtual qint64 position() const = 0;
  virtual qint64 duration() const = 0;
  // The picture now (null before the first frame).
  virtual QImage frame() const = 0;
  // Stops and lets go of the file. Throws when the player failed to stop.
  virtual QCoro::Task<void> dispose() = 0;

 signals:
  void changed();
};

class MessagePlayers {
 public:
  virtual ~MessagePlayers() = default;
  // A player; null when this computer has none.
  virtual std::unique_ptr<AudioPlayer> audioPlayer() = 0;
  virtual std::unique_ptr<VideoPlayer> videoPlayer(QString file) = 0;
};

}  // namespace kivora
