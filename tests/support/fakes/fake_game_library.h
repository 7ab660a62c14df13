#pragma once
// The game library of the tests: finds the games the test lists, counts its
// scans and finds nothing once disposed.
#include <stdexcept>
#include <vector>

#include "services/desktop/game_library_interface.h"

namespace kivora::test {

class FakeGameLibrary final : public GameLibrary {
 public:
  QCoro::Task<std::vector<InstalledGame>> scan() override {
    ++scans;
    if (failScan) throw std::runtime_error("launcher folders unreadable");
    if (disposed) co_return std::vector<InstalledGame>{};
    co_return games;
  }
  void dispose() override { disposed = true; }

  std::vector<InstalledGame> games;
  bool failScan = false;
  int scans = 0;
  bool disposed = false;
};

}  // namespace kivora::test
