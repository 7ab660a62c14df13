#pragma once
// The game library of the tests: finds the games the test lists, counts its
// scans and finds nothing once disposed.
#include <vector>

#include "services/desktop/game_library_interface.h"

namespace kivora::test {

class FakeGameLibrary final : public GameLibrary {
 public:
  std::vector<InstalledGame> scan() override {
    ++scans;
    if (disposed) return {};
    return games;
  }
  void dispose() override { disposed = true; }

  std::vector<InstalledGame> games;
  int scans = 0;
  bool disposed = false;
};

}  // namespace kivora::test
