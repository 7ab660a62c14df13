#pragma once
// What the user footer and its menus read and call.
#include <functional>

#include "ui/screen_texts.h"

namespace kivora {

class DesktopArea;
class KivoraState;
class NavigationArea;
class SessionArea;
class ShellNeighbours;
class VoiceArea;

struct FooterDeps {
  SessionArea& session;
  DesktopArea& desktop;
  VoiceArea& voice;
  NavigationArea& navigation;
  ScreenTexts texts;
  ShellNeighbours& neighbours;
  // The root's global change (a settings tab chosen from a menu).
  std::function<void()> changed;
};

FooterDeps footerDeps(KivoraState& state, ShellNeighbours& neighbours);

}  // namespace kivora
