/*
 * Finds out whether the desktop asks for less motion and passes the answer to a callback. A read
 * asks the settings portal over D-Bus first; when that succeeds, the settings are kept and the
 * change signal is followed, so the callback can run again later. When the bus or the portal does
 * not answer, the gsettings tool is run once instead and no changes are followed. Both ways end in
 * tell(), with true, false or no preference.
 */
#include "platform/linux/portal_reduced_motion_reader.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

namespace kivora {

namespace {

const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");
const QString kKde = QStringLiteral("org.kde.kdeglobals.KDE");

// Integers are accepted in either sign and in 32 or 64 bits. A bool or a string is not, although
// QVariant could convert it to a number.
bool isWholeNumber(const QVariant& v) {
  const int id = v.metaType().id();
  return id == QMetaType::UInt || id == QMetaType::Int || id == QMetaType::ULongLong || id == QMetaType::LongLong;
}

bool isNumber(const QVariant& v) { return isWholeNumber(v) || v.metaType().id() == QMetaType::Double; }

}  // namespace

const char* const PortalReducedMotionReader::portalService = "org.freedesktop.portal.Desktop";
const char* const PortalReducedMotionReader::portalPath = "/org/freedesktop/portal/desktop";
const char* const PortalReducedMotionReader::settingsInterface = "org.freedesktop.portal.Settings";

std::optional<bool> reducedMotionFromPortal(const QMap<QString, QVariantMap>& settings) {
  bool reduce = false;
  bool animate = false;
  // A missing group or key gives an invalid QVariant here, which fails the type checks below and
  // so counts as no wish.
  const QVariant standard = settings.value(kAppearance).value(QStringLiteral("reduced-motion"));
  // Values outside the two the portal defines count as no preference.
  if (isWholeNumber(standard) && standard.toLongLong() == 1) reduce = true;
  const QVariant gnome = settings.value(kGnome).value(QStringLiteral("enable-animations"));
  // Only a real bool counts. Animations switched off set reduce, switched on set animate.
  if (gnome.metaType().id() == QMetaType::Bool) (gnome.toBool() ? animate : reduce) = true;
  const QVariant kde = settings.value(kKde).value(QStringLiteral("AnimationDurationFactor"));
  // A factor of 0 sets reduce, 0.5 or 1 sets animate, and a negative one sets neither.
  if (isNumber(kde) && kde.toDouble() >= 0) (kde.toDouble() == 0 ? reduce : animate) = true;
  // Checked first so that one wish for less motion beats the others: GNOME's true together with a
  // KDE factor of 0 gives true.
  if (reduce) return true;
  if (animate) return false;
  return std::nullopt;
}

std::optional<bool> reducedMotionFromGsettings(const QByteArray& output) {
  // The tool ends its output with a newline, which would spoil the exact comparisons.
  const QByteArray value = output.trimmed();
  if (value == "false") return true;
  if (value == "true") return false;
  return std::nullopt;
}

PortalReducedMotionReader::PortalReducedMotionReader(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  // Without this registration QtDBus could not unpack the nested map that ReadAll returns.
  qDBusRegisterMetaType<QMap<QString, QVariantMap>>();
  if (!options_.busAddress.isEmpty()) {
    // QtDBus keeps connections by name, so each reader with its own bus address takes a unique
    // name and closes no one else's connection in the destructor.
    connectionName_ = QStringLiteral("kivora-motion-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection::connectToBus(options_.busAddress, connectionName_);
  }
}

PortalReducedMotionReader::~PortalReducedMotionReader() {
  // The signal is given up while the connection still exists; the named connection is dropped
  // after that.
  if (watching_)
    bus().disconnect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                     QString::fromLatin1(settingsInterface), QStringLiteral("SettingChanged"), this,
                     SLOT(settingChanged(QString, QString, QDBusVariant)));
  if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusConnection PortalReducedMotionReader::bus() const {
  return connectionName_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(connectionName_);
}

void PortalReducedMotionReader::read(Answer answer) {
  // Kept as a member rather than handed to the call, because later setting changes are reported
  // through it too.
  answer_ = std::move(answer);
  QDBusConnection connection = bus();
  if (!connection.isConnected()) {
    // Queued, so the answer comes after read() has returned, as it does when the bus is asked.
    // With this reader as the context object, the call is dropped if the reader is gone by then.
    QMetaObject::invokeMethod(
        this, [this] { readWithGsettings(); }, Qt::QueuedConnection);
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                                     QString::fromLatin1(settingsInterface), QStringLiteral("ReadAll"));
  call << QStringList{kAppearance, kGnome, kKde};
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QMap<QString, QVariantMap>> reply = *w;
    if (reply.isError()) {
      // No portal on this bus, or one too old for ReadAll.
      readWithGsettings();
      return;
    }
    settings_ = reply.value();
    // Followed only after a successful ReadAll, because settingChanged() updates the settings_
    // stored just above. watching_ records whether there is a connection for the destructor to
    // undo.
    watching_ = bus().connect(QString::fromLatin1(portalService), QString::fromLatin1(portalPath),
                              QString::fromLatin1(settingsInterface), QStringLiteral("SettingChanged"), this,
                              SLOT(settingChanged(QString, QString, QDBusVariant)));
    tell(reducedMotionFromPortal(settings_));
  });
}

void PortalReducedMotionReader::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  // The portal sends this signal for its other namespaces as well.
  if (group != kAppearance && group != kGnome && group != kKde) return;
  const std::optional<bool> before = reducedMotionFromPortal(settings_);
  settings_[group][key] = value.variant();
  const std::optional<bool> after = reducedMotionFromPortal(settings_);
  // The combined answers are compared, not the single values: a KDE factor going from 1 to 0.5
  // gives false both times, and nothing is told.
  if (after != before) tell(after);
}

void PortalReducedMotionReader::readWithGsettings() {
  if (options_.gsettings.isEmpty()) {
    tell(std::nullopt);
    return;
  }
  auto* proc = new QProcess(this);
  connect(proc, &QProcess::finished, this, [this, proc](int code, QProcess::ExitStatus status) {
    proc->deleteLater();
    // Output is read only after a normal exit with code 0; a crash or an error code counts as no
    // preference.
    const bool ok = status == QProcess::NormalExit && code == 0;
    tell(ok ? reducedMotionFromGsettings(proc->readAllStandardOutput()) : std::nullopt);
  });
  connect(proc, &QProcess::errorOccurred, this, [this, proc](QProcess::ProcessError error) {
    // A tool that crashed also reports finished; only a start that failed
    // ends here alone.
    if (error != QProcess::FailedToStart) return;
    proc->deleteLater();
    tell(std::nullopt);
  });
  proc->start(options_.gsettings, {QStringLiteral("get"), kGnome, QStringLiteral("enable-animations")});
}

void PortalReducedMotionReader::tell(std::optional<bool> reduced) {
  if (answer_) answer_(reduced);
}

std::unique_ptr<ReducedMotionReader> systemReducedMotionReader() {
  PortalReducedMotionReader::Options options;
  options.gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  return std::make_unique<PortalReducedMotionReader>(std::move(options));
}

}  // namespace kivora
