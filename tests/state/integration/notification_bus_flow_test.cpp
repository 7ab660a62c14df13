// A mention written in a second session reaches the first one as a toast on
// the desktop's notification server (a scripted one on a private bus), and
// pressing that toast opens the conversation it is about.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QUuid>

#include "engine/messenger_link.h"
#include "model/api_path.h"
#include "platform/linux/freedesktop_notifications.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/dev_service_process.h"
#include "support/fixtures/state_fixture.h"
#include "support/private_bus.h"
#include "support/scripted_notification_server.h"

namespace kivora::test {
namespace notification_bus_tests {

// Runs a client state with the real desktop alerts against a scripted notification server on a
// private bus, while a second client writes the messages. The fixture starts the service and the
// server; signInWithAlerts builds the watched client, and a second session posts through its own
// API. What the alerts show or withdraw is read from the server's notified and closed records.
// Presses and replies are injected at the server, so they travel back over the bus into the state.
// Toasts arrive asynchronously, so an expected one is awaited with waitUntil, and an absent one is
// checked only after a short wait.
constexpr const char* kLounge = "200000000000000001";
constexpr const char* kGeneral = "300000000000000102";

class NotificationDeliveryOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip leaves the test body out but TearDown still runs, so TearDown has to cope with
    // pointers that were never filled.
    if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    // The virtual call is made here and not in a constructor, so a derived fixture's list is the
    // one the server offers.
    server = std::make_unique<ScriptedNotificationServer>(bus.address(), capabilities());
    ASSERT_TRUE(server->ready());
    // Qt keeps bus connections by name for the whole process. A fixed name could hand a later test
    // the connection to an earlier test's bus, so each test makes its own.
    clientName = QStringLiteral("state-alerts-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Plays the native side of the desktop channel and answers every call with true, so the alerts
    // never wait for a runner that does not exist here.
    runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue(true); });
  }
  void TearDown() override {
    // The clients go first, while the server, the link and the bus are still there for whatever
    // their shutdown does. The connection name is released last, once no client uses it.
    demo.reset();
    marina.reset();
    server.reset();
    QDBusConnection::disconnectFromBus(clientName);
  }

  virtual QStringList capabilities() const { return {QStringLiteral("actions"), QStringLiteral("body")}; }

  // The demo account with this computer's real alerts on the private bus.
  void signInDemo() { signInWithAlerts(test::demo::kEmail, test::demo::kPassword); }
  void signInWithAlerts(const char* email, const char* password) {
    // The hook replaces the alerts of this one client. It has to have run by the end of
    // initialize(), because real is dereferenced right after it.
    StateFixture::Options options{.service = &service};
    options.services = [this](KivoraServices& services) {
      DesktopAlertsParts parts;
      parts.toasts =
          std::make_unique<FreedesktopNotifications>(QDBusConnection::connectToBus(bus.address(), clientName));
      parts.imageFolder = pictures.filePath(QStringLiteral("notification-images"));
      auto alerts =
          std::make_unique<DesktopChannelAlerts>(MethodChannel(&link.application(), runner.name()), std::move(parts));
      // Ownership moves to the services on the next line; real only observes and must not be used
      // after demo is reset.
      real = alerts.get();
      services.alerts = std::move(alerts);
    };
    demo = std::make_unique<StateFixture>(options);
    demo->initialize();
    ASSERT_TRUE(real->initialized()) << "the scripted server answered the start";
    demo->signIn(email, password);
    ASSERT_TRUE(demo->waitForReady());
  }
  // Built without the services hook, so this client has no connection to the private bus and every
  // toast the server records comes from the first one.
  void signInMarina() {
    marina = std::make_unique<StateFixture>(StateFixture::Options{.service = &service});
    marina->initialize();
    marina->signIn(test::demo::kFriendMarinaEmail, test::demo::kFriendMarinaPassword);
    ASSERT_TRUE(marina->waitForReady());
  }

  // Members are destroyed in reverse order, so the bus declared first outlives everything that
  // talks over it. In the same way link has to stand before runner, which is built from it.
  PrivateBus bus;
  DevServiceProcess service;
  std::unique_ptr<ScriptedNotificationServer> server;
  QString clientName;
  QTemporaryDir pictures;
  MessengerLink link;
  // The runner end of the link; the alerts hold the application end under the same channel name,
  // which is how their calls reach the handler set in SetUp.
  MethodChannel runner{&link.runner(), QStringLiteral("com.kivora.app/desktop")};
  DesktopChannelAlerts* real = nullptr;
  std::unique_ptr<StateFixture> demo;
  std::unique_ptr<StateFixture> marina;
};

