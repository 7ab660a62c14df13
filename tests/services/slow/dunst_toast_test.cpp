// A toast on a real notification daemon: dunst on a private X server and a
// private bus shows it, and `dunstctl action 0` (which fires only the
// default action) leads back into the conversation the toast is about.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include "engine/messenger_link.h"
#include "platform/linux/freedesktop_notifications.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "services/desktop/notification_activation.h"
#include "support/await.h"
#include "support/desktop/x_desktop.h"
#include "support/private_bus.h"

namespace kivora {
namespace {

using test::await;
using test::PrivateBus;
using test::PrivateXServer;
using test::waitUntil;

// Starts dunst on a private display and bus, waits until it owns the notification service there,
// and only then builds the DesktopChannelAlerts that talk to it through FreedesktopNotifications.
// A request goes out through notify() to the daemon; dunstctl then fires the action, and the
// answer comes back over the bus into route(), which collects it in routed, while the window
// raiser counts in raised. Where dunst, Xvfb or dbus-daemon is missing the test is skipped.
class NotificationOnDunst : public testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty()) GTEST_SKIP() << "no dunst";
    if (!x.ready()) GTEST_SKIP() << "no Xvfb";
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    // The system's environment is the base, so programs are still found by PATH. dunstctl gets
    // this same environment later and so reaches the same daemon.
    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), x.display());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // No configuration of the developer's: dunst's defaults.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("HOME"), home.path());
    dunst.setProcessEnvironment(environment);
    // Error output is merged in, so that the message of the wait below shows all that dunst
    // printed when it does not come up.
    dunst.setProcessChannelMode(QProcess::MergedChannels);
    dunst.start(QStringLiteral("dunst"), {});
    ASSERT_TRUE(dunst.waitForStarted(5000));
    // Qt keeps bus connections by name and would hand back an existing one for a name in use, so
    // each fixture takes a fresh name.
    clientName = QStringLiteral("dunst-client-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), clientName);
    // A started process does not own its bus name yet. Without this wait the alerts could look for
    // a daemon that is not there.
    ASSERT_TRUE(waitUntil(
        [&] {
          return client.interface()->isServiceRegistered(QString::fromLatin1(FreedesktopNotifications::kService));
        },
        10000))
        << dunst.readAll().toStdString();
    // Answers every call on the runner's end of the link with true, so that a call the alerts make
    // over their channel gets a reply.
    runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue(true); });
    DesktopAlertsParts parts;
    parts.toasts = std::make_unique<FreedesktopNotifications>(client);
    parts.imageFolder = home.filePath(QStringLiteral("notification-images"));
    alerts =
        std::make_unique<DesktopChannelAlerts>(MethodChannel(&link.application(), runner.name()), std::move(parts));
    alerts->setCallbacks([this](Json map) { return route(this, std::move(map)); },
                         [](const QString& key) { return key; }, {});
    alerts->setWindowRaiser([this] { ++raised; });
  }
  // Also runs after a skip or a failed assertion in SetUp, when alerts may still be null and dunst
  // not started.
  void TearDown() override {
    // The alerts go first, while the daemon and the bus connection they use still exist.
    alerts.reset();
    if (dunst.state() != QProcess::NotRunning) {
      dunst.terminate();
      if (!dunst.waitForFinished(3000)) dunst.kill();
      // Collects the process after a kill; if it has already ended, this returns at once.
      dunst.waitForFinished(3000);
    }
    QDBusConnection::disconnectFromBus(clientName);
  }
  // The parameters are taken by value and live in the coroutine's own frame, so nothing depends on
  // the lambda that called it. The fixture itself must outlive the task.
  static QCoro::Task<void> route(NotificationOnDunst* self, Json map) {
    self->routed.push_back(std::move(map));
    co_return;
  }
  // What dunstctl printed; empty when it failed.
  QString dunstctl(const QStringList& arguments) {
    QProcess ctl;
    ctl.setProcessEnvironment(environment);
    ctl.start(QStringLiteral("dunstctl"), arguments);
    if (!ctl.waitForFinished(10000) || ctl.exitCode() != 0) return QString();
    // The added space tells a success that prints nothing, " ", from a failure, which is empty. A
    // count of one therefore reads "1 ".
    return QString::fromUtf8(ctl.readAllStandardOutput()).trimmed() + QStringLiteral(" ");
  }

  // Members are destroyed in reverse order, so dunst goes before the bus and the display it runs
  // on. The callbacks of alerts write to routed and raised, which are declared after it; the reset
  // in TearDown keeps that in order.
  PrivateXServer x;
  PrivateBus bus;
  QTemporaryDir home;
  QProcessEnvironment environment;
  QProcess dunst;
  QString clientName;
  MessengerLink link;
  MethodChannel runner{&link.runner(), QStringLiteral("com.kivora.app/desktop")};
  std::unique_ptr<DesktopChannelAlerts> alerts;
  std::vector<Json> routed;
  int raised = 0;
};

TEST_F(NotificationOnDunst, TheDefaultActionOpensTheConversation) {
  await(alerts->init());
  ASSERT_TRUE(alerts->initialized());
  NotifyRequest request;
  request.title = QStringLiteral("Ana Lima");
  request.body = QStringLiteral("@demo are you coming to the call?");
  request.type = QStringLiteral("mention");
  request.channel = QStringLiteral("c1");
  request.guild = QStringLiteral("g1");
  request.mention = true;
  request.routing = Json{{"kind", "mention"}, {"channel_id", "c1"}, {"message_id", "m42"}};
  await(alerts->notify(request, {}, [](QString, QString) -> QCoro::Task<void> { co_return; }));
  ASSERT_EQ(alerts->shownToasts(), 1);
  // shownToasts() is the count on the application's side; this asks the daemon. Until the toast is
  // displayed, action 0 would have nothing to act on.
  ASSERT_TRUE(waitUntil(
      [&] {
        return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}) == QStringLiteral("1 ");
      },
      5000));
  // For a person to look at: KIVORA_TOAST_GRAB names a PNG to save the
  // screen with the toast into.
  if (const QString grab = qEnvironmentVariable("KIVORA_TOAST_GRAB"); !grab.isEmpty()) {
    // The condition is never true, so this is a plain pause of half a second before the picture is
    // taken.
    waitUntil([] { return false; }, 500);
    QProcess grabber;
    grabber.setProcessEnvironment(environment);
    grabber.start(QStringLiteral(KIVORA_GRAB_BIN), {grab});
    EXPECT_TRUE(grabber.waitForFinished(10000) && grabber.exitCode() == 0)
        << grabber.readAllStandardError().toStdString();
  }
  // Position 0: the newest toast on screen.
  EXPECT_FALSE(dunstctl({QStringLiteral("action"), QStringLiteral("0")}).isEmpty());
  // The action comes back over the bus some time after dunstctl has ended. This must be an ASSERT,
  // since routed[0] is read next.
  ASSERT_TRUE(waitUntil([&] { return !routed.empty(); }, 10000));
  // The request's routing map returns unchanged except for "action", which is added on the way
  // back.
  EXPECT_EQ(routed[0], (Json{{"kind", "mention"}, {"channel_id", "c1"}, {"message_id", "m42"}, {"action", "open"}}));
  EXPECT_EQ(raised, 1);
}

}  // namespace
}  // namespace kivora
