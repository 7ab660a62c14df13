#include "platform/linux/autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>

namespace kivora {

namespace {

constexpr qint64 kEntryLimit = 65'536;

bool hasControl(const QString& text) {
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  return false;
}

// The lines a desktop writes to switch an entry off without removing it.
bool switchOffLine(const QString& line) {
  const QString l = line.trimmed();
  return l == QLatin1String("Hidden=true") || l == QLatin1String("X-GNOME-Autostart-enabled=false");
}

}  // namespace

AutostartPlace AutostartPlace::current() {
  AutostartPlace place;
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  place.configHome = config.startsWith(QLatin1Char('/')) ? config : QDir::homePath() + QStringLiteral("/.config");
  place.desktopFileName =
      QGuiApplication::desktopFileName().isEmpty() ? QStringLiteral("kivora") : QGuiApplication::desktopFileName();
  place.program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  return place;
}

QString AutostartPlace::entryPath() const {
  return configHome + QStringLiteral("/autostart/") + desktopFileName + QStringLiteral(".desktop");
}

std::optional<QString> autostartExec(const QString& program) {
  if (program.isEmpty() || hasControl(program)) return std::nullopt;
  QString quoted = program;
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  quoted.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  quoted.replace(QLatin1Char('`'), QStringLiteral("\\`"));
  quoted.replace(QLatin1Char('$'), QStringLiteral("\\$"));
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return QLatin1Char('"') + quoted + QStringLiteral("\" --start-minimized");
}

QString autostartEntry(const QString& exec, const QString& previous) {
  QString entry = QStringLiteral(
                      "[Desktop Entry]\n"
                      "Type=Application\n"
                      // The newest version the desktop's own validator knows.
                      "Version=1.4\n"
                      "Name=Kivora\n"
                      "Comment=Communities, messages, voice and calls\n"
                      "Exec=") +
                  exec + QStringLiteral("\nTerminal=false\n");
  for (const QString& line : previous.split(QLatin1Char('\n')))
    if (switchOffLine(line)) entry += line.trimmed() + QLatin1Char('\n');
  return entry;
}

std::optional<QString> disabledAutostartEntry(const QString& previous) {
  QString kept;
  for (const QString& line : previous.split(QLatin1Char('\n')))
    if (switchOffLine(line)) kept += line.trimmed() + QLatin1Char('\n');
  if (kept.isEmpty()) return std::nullopt;
  return QStringLiteral("[Desktop Entry]\nType=Application\nName=Kivora\n") + kept;
}

int readStartupStatus(const AutostartPlace& place, StartupStatus* status) {
  const std::optional<QString> exec = autostartExec(place.program);
  if (!exec || hasControl(place.configHome) || hasControl(place.desktopFileName)) return EINVAL;
  StartupStatus out;
  QFile file(place.entryPath());
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) return EACCES;
    const QString text = QString::fromUtf8(file.read(kEntryLimit));
    bool registered = false;
    bool switchedOff = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      if (line.trimmed() == QStringLiteral("Exec=") + *exec) registered = true;
      if (switchOffLine(line)) switchedOff = true;
    }
    out.requiresApproval = registered && switchedOff;
    out.enabled = registered && !switchedOff;
  }
  *status = out;
  return 0;
}

int setStartupEnabled(const AutostartPlace& place, bool enabled, bool qaProfile) {
  if (qaProfile) return EACCES;
  const std::optional<QString> exec = autostartExec(place.program);
  if (!exec || hasControl(place.configHome) || hasControl(place.desktopFileName)) return EINVAL;
  const QString path = place.entryPath();
  if (!enabled && !QFileInfo::exists(path)) return 0;
  QString previous;
  QFile old(path);
  if (old.open(QIODevice::ReadOnly)) previous = QString::fromUtf8(old.read(kEntryLimit));
  old.close();
  const std::optional<QString> next = enabled ? std::optional<QString>(autostartEntry(*exec, previous))
                                              : disabledAutostartEntry(previous);
  if (!next) return QFile::remove(path) ? 0 : EACCES;
  if (!QDir().mkpath(QFileInfo(path).path())) return EACCES;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return EACCES;
  file.write(next->toUtf8());
  return file.commit() ? 0 : EIO;
}

}  // namespace kivora
