#include "platform/linux/child_shells.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace kivora {

namespace {

struct ProcessStat {
  QByteArray name;
  pid_t parent = 0;
  unsigned long long startTicks = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid ..."; the name may itself hold
// spaces and parentheses, so it ends at the last ')'. The start time is
// field 22.
std::optional<ProcessStat> readStat(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray line = file.read(4096);
  const qsizetype open = line.indexOf('(');
  const qsizetype close = line.lastIndexOf(')');
  if (open < 0 || close < open) return std::nullopt;
  ProcessStat stat;
  stat.name = line.mid(open + 1, close - open - 1);
  const QList<QByteArray> fields = line.mid(close + 2).split(' ');
  // fields[0] is field 3 (state).
  if (fields.size() < 20) return std::nullopt;
  bool ok1 = false, ok2 = false;
  stat.parent = static_cast<pid_t>(fields[1].toLong(&ok1));
  stat.startTicks = fields[19].toULongLong(&ok2);
  if (!ok1 || !ok2) return std::nullopt;
  return stat;
}

bool isShellName(QByteArray name) {
  name = name.toLower();
  if (name.endsWith(".exe")) name.chop(4);
  return name == "pwsh" || name == "powershell";
}

}  // namespace

QList<pid_t> childShells() {
  QList<pid_t> shells;
  const auto self = readStat(QStringLiteral("/proc/self/stat"));
  if (!self) return shells;
  const pid_t me = ::getpid();
  const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : entries) {
    bool numeric = false;
    const pid_t pid = static_cast<pid_t>(entry.toLong(&numeric));
    if (!numeric || pid == me) continue;
    const auto stat = readStat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat || stat->parent != me || !isShellName(stat->name)) continue;
    if (stat->startTicks < self->startTicks) continue;
    shells.push_back(pid);
  }
  return shells;
}

void terminateChildShells() {
  for (pid_t pid : childShells()) ::kill(pid, SIGKILL);
}

}  // namespace kivora
