#pragma once
// The game library of the tests: finds the games the test lists, counts its
// scans, finds nothing once disposed, and fails or waits when told to.
#include <stdexcept>
#include <vector>

#include "services/desktop/game_library_interface.h"
#include "support/fakes/fake_gate.h"

namespace kivora::test {

class FakeGameLibrary final : public GameLibrary {
 public:
  // The games listed when the scan starts; it passes `gate` before it ends.
  QCoro::Task<std::vector<InstalledGame>> scan() override {
    ++scans;
    const std::vector<InstalledGame> found = disposed ? std::vector<InstalledGame>{} : games;
    co_await gate.pass();
    if (failScan) throw std::runtime_error("launcher folders unreadable");
    co_return found;
  }
  void dispose() override { disposed = true; }

  std::vector<InstalledGame> games;
  bool failScan = false;
  FakeGate gate;
  int scans = 0;
  bool disposed = false;
};

}  // namespace kivora::test
