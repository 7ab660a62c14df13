#include "ui/design/k_motion.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

namespace kivora {

namespace {
bool userReduce = false;
bool platformOff = false;
constexpr const char* kTickerOff = "kivoraTickerOff";
}  // namespace

int KMotion::of(const QWidget* context, int ms) { return animationsDisabled(context) ? 0 : ms; }

bool KMotion::animationsDisabled(const QWidget*) { return userReduce || platformOff; }

void KMotion::setUserReduceMotion(bool on) { userReduce = on; }
void KMotion::setPlatformAnimationsDisabled(bool on) { platformOff = on; }
bool KMotion::userReduceMotion() { return userReduce; }
bool KMotion::platformAnimationsDisabled() { return platformOff; }

void KMotion::readDesktopSetting() {
  // GNOME and most GTK desktops keep the switch in this key; elsewhere the
  // tool is missing and motion stays as the user set it.
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  if (tool.isEmpty() || !QCoreApplication::instance()) return;
  auto* proc = new QProcess(QCoreApplication::instance());
  QObject::connect(proc, &QProcess::finished, proc, [proc](int code, QProcess::ExitStatus status) {
    if (status == QProcess::NormalExit && code == 0) {
      const QByteArray out = proc->readAllStandardOutput().trimmed();
      if (out == "false") setPlatformAnimationsDisabled(true);
    }
    proc->deleteLater();
  });
  QObject::connect(proc, &QProcess::errorOccurred, proc, [proc](QProcess::ProcessError) { proc->deleteLater(); });
  proc->start(tool, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                     QStringLiteral("enable-animations")});
}

bool KMotion::tickerEnabled(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget())
    if (w->property(kTickerOff).toBool()) return false;
  return true;
}

void KMotion::setTickerEnabled(QWidget* subtree, bool enabled) {
  subtree->setProperty(kTickerOff, !enabled);
}

}  // namespace kivora
