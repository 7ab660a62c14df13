#pragma once
// The places of the shell that other screens fill: the social invitation
// and live co-host banners at the top of the notices, the voice connection
// strip under the channel sidebar, the user's footer floating over the side
// column, and the call dock around the whole column. A slot whose screen is
// not part of the program stays empty and takes no room; the call dock then
// hands the column through as it is. The screens are listed by hand in
// shell_slots.cpp, for the reason page_registry.cpp gives.
#include <functional>

class QWidget;

namespace kivora {

class KivoraState;

enum class ShellSlot { invitationBanner, cohostBanner, voiceConnection, userFooter };

using ShellSlotMaker = std::function<QWidget*(KivoraState& state, QWidget* parent)>;
// Returns the view that holds `column` (the column itself when there is no
// dock); it takes the column as its child.
using CallDockMaker = std::function<QWidget*(KivoraState& state, QWidget* column, QWidget* parent)>;

// The slot's view, or null while the slot has no screen.
QWidget* makeShellSlot(ShellSlot slot, KivoraState& state, QWidget* parent);
// `column` inside the call dock; `column` itself, given `parent`, when the
// program has no dock.
QWidget* dockCalls(KivoraState& state, QWidget* column, QWidget* parent);

// For tests and screen renders: a screen of their own in a slot, for the
// life of the object.
class ScopedShellSlot {
 public:
  ScopedShellSlot(ShellSlot slot, ShellSlotMaker maker);
  ~ScopedShellSlot();
  ScopedShellSlot(const ScopedShellSlot&) = delete;
  ScopedShellSlot& operator=(const ScopedShellSlot&) = delete;

 private:
  ShellSlot slot_;
  ShellSlotMaker before_;
};

class ScopedCallDock {
 public:
  explicit ScopedCallDock(CallDockMaker maker);
  ~ScopedCallDock();
  ScopedCallDock(const ScopedCallDock&) = delete;
  ScopedCallDock& operator=(const ScopedCallDock&) = delete;

 private:
  CallDockMaker before_;
};

}  // namespace kivora
