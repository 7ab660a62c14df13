// The toasts on a real bus: a scripted notification server of the tests owns
// org.freedesktop.Notifications on a private bus and sees what the alerts
// send; its signals lead back into the toasts, and the same signal from any
// other process on the bus presses nothing.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUuid>

#include "engine/messenger_link.h"
#include "platform/linux/freedesktop_notifications.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "support/await.h"
#include "support/private_bus.h"
#include "support/scripted_notification_server.h"

namespace kivora {
namespace {

using test::await;
using test::PrivateBus;
using test::ScriptedNotificationServer;
using test::waitUntil;

// Counts the opens and lists the actions that a toast reports back. Its callbacks hold its
// address, so it must stay in place for as long as a toast can still call them.
struct Recorded {
  int opens = 0;
  std::vector<std::pair<QString, QString>> actions;
  DesktopAlerts::OpenAction open() {
    return [this] { ++opens; };
  }
  DesktopAlerts::ActionHandler act() {
    return [this](QString action, QString input) { return record(this, std::move(action), std::move(input)); };
  }
  // A static coroutine with everything passed as parameters, because those are copied into its
  // frame; the captures of a coroutine lambda would vanish together with the lambda.
  static QCoro::Task<void> record(Recorded* self, QString action, QString input) {
    self->actions.push_back({action, input});
    co_return;
  }
};

class DesktopAlertsBus : public testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp early and the test body does not run, but TearDown still does, so it
    // must cope with a server and alerts that were never made.
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    QGuiApplication::setDesktopFileName(QStringLiteral("kivora-test"));
    // Qt returns the existing connection when a name is already in use, so a fresh name per test
    // keeps one test's connection out of the next.
    clientName = QStringLiteral("alerts-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Plays the runner's end of the channel: every call the alerts make there is answered with
    // true.
    runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue(true); });
  }
  void TearDown() override {
    // The alerts go first, while the server and the connection they talk through still exist.
    alerts.reset();
    server.reset();
    QDBusConnection::disconnectFromBus(clientName);
  }
  // The server first (with these capabilities), then the alerts.
  void start(QStringList capabilities, bool silent = false) {
    server = std::make_unique<ScriptedNotificationServer>(bus.address(), std::move(capabilities));
    ASSERT_TRUE(server->ready());
    server->silent = silent;
    DesktopAlertsParts parts;
    parts.toasts = std::make_unique<FreedesktopNotifications>(QDBusConnection::connectToBus(bus.address(), clientName));
    parts.imageFolder = dir.filePath(QStringLiteral("notification-images"));
    alerts =
        std::make_unique<DesktopChannelAlerts>(MethodChannel(&link.application(), runner.name()), std::move(parts));
    // The text lookup returns the key in angle brackets, so the checks can tell which text was
    // asked for without depending on any translation.
    alerts->setCallbacks({}, [](const QString& key) { return QStringLiteral("<") + key + QStringLiteral(">"); }, {});
  }
  void notify(NotifyRequest request, Recorded& recorded) {
    // Taken before the call, so the wait below is for exactly one new toast whatever the test sent
    // earlier. The toast crosses the bus and need not have arrived when notify() returns.
    const size_t before = server->notified.size();
    await(alerts->notify(std::move(request), recorded.open(), recorded.act()));
    ASSERT_TRUE(waitUntil([&] { return server->notified.size() == before + 1; }, 5000));
  }

  // Declared first and so destroyed last, after everything that connects to it. Likewise `link`
  // must stand above `runner`, which is built on one of its ends.
  PrivateBus bus;
  QString clientName;
  QTemporaryDir dir;
  MessengerLink link;
  MethodChannel runner{&link.runner(), QStringLiteral("com.kivora.app/desktop")};
  std::unique_ptr<ScriptedNotificationServer> server;
  std::unique_ptr<DesktopChannelAlerts> alerts;
};

NotifyRequest dm(const char* body = "see you at 5") {
  NotifyRequest r;
  r.title = QStringLiteral("Ana");
  r.body = QString::fromUtf8(body);
  r.type = QStringLiteral("dm");
  r.channel = QStringLiteral("c1");
  return r;
}

TEST_F(DesktopAlertsBus, AServerThatDoesNotAnswerFailsTheStart) {
  // The server is on the bus but keeps silent, so init() has to give up by itself and report an
  // error instead of waiting on.
  start({QStringLiteral("actions")}, true);
  try {
    await(alerts->init(), 10000);
    ADD_FAILURE() << "init did not fail";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Local notifications initialization failed");
  }
  // A failed start must not leave the alerts marked as ready.
  EXPECT_FALSE(alerts->initialized());
}

