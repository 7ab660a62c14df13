#pragma once
// Sound players of the tests: they record what they were asked, finish
// loading when the test says so (or at once), and end a sound on request.
#include <QPointer>
#include <coroutine>
#include <memory>
#include <vector>

#include "platform/alert_audio.h"

namespace kivora {

class FakeAlertAudio final : public AlertAudio {
 public:
  // Shared with the players, which may be deleted after the audio.
  struct Counters {
    bool holdLoads = false;
    bool failLoads = false;
    int alive = 0;
    int plays = 0;
  };

  class Player final : public AlertPlayer {
   public:
    explicit Player(std::shared_ptr<Counters> audio) : audio_(std::move(audio)) { ++audio_->alive; }
    ~Player() override { --audio_->alive; }

    QCoro::Task<void> load(QString source) override {
      this->source = source;
      if (audio_->holdLoads) co_await Wait{this};
      if (audio_->failLoads) throw AlertAudioError("sound not loaded");
    }
    void setVolume(double v) override { volume = v; }
    void setLooping(bool l) override { looping = l; }
    void play() override {
      playing = true;
      ++audio_->plays;
    }
    void stop() override { playing = false; }
    // The sound ended by itself.
    void finish() {
      playing = false;
      emit completed();
    }
    void releaseLoad() {
      if (auto h = std::exchange(waiter, {})) h.resume();
    }

    QString source;
    double volume = -1;
    bool looping = false;
    bool playing = false;
    std::coroutine_handle<> waiter;

   private:
    struct Wait {
      Player* player;
      bool await_ready() const noexcept { return false; }
      void await_suspend(std::coroutine_handle<> h) { player->waiter = h; }
      void await_resume() const noexcept {}
    };
    std::shared_ptr<Counters> audio_;
  };

  std::unique_ptr<AlertPlayer> createPlayer() override {
    auto player = std::make_unique<Player>(counters);
    players.push_back(player.get());
    return player;
  }
  // The players made so far that still live, oldest first.
  std::vector<Player*> living() {
    std::vector<Player*> out;
    for (const QPointer<Player>& p : players)
      if (p) out.push_back(p.data());
    return out;
  }

  std::shared_ptr<Counters> counters = std::make_shared<Counters>();
  std::vector<QPointer<Player>> players;
};

}  // namespace kivora
