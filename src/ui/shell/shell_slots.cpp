/*
 * Builds the views that fill the shell's slots, from a table of makers, and wraps the side column
 * in a call dock when one is set. Table and dock maker are static and shared by the whole process,
 * without a lock. The scoped classes exchange an entry and put the former one back when they end,
 * so overlapping ones for the same place have to end in reverse order.
 */
#include "ui/shell/shell_slots.h"

#include <QWidget>
#include <map>

#include "ui/shell/social_invitation_banner.h"
#include "ui/shell/voice_screen_deps.h"
#include "ui/voice/voice_connection.h"

namespace kivora {

namespace {

// The screens of the slots. Each neighbouring screen adds its line here
// when it is built; until then its slot stays empty.
std::map<ShellSlot, ShellSlotMaker>& slotMakers() {
  static std::map<ShellSlot, ShellSlotMaker> makers = {
      {ShellSlot::invitationBanner,
       [](KivoraState& state, QWidget* parent) -> QWidget* { return new SocialInvitationBanner(state, parent); }},
      {ShellSlot::voiceConnection,
       [](KivoraState& state, QWidget* parent) -> QWidget* { return new DesktopVoiceConnection(voiceDeps(state), parent); }},
  };
  return makers;
}

CallDockMaker& callDockMaker() {
  static CallDockMaker maker;
  return maker;
}

}  // namespace

QWidget* makeShellSlot(ShellSlot slot, KivoraState& state, QWidget* parent) {
  const auto found = slotMakers().find(slot);
  // An entry can exist with an empty maker, so both are tested.
  return found != slotMakers().end() && found->second ? found->second(state, parent) : nullptr;
}

QWidget* dockCalls(KivoraState& state, QWidget* column, QWidget* parent) {
  if (const CallDockMaker& maker = callDockMaker()) {
    if (QWidget* dock = maker(state, column, parent)) return dock;
  }
  // setParent hides a widget, so it is left out when the parent is already right.
  if (column->parentWidget() != parent) column->setParent(parent);
  return column;
}

// Reading with [] adds an empty maker for a slot that had none. before_ is then empty, which tells
// the destructor to erase the entry and not restore it.
ScopedShellSlot::ScopedShellSlot(ShellSlot slot, ShellSlotMaker maker) : slot_(slot), before_(slotMakers()[slot]) {
  slotMakers()[slot] = std::move(maker);
}

ScopedShellSlot::~ScopedShellSlot() {
  if (before_)
    slotMakers()[slot_] = before_;
  else
    slotMakers().erase(slot_);
}

ScopedCallDock::ScopedCallDock(CallDockMaker maker) : before_(callDockMaker()) { callDockMaker() = std::move(maker); }

ScopedCallDock::~ScopedCallDock() { callDockMaker() = before_; }

}  // namespace kivora
