#pragma once
// The names of the running programs, read from /proc: for each process the
// lower-cased file name of its executable and of its first argument after
// the last "/" or "\" (a game run through Wine or Proton shows its own
// "C:\...\game.exe" there, while its executable is the loader).
#include <QString>
#include <QStringList>

namespace kivora {

// In /proc's order, without repeats; processes that end or hide their
// details while they are read are skipped.
QStringList runningProcessNames(const QString& procRoot = QStringLiteral("/proc"));

// The lower-cased name after the last "/" or "\"; empty for an empty path.
QString processBaseName(const QString& path);

}  // namespace kivora
