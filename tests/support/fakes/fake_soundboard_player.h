#pragma once
// The soundboard player of the tests: keeps the state's playing policy so a
// test can ask it, records the clips played (by "sound_id", else "id"),
// the stops and the policy checks, and stops a clip as the real player
// would when the policy no longer lets it play.
#include <QStringList>
#include <stdexcept>

#include "model/json.h"
#include "services/media/soundboard_player_interface.h"

namespace kivora::test {

class FakeSoundboardPlayer final : public SoundboardPlayer {
 public:
  explicit FakeSoundboardPlayer(SoundboardPolicy p) : policy(std::move(p)) {}

  QCoro::Task<void> play(Json sound) override {
    if (failPlay) throw std::runtime_error("clip unreadable");
    const Json& id = field(sound, "sound_id");
    played << (id.is_null() ? stringAt(sound, "id") : string(id));
    sender = stringAt(sound, "user_id");
    playing = policy.mayPlay() && policy.senderVolume(sender) > 0;
    co_return;
  }
  void stop() override {
    ++stops;
    playing = false;
  }
  void syncPolicy() override {
    ++syncs;
    if (playing && (!policy.mayPlay() || policy.volume() <= 0 || policy.senderVolume(sender) <= 0)) stop();
  }
  QCoro::Task<void> dispose() override {
    ++disposals;
    co_return;
  }

  SoundboardPolicy policy;
  bool failPlay = false;
  bool playing = false;
  QString sender;
  QStringList played;
  int stops = 0;
  int syncs = 0;
  int disposals = 0;
};

}  // namespace kivora::test
