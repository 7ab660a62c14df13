#pragma once
// Starting the client when the user signs in: an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/<desktop file name>.desktop", whose Exec is the
// running program quoted as a desktop entry wants it, with
// "--start-minimized". The desktop may switch an entry off with "Hidden=true"
// or "X-GNOME-Autostart-enabled=false"; the client reads that as waiting for
// the user's approval, never writes it back and keeps it when it stops
// starting itself.
#include <QString>
#include <optional>

namespace kivora {

struct AutostartPlace {
  // $XDG_CONFIG_HOME, else ~/.config.
  QString configHome;
  // "kivora" (the application's desktop file name).
  QString desktopFileName;
  // The running program's absolute path.
  QString program;

  static AutostartPlace current();
  QString entryPath() const;
};

struct StartupStatus {
  bool supported = true;
  bool enabled = false;
  bool requiresApproval = false;
  bool operator==(const StartupStatus&) const = default;
};

// The Exec value: the path in double quotes with ", `, $ and \ escaped, every
// backslash doubled again for the string value, "%" as "%%", then
// " --start-minimized". None for a path with a control character.
std::optional<QString> autostartExec(const QString& program);
// The whole entry for `program`, keeping the switch-off lines of `previous`.
QString autostartEntry(const QString& exec, const QString& previous = QString());
// What stays of `previous` when the client stops starting itself: none (the
// entry goes) unless the desktop had switched it off; then an entry without
// an Exec that keeps only the switch-off, so that enabling again still
// waits for the user's approval in the desktop's settings.
std::optional<QString> disabledAutostartEntry(const QString& previous);

// 0 and the status, or an errno: EINVAL for a path with a control character,
// or the failure of reading the entry.
int readStartupStatus(const AutostartPlace& place, StartupStatus* status);
// 0, or an errno: EACCES in the QA profile (nothing changes), EINVAL for a
// path with a control character, or the file's failure.
int setStartupEnabled(const AutostartPlace& place, bool enabled, bool qaProfile);

}  // namespace kivora
