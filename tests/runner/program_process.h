#pragma once
// Starts the real program the way a user's desktop would, in a home folder of
// its own, and reads its desktop-channel trace.
#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

#include "support/await.h"

namespace kivora::test {

// A private home with its own runtime folder; every program started over it
// belongs to the same user session.
class ProgramHome {
 public:
  ProgramHome() {
    QDir(dir_.path()).mkpath("run");
    QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString path() const { return dir_.path(); }
  QString runtimeDir() const { return dir_.filePath("run"); }
  QString instanceFolder() const { return QDir(runtimeDir()).filePath("kivora"); }

  // The environment of a desktop session: never the test job's CI or
  // script-repository markers, which make the QA gate refuse the start as
  // designed. `extra` is applied last (a value of "\x7f" removes the name).
  QProcessEnvironment environment(const QHash<QString, QString>& extra = {}) const {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", path());
    env.insert("XDG_DATA_HOME", dir_.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
    env.insert("XDG_CACHE_HOME", dir_.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", runtimeDir());
    env.insert("KIVORA_DEBUG_CHANNEL", "1");
    env.remove("CI");
    env.remove("WINSCRIPT_REPO");
    env.remove("KIVORA_QA_PROFILE");
    for (auto it = extra.begin(); it != extra.end(); ++it) {
      if (it.value() == QStringLiteral("\x7f")) {
        env.remove(it.key());
      } else {
        env.insert(it.key(), it.value());
      }
    }
    return env;
  }

 private:
  QTemporaryDir dir_;
};

class Program {
 public:
  Program(const ProgramHome& home, QStringList arguments, const QHash<QString, QString>& extra = {}) {
    process_.setProcessEnvironment(home.environment(extra));
    // A test that dies (a crash, a time-out) takes its program with it
    // instead of leaving it running without its test.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { log_ += process_.readAllStandardError(); });
    process_.start(KIVORA_PROGRAM_BIN, arguments);
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  QProcess& process() { return process_; }
  const QByteArray& log() const { return log_; }

  // Waits until the trace holds `line` (a whole line).
  bool waitForLine(const QByteArray& line, int ms = 10000) {
    return waitUntil([&] { return lines().contains(line); }, ms);
  }
  QList<QByteArray> lines() const {
    QList<QByteArray> out;
    for (const QByteArray& l : log_.split('\n')) {
      if (!l.trimmed().isEmpty()) out.push_back(l.trimmed());
    }
    return out;
  }
  // The trace lines of the desktop channel, without the category prefix.
  QList<QByteArray> channelLines() const {
    QList<QByteArray> out;
    const QByteArray prefix = "kivora.desktop: ";
    for (const QByteArray& l : lines())
      if (l.startsWith(prefix)) out.push_back(l.mid(prefix.size()));
    return out;
  }
  // The first instance is up and has taken its links: from here on a later
  // start's link reaches it as "deepLink".
  bool waitUntilReady(int ms = 10000) {
    return waitUntil(
        [&] {
          for (const QByteArray& l : channelLines())
            if (l.startsWith("call initialLink(")) return true;
          return false;
        },
        ms);
  }
  bool waitForExit(int ms = 10000) {
    return waitUntil([&] { return process_.state() == QProcess::NotRunning; }, ms);
  }

 private:
  QProcess process_;
  QByteArray log_;
};

// How the trace writes a text.
inline QByteArray traced(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return "text[" + QByteArray::number(utf8.size()) + " #" +
         QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(8) + "]";
}

}  // namespace kivora::test
