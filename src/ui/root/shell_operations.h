#pragma once
// Operations the root view, the program entry and the tray start whose work
// belongs to areas of the state built on their own (selection, read state,
// threads, deep links, the report desk). The entry and
// the root hand each one over here; the area that owns the work overrides
// it. The defaults do what the state can already do by itself and nothing
// more, so every caller is wired and testable now.
#include <QString>
#include <qcoro/qcorotask.h>

#include "model/records/channel.h"

class QWidget;

namespace kivora {

class KivoraState;

class ShellOperations {
 public:
  virtual ~ShellOperations() = default;

  // ---- navigation -----------------------------------------------------------
  // Opens a guild of the user's list on its entry channel; nothing for a
  // restricted, sanctioned or guardian-locked session or an unknown guild.
  virtual QCoro::Task<void> selectGuild(KivoraState& state, QString guildId);
  // Opens a channel the user may read; otherwise the failure text
  // "noPermission" (or "ageVerificationRequired").
  virtual QCoro::Task<void> selectChannel(KivoraState& state, Channel channel);
  // Marks the open channel read.
  virtual QCoro::Task<void> acknowledge(KivoraState& state);
  // Closes the open thread.
  virtual void closeThread(KivoraState& state);
  // Every link that should act inside the client.
  virtual QCoro::Task<void> handleLink(KivoraState& state, QString link);

  // ---- dialogs of other areas ----------------------------------------------
  // The report desk, once at a time, for a signed-in, unrestricted account.
  virtual QCoro::Task<void> openReportDesk(QWidget* context);
};

}  // namespace kivora
