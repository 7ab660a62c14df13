#pragma once

// Starts the Node tools that stand in for the far side of a call or for the
// media server (tools/test-peer, tools/test-sfu). Their libwebrtc raises its
// encoder threads to real-time priority when it may, and a process running as
// root may: on a machine of two cores those threads then take both cores from
// the client under test, whose media threads starve until its waits time out.
// The tools start without the right to raise their priority, so they compete
// as ordinary processes; everything else about them is unchanged.

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <unistd.h>

#include <utility>

namespace kivora::test {

// Program and arguments that run `program args` without CAP_SYS_NICE when we
// are root (where setpriv is missing, the command runs as it is).
inline std::pair<QString, QStringList> withoutRealtimePriority(QString program, QStringList args) {
  const QString setpriv = QStringLiteral("/usr/bin/setpriv");
  if (::geteuid() != 0 || !QFileInfo(setpriv).isExecutable()) return {std::move(program), std::move(args)};
  QStringList wrapped{QStringLiteral("--bounding-set"), QStringLiteral("-sys_nice"), QStringLiteral("--inh-caps"),
                      QStringLiteral("-sys_nice"), std::move(program)};
  wrapped += args;
  return {setpriv, wrapped};
}

}  // namespace kivora::test