TEST_F(DesktopAlertsBus, AToastCarriesItsHintsButtonsAndReplyBox) {
  start({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("inline-reply")});
  await(alerts->init());
  Recorded recorded;
  notify(dm(), recorded);
  const ScriptedNotificationServer::Notified& toast = server->notified.back();
  EXPECT_EQ(toast.appName, QStringLiteral("Kivora"));
  EXPECT_EQ(toast.summary, QStringLiteral("Ana"));
  EXPECT_EQ(toast.body, QStringLiteral("see you at 5"));
  EXPECT_EQ(toast.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("kivora-test"));
  EXPECT_EQ(toast.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
  // In the notification specification urgency 1 is normal, and a timeout of -1 leaves it to the
  // server how long the toast stays.
  EXPECT_EQ(toast.hints.value(QStringLiteral("urgency")).toInt(), 1);
  EXPECT_TRUE(toast.hints.value(QStringLiteral("image-path")).toString().startsWith(QStringLiteral("file:///")));
  EXPECT_EQ(toast.hints.value(QStringLiteral("x-kde-reply-placeholder-text")).toString(), QStringLiteral("<message>"));
  // Buttons travel as pairs of key and label. The label shows which text key was used, and
  // "default" is the key for a click on the toast itself.
  EXPECT_EQ(toast.pairs(),
            (QList<QPair<QString, QString>>{{QStringLiteral("default"), QStringLiteral("<open>")},
                                            {QStringLiteral("kivora:1:read"), QStringLiteral("<markRead>")},
                                            {QStringLiteral("inline-reply"), QStringLiteral("<reply>")}}));
  EXPECT_EQ(toast.timeout, -1);
}

TEST_F(DesktopAlertsBus, WithoutTheServersReplyBoxThereIsNoReplyButton) {
  start({QStringLiteral("actions"), QStringLiteral("body")});
  await(alerts->init());
  Recorded recorded;
  notify(dm(), recorded);
  const ScriptedNotificationServer::Notified& toast = server->notified.back();
  EXPECT_EQ(toast.pairs(),
            (QList<QPair<QString, QString>>{{QStringLiteral("default"), QStringLiteral("<open>")},
                                            {QStringLiteral("kivora:1:read"), QStringLiteral("<markRead>")}}));
  // The placeholder belongs to the reply box, so it must go together with the button when the
  // server does not offer "inline-reply".
  EXPECT_FALSE(toast.hints.contains(QStringLiteral("x-kde-reply-placeholder-text")));
}

TEST_F(DesktopAlertsBus, MessageTextIsNeverMarkup) {
  // With "body-markup" the server would read tags in the body, so `&`, `<` and `>` must arrive
  // escaped. Quotes stay as they are, since outside a tag they mean nothing.
  start({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")});
  await(alerts->init());
  Recorded recorded;
  notify(dm("<a href=\"x\">click</a> & <b>win</b>"), recorded);
  EXPECT_EQ(server->notified.back().body,
            QStringLiteral("&lt;a href=\"x\"&gt;click&lt;/a&gt; &amp; &lt;b&gt;win&lt;/b&gt;"));
  server->capabilities.removeAll(QStringLiteral("body-markup"));
}

TEST_F(DesktopAlertsBus, ACallIsUrgentAndStaysUp) {
  start({QStringLiteral("actions")});
  await(alerts->init());
  NotifyRequest call;
  call.title = QStringLiteral("Ana");
  call.body = QStringLiteral("is calling");
  call.type = QStringLiteral("call");
  Recorded recorded;
  notify(call, recorded);
  const ScriptedNotificationServer::Notified& toast = server->notified.back();
  // Urgency 2 is critical and a timeout of 0 means the toast does not expire, so a ringing call is
  // not taken away by the server's own timing.
  EXPECT_EQ(toast.hints.value(QStringLiteral("urgency")).toInt(), 2);
  EXPECT_EQ(toast.timeout, 0);
  EXPECT_EQ(toast.pairs().size(), 3);
}

TEST_F(DesktopAlertsBus, TheServersSignalsLeadBackIntoTheToast) {
  start({QStringLiteral("actions"), QStringLiteral("inline-reply")});
  await(alerts->init());
  Recorded recorded;
  notify(dm(), recorded);
  // The id is the one the server gave out; its signals name the toast by this number and by
  // nothing else.
  const uint id = server->notified.back().id;
  server->invokeAction(id, QStringLiteral("default"));
  ASSERT_TRUE(waitUntil([&] { return recorded.opens == 1; }, 5000));
  server->invokeAction(id, QStringLiteral("kivora:1:read"));
  server->reply(id, QStringLiteral("on my way"));
  ASSERT_TRUE(waitUntil([&] { return recorded.actions.size() == 2; }, 5000));
  // The handler gets the last part of the button's key, so "kivora:1:read" arrives as "read" with
  // no text. The server's separate reply signal arrives as "reply" with what was typed.
  EXPECT_EQ(recorded.actions[0], (std::pair<QString, QString>(QStringLiteral("read"), QString())));
  EXPECT_EQ(recorded.actions[1], (std::pair<QString, QString>(QStringLiteral("reply"), QStringLiteral("on my way"))));
}

TEST_F(DesktopAlertsBus, AnotherProcessOnTheBusPressesNothing) {
  start({QStringLiteral("actions")});
  await(alerts->init());
  Recorded recorded;
  notify(dm(), recorded);
  const uint id = server->notified.back().id;
  ScriptedNotificationServer::impostorInvokes(bus.address(), id, QStringLiteral("default"));
  ScriptedNotificationServer::impostorInvokes(bus.address(), id, QStringLiteral("kivora:1:read"));
  // The server's own press after them arrives; the impostor's never did.
  server->invokeAction(id, QStringLiteral("kivora:1:read"));
  ASSERT_TRUE(waitUntil([&] { return recorded.actions.size() == 1; }, 5000));
  // The condition is never true, so this just keeps things running for 200 ms and gives a wrongly
  // accepted press time to show up in the counts below.
  waitUntil([] { return false; }, 200);
  EXPECT_EQ(recorded.opens, 0);
  EXPECT_EQ(recorded.actions.size(), 1u);
}

TEST_F(DesktopAlertsBus, UnknownAndClosedToastsAnswerNothing) {
  start({QStringLiteral("actions")});
  await(alerts->init());
  Recorded recorded;
  notify(dm(), recorded);
  const uint id = server->notified.back().id;
  // An id that no toast has; it must be ignored and not fall to the one toast on show.
  server->invokeAction(id + 40, QStringLiteral("default"));
  server->closeByServer(id);
  // The close has to be processed before the next press, or the press would test an open toast.
  ASSERT_TRUE(waitUntil([&] { return alerts->shownToasts() == 0; }, 5000));
  server->invokeAction(id, QStringLiteral("default"));
  waitUntil([] { return false; }, 200);
  EXPECT_EQ(recorded.opens, 0);
}

TEST_F(DesktopAlertsBus, ANewServerForgetsTheOldOnesToasts) {
  start({QStringLiteral("actions")});
  await(alerts->init());
  Recorded recorded;
  notify(dm(), recorded);
  const uint id = server->notified.back().id;
  server.reset();
  server = std::make_unique<ScriptedNotificationServer>(bus.address(), QStringList{QStringLiteral("actions")});
  ASSERT_TRUE(server->ready());
  // The new server has shown nothing yet, so the count can fall to 0 just because the old server's
  // toasts are dropped when the name changes hands.
  ASSERT_TRUE(waitUntil([&] { return alerts->shownToasts() == 0; }, 5000));
  // Ids belong to the server that gave them out, so the old number coming from the new server must
  // not open the old toast.
  server->invokeAction(id, QStringLiteral("default"));
  waitUntil([] { return false; }, 200);
  EXPECT_EQ(recorded.opens, 0);
}

TEST_F(DesktopAlertsBus, SignOutAndTheEndWithdrawTheToasts) {
  start({QStringLiteral("actions")});
  await(alerts->init());
  Recorded recorded;
  notify(dm(), recorded);
  notify(dm("second"), recorded);
  // Withdraws both toasts yet leaves the alerts usable, as the third one shows; dispose() then
  // withdraws that too. `closed` adds up over the test, hence 2 and then 3.
  await(alerts->clearPrivateCache());
  ASSERT_TRUE(waitUntil([&] { return server->closed.size() == 2; }, 5000));
  notify(dm("third"), recorded);
  alerts->dispose();
  ASSERT_TRUE(waitUntil([&] { return server->closed.size() == 3; }, 5000));
  // The last id closed is the third toast's, so dispose() did not close one of the first two
  // again.
  EXPECT_EQ(server->closed.back(), server->notified.back().id);
}

}  // namespace
}  // namespace kivora
