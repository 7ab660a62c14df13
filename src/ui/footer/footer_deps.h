#pragma once
// What the user footer and its menus read and call.
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

#include "ui/screen_texts.h"

class QWidget;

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
  // Ends the session, back to the sign-in page where another account can
  // sign in (the accounts menu).
  std::function<QCoro::Task<void>()> logout = {};
  // The signed-in user's full profile beside `context`'s window, on `tab`
  // when the profile has that tab.
  std::function<void(QWidget* context, QString tab)> showFullProfile = {};
  // Wraps the settings button in the learning paths' marker ("settings").
  std::function<QWidget*(QString target, QWidget* control)> learningTarget = {};
};

FooterDeps footerDeps(KivoraState& state, ShellNeighbours& neighbours);

}  // namespace kivora
