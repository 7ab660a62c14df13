#pragma once
// A session bus of the test's own (dbus-daemon --session), so that stand-ins
// for desktop services can be registered without touching the user's bus.
// address() is empty when no dbus-daemon is installed; tests skip then.
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "support/await.h"

namespace kivora::test {

class PrivateBus {
 public:
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;
    process_.start(daemon,
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!process_.waitForStarted(5000)) return;
    waitUntil([&] { return process_.canReadLine(); }, 5000);
    address_ = QString::fromUtf8(process_.readLine()).trimmed();
  }
  ~PrivateBus() {
    process_.kill();
    process_.waitForFinished(5000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  QString address() const { return address_; }

 private:
  QProcess process_;
  QString address_;
};

}  // namespace kivora::test
