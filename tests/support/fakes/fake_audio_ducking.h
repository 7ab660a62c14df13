#pragma once
// The ducking service of the tests: records every call in order, as "begin",
// "stop" or "update:<user speaks>:<others speak>" (1 or 0), and the
// preferences it was given.
#include <QStringList>
#include <vector>

#include "services/media/audio_ducking_interface.h"

namespace kivora::test {

class FakeAudioDucking final : public AudioDucking {
 public:
  void configure(DuckingPreference p) override {
    AudioDucking::configure(p);
    configured.push_back(p);
  }
  QCoro::Task<void> begin() override {
    calls << QStringLiteral("begin");
    co_return;
  }
  QCoro::Task<void> update(bool userSpeaks, bool othersSpeak) override {
    calls << QStringLiteral("update:%1:%2").arg(int(userSpeaks)).arg(int(othersSpeak));
    co_return;
  }
  QCoro::Task<void> stop() override {
    calls << QStringLiteral("stop");
    co_return;
  }

  QStringList calls;
  std::vector<DuckingPreference> configured;
};

}  // namespace kivora::test
