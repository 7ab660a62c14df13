/*
 * Holds coroutines at a PlayerGate so that a test chooses when and how an operation ends.
 * FakeMessagePlayers gives each new player to its caller and keeps a QPointer to it, through which
 * the test reaches it. Every audio play() gets a gate of its own, found in plays, while a video
 * has one gate for initialise(). Once let go, the coroutine reads fail and either throws
 * PlayerError or finishes.
 */
#pragma once
// Message players for tests: every play and video is recorded, a play or an
// initialisation can be held until the test settles it (or never settled),
// and the test drives position, duration, completion, frames and failures.
#include <QPointer>
#include <coroutine>
#include <memory>
#include <vector>

#include "platform/message_players.h"

namespace kivora {

// A gate a fake's operation waits on until the test opens or fails it.
struct PlayerGate {
  bool open = false;
  bool fail = false;
  std::coroutine_handle<> waiter;
  // The waiter is cleared before resume() because the coroutine runs on inside this call and may
  // drop the last reference to the gate; nothing here touches the gate afterwards.
  void settle(bool ok) {
    open = true;
    fail = !ok;
    if (auto h = waiter) {
      waiter = {};
      h.resume();
    }
  }
  struct Awaiter {
    PlayerGate* gate;
    bool await_ready() const noexcept { return gate->open; }
    // Room for one coroutine: a second one waiting on the same closed gate would replace the
    // first, which settle() could then no longer resume.
    void await_suspend(std::coroutine_handle<> h) noexcept { gate->waiter = h; }
    void await_resume() const noexcept {}
  };
};

class FakeAudioPlayer final : public AudioPlayer {
 public:
  struct Play {
    QByteArray bytes;
    QString contentType;
    std::shared_ptr<PlayerGate> gate;
  };

  QCoro::Task<void> play(QByteArray bytes, QString contentType) override {
    auto gate = std::make_shared<PlayerGate>();
    if (!hold) gate->open = true;
    // Decides only plays that are not held: settle() overwrites fail, so a held play settled with
    // true succeeds even with failNext set.
    if (failNext) gate->fail = true;
    plays.push_back(Play{bytes, contentType, gate});
    // The player may be deleted while the play is held. The coroutine's own reference keeps the
    // gate alive, and self turns null, so playing is not written to a dead object.
    QPointer<FakeAudioPlayer> self(this);
    co_await PlayerGate::Awaiter{gate.get()};
    if (gate->fail) throw PlayerError("fake refused the sound");
    if (self) self->playing = true;
  }
  QCoro::Task<void> stop() override {
    ++stops;
    playing = false;
    co_return;
  }
  QCoro::Task<void> dispose() override {
    disposed = true;
    playing = false;
    co_return;
  }
  void report(qint64 position, qint64 duration) {
    emit durationChanged(duration);
    emit positionChanged(position);
  }
  void finish() {
    playing = false;
    emit completed();
  }

  bool hold = false;
  // Not reset by a play: it stays in force until the test clears it.
  bool failNext = false;
  bool playing = false;
  bool disposed = false;
  int stops = 0;
  std::vector<Play> plays;
};

class FakeVideoPlayer final : public VideoPlayer {
 public:
  explicit FakeVideoPlayer(QString file) : file_(std::move(file)) {}

  QCoro::Task<void> initialise() override {
    initialising = true;
    // Keeps the gate alive if the player goes away during the wait; nothing after the await uses
    // the player.
    std::shared_ptr<PlayerGate> g = gate;
    co_await PlayerGate::Awaiter{g.get()};
    if (g->fail) throw PlayerError("fake cannot open the video");
  }
  void play() override {
    playing_ = true;
    ended_ = false;
    ++plays;
    emit changed();
  }
  void pause() override {
    playing_ = false;
    ++pauses;
    emit changed();
  }
  void seek(qint64 ms) override {
    position_ = ms;
    seeks.push_back(ms);
    emit changed();
  }
  bool playing() const override { return playing_; }
  bool ended() const override { return ended_; }
  bool failed() const override { return failed_; }
  qint64 position() const override { return position_; }
  qint64 duration() const override { return duration_; }
  QImage frame() const override { return frame_; }
  QCoro::Task<void> dispose() override {
    disposed = true;
    playing_ = false;
    co_return;
  }

  const QString& file() const { return file_; }
  void setTimes(qint64 position, qint64 duration) {
    position_ = position;
    duration_ = duration;
    emit changed();
  }
  // After setTimes(2000, 5000), a slot of changed() reads position 5000, ended and not playing.
  void end() {
    playing_ = false;
    ended_ = true;
    position_ = duration_;
    emit changed();
  }
  void breakDown() {
    failed_ = true;
    emit changed();
  }

  std::shared_ptr<PlayerGate> gate = std::make_shared<PlayerGate>();
  bool initialising = false;
  bool disposed = false;
  int plays = 0;
  int pauses = 0;
  std::vector<qint64> seeks;

 private:
  QString file_;
  bool playing_ = false;
  bool ended_ = false;
  bool failed_ = false;
  qint64 position_ = 0;
  qint64 duration_ = 0;
  QImage frame_;
};

class FakeMessagePlayers final : public MessagePlayers {
 public:
  std::unique_ptr<AudioPlayer> audioPlayer() override {
    if (unavailable) return nullptr;
    auto p = std::make_unique<FakeAudioPlayer>();
    // Copied once: changing holdPlays later does not affect players already made.
    p->hold = holdPlays;
    audio.push_back(p.get());
    return p;
  }
  std::unique_ptr<VideoPlayer> videoPlayer(QString file) override {
    if (unavailable) return nullptr;
    auto p = std::make_unique<FakeVideoPlayer>(std::move(file));
    // Opened before the caller gets the player, so its initialise() does not suspend.
    if (readyVideos) p->gate->open = true;
    videos.push_back(p.get());
    return p;
  }

  bool unavailable = false;
  bool holdPlays = false;
  bool readyVideos = false;
  // Not owned: each lives as long as the view that made it.
  std::vector<QPointer<FakeAudioPlayer>> audio;
  std::vector<QPointer<FakeVideoPlayer>> videos;
};

}  // namespace kivora
