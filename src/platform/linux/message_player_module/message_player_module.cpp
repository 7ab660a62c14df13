// The message-player module: Qt Multimedia's media player behind the plain
// table of message_player_abi.h, for voice notes, sounds and videos of
// messages. A video's frames are handed over as RGBA rows.
#include <QAudioOutput>
#include <QBuffer>
#include <QImage>
#include <QMediaPlayer>
#include <QObject>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include "platform/linux/message_player_abi.h"

struct KivoraMessagePlayer {
  // The bytes of a playback from memory; declared before the player, which
  // reads them until it goes.
  QBuffer memory;
  QMediaPlayer player;
  QAudioOutput output;
  QVideoSink* sink = nullptr;
  bool failed = false;
  ~KivoraMessagePlayer() { delete sink; }
};

namespace {

KivoraMessagePlayer* create(KivoraMessagePlayerEvents events, bool video) {
  auto* made = new KivoraMessagePlayer;
  made->player.setAudioOutput(&made->output);
  auto changed = [events] {
    if (events.changed) events.changed(events.context);
  };
  QObject::connect(&made->player, &QMediaPlayer::mediaStatusChanged, &made->player, changed);
  QObject::connect(&made->player, &QMediaPlayer::playbackStateChanged, &made->player, changed);
  QObject::connect(&made->player, &QMediaPlayer::positionChanged, &made->player, changed);
  QObject::connect(&made->player, &QMediaPlayer::durationChanged, &made->player, changed);
  QObject::connect(&made->player, &QMediaPlayer::errorOccurred, &made->player, [made, changed] {
    made->failed = true;
    changed();
  });
  if (video) {
    made->sink = new QVideoSink;
    made->player.setVideoSink(made->sink);
    QObject::connect(made->sink, &QVideoSink::videoFrameChanged, made->sink, [events](const QVideoFrame& frame) {
      if (!events.frame || !frame.isValid()) return;
      const QImage image = frame.toImage().convertToFormat(QImage::Format_RGBA8888);
      if (image.isNull()) return;
      events.frame(events.context, image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
    });
  }
  return made;
}

void destroy(KivoraMessagePlayer* p) {
  if (!p) return;
  // Signals of the stop would reach a player that is going away.
  QObject::disconnect(&p->player, nullptr, nullptr, nullptr);
  if (p->sink) QObject::disconnect(p->sink, nullptr, nullptr, nullptr);
  p->player.stop();
  delete p;
}

void setSource(KivoraMessagePlayer* p, const char* address) {
  p->failed = false;
  p->player.setSource(QUrl(QString::fromUtf8(address)));
}

void setSourceBytes(KivoraMessagePlayer* p, const char* bytes, long long size, const char* contentType) {
  p->failed = false;
  // The player lets go of the buffer before its bytes change.
  p->player.setSource(QUrl());
  p->memory.close();
  p->memory.setData(bytes, qsizetype(size));
  p->memory.open(QIODevice::ReadOnly);
  p->player.setSourceDevice(&p->memory, QUrl(QString::fromUtf8(contentType)));
}

int status(const KivoraMessagePlayer* p) {
  if (p->failed || p->player.error() != QMediaPlayer::NoError) return kKivoraPlayerFailed;
  switch (p->player.mediaStatus()) {
    case QMediaPlayer::NoMedia:
      return kKivoraPlayerEmpty;
    case QMediaPlayer::LoadingMedia:
      return kKivoraPlayerLoading;
    case QMediaPlayer::EndOfMedia:
      return kKivoraPlayerEnded;
    case QMediaPlayer::InvalidMedia:
      return kKivoraPlayerFailed;
    default:
      return kKivoraPlayerReady;
  }
}

bool playing(const KivoraMessagePlayer* p) { return p->player.playbackState() == QMediaPlayer::PlayingState; }
long long position(const KivoraMessagePlayer* p) { return p->player.position(); }
long long duration(const KivoraMessagePlayer* p) { return p->player.duration(); }
void play(KivoraMessagePlayer* p) { p->player.play(); }
void pause(KivoraMessagePlayer* p) { p->player.pause(); }
void stop(KivoraMessagePlayer* p) { p->player.stop(); }
void seek(KivoraMessagePlayer* p, long long ms) { p->player.setPosition(ms); }
void setVolume(KivoraMessagePlayer* p, float volume) { p->output.setVolume(volume); }

constexpr KivoraMessagePlayerModule kModule{
    kKivoraMessagePlayerVersion,
    create,
    destroy,
    setSource,
    setSourceBytes,
    status,
    playing,
    position,
    duration,
    play,
    pause,
    stop,
    seek,
    setVolume,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KivoraMessagePlayerModule* kivora_message_player_module() {
  return &kModule;
}
