#pragma once
// Installed-game detection; the state only disposes it here.
namespace kivora {

class GameLibrary {
 public:
  virtual ~GameLibrary() = default;
  // Marks it disposed and kills a running scan.
  virtual void dispose() = 0;
};

class StandbyGameLibrary final : public GameLibrary {
 public:
  void dispose() override {}
};

}  // namespace kivora
