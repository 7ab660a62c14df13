#pragma once
// What the channel sidebar, its menus and the server menu read and call:
// the state's areas, the service for the few requests the menus send
// themselves, the per-device preference store and the neighbouring
// screens' hooks.
#include <functional>

#include "ui/screen_texts.h"

namespace kivora {

class CommunityArea;
class DesktopArea;
class HttpApi;
class KivoraState;
class MessagesArea;
class NavigationArea;
class Preferences;
class SessionArea;
class ShellNeighbours;
class VoiceArea;
template <typename T>
class ValueSignal;

struct SidebarDeps {
  NavigationArea& navigation;
  CommunityArea& community;
  MessagesArea& messages;
  DesktopArea& desktop;
  VoiceArea& voice;
  SessionArea& session;
  HttpApi& api;
  // The store of this device; null until start-up opened it.
  std::function<Preferences*()> preferences;
  ScreenTexts texts;
  ShellNeighbours& neighbours;
  // Steps whenever a channel's unread or mention marks change.
  ValueSignal<int>* unread = nullptr;
  // The root's global change, for a failure text set from a menu.
  std::function<void()> changed;
  // The language's revision (the rows rebuild on a new language).
  std::function<qint64()> languageRevision;
  // Wraps a navigation row in the learning paths' marker for its page
  // (target); none leaves the row as it is.
  std::function<QWidget*(QString target, QWidget* control)> learningTarget = {};
  // The phone list's inline learning invitation (it hides itself when there
  // is nothing to offer); none: no invitation.
  std::function<QWidget*()> learningInvitation = {};
};

SidebarDeps sidebarDeps(KivoraState& state, ShellNeighbours& neighbours);

}  // namespace kivora