TEST_F(NotificationDeliveryOnTheBus, AMentionFromASecondSessionToastsAndItsPressOpensTheChannel) {
  signInDemo();
  signInMarina();
  KivoraState& a = *demo->state;
  // Were the channel open already, the wait after the press would succeed without the press doing
  // anything.
  ASSERT_NE(a.navigation().channelId(), QLatin1String(kGeneral)) << "the channel is not open before the press";

  const QString content = QStringLiteral("are you coming? <@") + QLatin1String(test::demo::kUserId) + QLatin1Char('>');
  // Posted straight through the API, so the test depends on the receiving side and not on the
  // sender's message handling.
  const Json sent =
      await(marina->state->api().request(
                QStringLiteral("POST"),
                apiPath({QStringLiteral("channels"), QLatin1String(kGeneral), QStringLiteral("messages")}),
                Json{{"content", content.toStdString()}}),
            10000);
  ASSERT_FALSE(stringAt(sent, "id").isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !server->notified.empty(); }, 10000)) << "the toast reached the server";
  const ScriptedNotificationServer::Notified& toast = server->notified.front();
  EXPECT_TRUE(toast.summary.startsWith(QStringLiteral("Marina"))) << toast.summary.toStdString();
  EXPECT_TRUE(toast.summary.contains(QStringLiteral("#general"))) << toast.summary.toStdString();
  // The body is the text as written: the mention stays in its raw form with the user's id and is
  // not replaced by a name.
  EXPECT_EQ(toast.body, content);
  EXPECT_TRUE(toast.hints.contains(QStringLiteral("image-path"))) << "the sender's picture";

  // In the freedesktop protocol the action key "default" stands for a press on the notification
  // itself, not on one of its buttons.
  server->invokeAction(toast.id, QStringLiteral("default"));
  ASSERT_TRUE(waitUntil([&] { return a.navigation().channelId() == QLatin1String(kGeneral); }, 10000))
      << "the press opened the channel";
  EXPECT_EQ(a.navigation().guildId(), QLatin1String(kLounge));
  EXPECT_EQ(a.navigation().page(), QStringLiteral("chat"));
  EXPECT_EQ(server->notified.size(), 1u);
}

TEST_F(NotificationDeliveryOnTheBus, AToastOfASignedOutAccountIsWithdrawnAndPressesNothing) {
  signInDemo();
  signInMarina();
  KivoraState& a = *demo->state;
  const QString content = QStringLiteral("ping <@") + QLatin1String(test::demo::kUserId) + QLatin1Char('>');
  await(marina->state->api().request(
            QStringLiteral("POST"),
            apiPath({QStringLiteral("channels"), QLatin1String(kGeneral), QStringLiteral("messages")}),
            Json{{"content", content.toStdString()}}),
        10000);
  ASSERT_TRUE(waitUntil([&] { return !server->notified.empty(); }, 10000));
  // Copied before the sign-out, since the test goes on using the id after the toast has been
  // withdrawn.
  const uint id = server->notified.front().id;
  await(a.logout(), 10000);
  EXPECT_TRUE(waitUntil([&] { return server->closed.contains(id); }, 5000)) << "sign-out withdraws the toast";
  // The server sends the press although the toast is closed, as can happen when a click crosses
  // the withdrawal. The client has to drop it by itself.
  server->invokeAction(id, QStringLiteral("default"));
  // The condition is never true, so this is a plain wait of 300 ms that gives a wrongly routed
  // press time to show up.
  waitUntil([] { return false; }, 300);
  EXPECT_FALSE(a.navigation().pendingNotification().has_value()) << "a withdrawn toast routes nothing";
}

