#pragma once
// Installed-game detection.
#include <QString>
#include <vector>
#include <qcoro/qcorotask.h>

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
  // The games installed on this machine; nothing once disposed. Reading the
  // launchers' folders takes its time, so the scan completes later.
  virtual QCoro::Task<std::vector<InstalledGame>> scan() = 0;
  // Marks it disposed and kills a running scan.
  virtual void dispose() = 0;
};

class StandbyGameLibrary final : public GameLibrary {
 public:
  QCoro::Task<std::vector<InstalledGame>> scan() override { co_return std::vector<InstalledGame>{}; }
  void dispose() override {}
};

}  // namespace kivora
