#pragma once
// Test double of the key state: the keys the test holds down, and how often
// each was asked about.
#include <QHash>
#include <QSet>

#include "platform/key_state_source.h"

namespace kivora {

class FakeKeyStateSource final : public KeyStateSource {
 public:
  bool isDown(int virtualKey) override {
    ++asked_[virtualKey];
    return down_.contains(virtualKey);
  }
  bool systemWide() const override { return true; }

  void press(int virtualKey) { down_.insert(virtualKey); }
  void release(int virtualKey) { down_.remove(virtualKey); }
  int asked(int virtualKey) const { return asked_.value(virtualKey); }
  int askedInAll() const {
    int n = 0;
    for (int count : asked_) n += count;
    return n;
  }

 private:
  QSet<int> down_;
  QHash<int, int> asked_;
};

}  // namespace kivora
