#pragma once
// The games installed for this user: Steam's libraries (its own folder, the
// older ~/.steam link and the Flatpak's), with their art, and the Epic games
// Heroic installed (its own and the Flatpak's settings). The files are read
// on a worker over plain values; a dispose mid-way makes the scan empty.
#include <QString>
#include <atomic>
#include <memory>

#include "model/async/clock.h"
#include "services/desktop/game_library_interface.h"

namespace kivora {

struct GameHomes {
  QString home;
  // $XDG_CONFIG_HOME, else home + "/.config".
  QString configHome;
  static GameHomes fromEnvironment();
};

// The whole scan, on the calling thread; empty once `disposed` is set.
std::vector<InstalledGame> scanGameHomes(const GameHomes& homes, const std::atomic<bool>& disposed);

class LinuxGameLibrary final : public GameLibrary {
 public:
  explicit LinuxGameLibrary(GameHomes homes = GameHomes::fromEnvironment(), Clock& clock = Clock::system());
  QCoro::Task<std::vector<InstalledGame>> scan() override;
  void dispose() override;

 private:
  GameHomes homes_;
  Clock& clock_;
  std::shared_ptr<std::atomic<bool>> disposed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace kivora