// A server that offers the reply box.
class NotificationOwnerOnTheBus : public NotificationDeliveryOnTheBus {
 protected:
  QStringList capabilities() const override {
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("inline-reply")};
  }
};

TEST_F(NotificationOwnerOnTheBus, AReplyPressedAfterAnotherAccountSignedInSendsNothing) {
  signInDemo();
  signInMarina();
  KivoraState& a = *demo->state;
  const QString content = QStringLiteral("lunch? <@") + QLatin1String(test::demo::kUserId) + QLatin1Char('>');
  await(marina->state->api().request(
            QStringLiteral("POST"),
            apiPath({QStringLiteral("channels"), QLatin1String(kGeneral), QStringLiteral("messages")}),
            Json{{"content", content.toStdString()}}),
        10000);
  ASSERT_TRUE(waitUntil([&] { return !server->notified.empty(); }, 10000));
  const uint id = server->notified.front().id;
  const QString post = QStringLiteral("POST /channels/") + QLatin1String(kGeneral) + QStringLiteral("/messages");
  const auto posts = [&] { return demo->requests().count(post); };
  // Marina's own message went to the same path, so the check compares with the count before the
  // switch and not with zero.
  const qsizetype before = posts();

  // Another member of the same server signs in on this computer, without a
  // sign-out in between.
  demo->signIn(test::demo::kFriendTomasEmail, test::demo::kFriendTomasPassword);
  // The switch has to be complete here; a reply under the old account would prove nothing about
  // the new one.
  ASSERT_EQ(a.session().user()->id(), QLatin1String(test::demo::kFriendTomasId));
  EXPECT_TRUE(waitUntil([&] { return server->closed.contains(id); }, 5000)) << "the account's toast is withdrawn";
  // Answers the first account's toast by its old id while the second account is signed in.
  server->reply(id, QStringLiteral("on my way"));
  waitUntil([] { return false; }, 500);
  EXPECT_EQ(posts(), before) << "nothing was sent in the new account's name";
}

TEST_F(NotificationDeliveryOnTheBus, ATeenWhoseGuardianAllowsNoNotificationsGetsNoToast) {
  signInWithAlerts(test::demo::kTeenNinaEmail, test::demo::kTeenNinaPassword);
  KivoraState& teen = *demo->state;
  ASSERT_TRUE(teen.session().teen());
  // Both conditions are needed: a false flag could also be the value before the controls were
  // read. Only with the request in the log does it count as the guardian's answer.
  ASSERT_TRUE(waitUntil(
      [&] {
        return !teen.session().guardianNotificationsAllowed() &&
               demo->requests().contains(QStringLiteral("GET /family/") + QLatin1String(test::demo::kTeenNinaId) +
                                         QStringLiteral("/controls"));
      },
      10000))
      << "the guardian's controls were read";
  auto sofia = std::make_unique<StateFixture>(StateFixture::Options{.service = &service});
  sofia->initialize();
  sofia->signIn(test::demo::kSofiaEmail, test::demo::kSofiaPassword);
  ASSERT_TRUE(sofia->waitForReady());
  await(sofia->state->api().request(QStringLiteral("POST"),
                                    apiPath({QStringLiteral("channels"), QLatin1String(test::demo::kSofiaNinaDmId),
                                             QStringLiteral("messages")}),
                                    Json{{"content", "are you there?"}}),
        10000);
  // Shows that the message did cause a notification for this account, so the empty list below is
  // the client's decision and not a message that never arrived.
  ASSERT_TRUE(waitUntil([&] { return demo->sawEvent("NOTIFICATION"); }, 10000)) << "the service told her";
  waitUntil([] { return false; }, 300);
  EXPECT_TRUE(server->notified.empty()) << "no toast for a teen whose guardian turned them off";
}

}  // namespace notification_bus_tests
}  // namespace kivora::test
