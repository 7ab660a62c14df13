/*
 * Lists the programs that are running by walking the numbered folders of a proc file system. Each
 * process can give two names, from its executable link and from its first argument, and a set
 * keeps the list free of repeats.
 */
#include "platform/linux/proc_processes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace kivora {

namespace {
// Enough for any first argument; a longer command line is cut, not read whole.
constexpr qint64 kCommandLineBytes = 4096;
}  // namespace

QString processBaseName(const QString& path) {
  // lastIndexOf gives -1 when there is no separator, so mid(0) keeps the whole name.
  // "C:\Games\Run.EXE" becomes "run.exe".
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(slash + 1).toLower();
}

QStringList runningProcessNames(const QString& procRoot) {
  QStringList names;
  QSet<QString> seen;
  auto add = [&](const QString& name) {
    if (name.isEmpty() || seen.contains(name)) return;
    seen.insert(name);
    names.append(name);
  };
  const QDir proc(procRoot);
  for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    bool numeric = false;
    entry.toLongLong(&numeric);
    if (!numeric) continue;
    const QString folder = proc.filePath(entry);
    // An unreadable link gives an empty target, which add() drops; the command line is still
    // tried.
    add(processBaseName(QFileInfo(folder + QStringLiteral("/exe")).symLinkTarget()));
    QFile cmdline(folder + QStringLiteral("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = cmdline.read(kCommandLineBytes);
    // Arguments are separated by zero bytes, so the first one ends at the first of them.
    const qsizetype end = bytes.indexOf('\0');
    add(processBaseName(QString::fromUtf8(end < 0 ? bytes : bytes.left(end))));
  }
  return names;
}

}  // namespace kivora
