#pragma once
// Installed-game detection.
#include <QString>
#include <vector>

namespace kivora {

struct InstalledGame {
  QString id;
  QString name;
  QString source;
  QString installPath;
  QString artPath;
  QString iconPath;
};

class GameLibrary {
 public:
  virtual ~GameLibrary() = default;
  // The games installed on this machine; nothing once disposed.
  virtual std::vector<InstalledGame> scan() = 0;
  // Marks it disposed and kills a running scan.
  virtual void dispose() = 0;
};

class StandbyGameLibrary final : public GameLibrary {
 public:
  std::vector<InstalledGame> scan() override { return {}; }
  void dispose() override {}
};

}  // namespace kivora
