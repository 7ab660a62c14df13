// A toast's presses act for the account it was shown to, and only for it:
// the state's toasts on this computer's real desktop alerts (with a
// notification server of the tests), pressed the way the server presses
// them, through their routing data.
#include <gtest/gtest.h>

#include "engine/messenger_link.h"
#include "platform/fake/fake_toast_service.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "services/desktop/notification_activation.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "support/fakes/fake_rest.h"

namespace kivora::test {
namespace notification_owner_tests {

const Json kAna = {{"id", "2"}, {"display_name", "Ana"}};

Json mentionOf(const char* messageId, const char* channelId = "c1", const char* kind = "mention") {
  return Json{{"kind", kind}, {"channel_id", channelId}, {"message_id", messageId}, {"author", kAna}, {"body", "hi"}};
}

// The messaging scene with the program's desktop alerts, connected as the
// start-up connects them.
class ToastScene {
 public:
  ToastScene() {
    runner.setMethodCallHandler([](MethodCall) -> QCoro::Task<EncodableValue> { co_return EncodableValue(true); });
    StateFixtureOptions options;
    options.services = [this](KivoraServices& services) {
      DesktopAlertsParts parts;
      auto service = std::make_unique<FakeToastService>();
      toasts = service.get();
      parts.toasts = std::move(service);
      auto real = std::make_unique<DesktopChannelAlerts>(MethodChannel(&link.application(), runner.name()),
                                                         std::move(parts));
      alerts = real.get();
      services.alerts = std::move(real);
    };
    m = std::make_unique<MessagingScene>(std::move(options));
    m->s()._connectAlerts();
    await(alerts->init());
  }

  // The toast the server shows for this payload.
  FakeToastService::Shown deliver(const Json& payload) {
    const size_t before = toasts->shown.size();
    await(m->s().desktop().deliverNotification(payload, false));
    EXPECT_EQ(toasts->shown.size(), before + 1) << "one toast";
    return toasts->shown.empty() ? FakeToastService::Shown{} : toasts->shown.back();
  }
  // The key of the button whose press carries `action`; empty for none.
  static QString buttonFor(const FakeToastService::Shown& shown, const char* action) {
    for (const auto& [key, label] : shown.toast.actions)
      if (field(decodeNotificationActivation(key), "action") == action) return key;
    return QString();
  }
  // Presses a button (or types a reply) as the server reports it, and lets
  // what it started run.
  void press(const FakeToastService::Shown& shown, const char* action) {
    const QString key = buttonFor(shown, action);
    ASSERT_FALSE(key.isEmpty()) << "no button " << action;
    toasts->press(shown.id, key);
    m->settle();
  }
  void reply(const FakeToastService::Shown& shown, const QString& text) {
    toasts->reply(shown.id, text);
    m->settle();
  }
  void signInAs(const char* id, const char* family) {
    m->h.signInLocally(QString::fromLatin1(id), Json::object(), QString::fromLatin1(family));
    m->seed();
  }

  MessengerLink link;
  MethodChannel runner{&link.runner(), QStringLiteral("com.kivora.app/desktop")};
  FakeToastService* toasts = nullptr;
  DesktopChannelAlerts* alerts = nullptr;
  std::unique_ptr<MessagingScene> m;
};

TEST(NotificationOwner, TheReplyButtonAnswersInItsChannelForItsAccount) {
  ToastScene t;
  MessagingScene& m = *t.m;
  m.rest.on("POST", "/channels/c1/messages", message("90", "c1", "1", "2024-05-01T10:00:00Z"));
  const FakeToastService::Shown shown = t.deliver(mentionOf("85"));
  ASSERT_TRUE(shown.toast.replyLabel.has_value()) << "a channel's toast offers the reply box";
  t.reply(shown, QStringLiteral("   "));
  EXPECT_EQ(m.rest.count("POST", "/channels/c1/messages"), 0) << "a blank reply sends nothing";
  t.reply(shown, QStringLiteral("  on my way "));
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("POST", "/channels/c1/messages") == 1; }, 5000));
  const Json body = m.rest.lastBody("POST", "/channels/c1/messages");
  EXPECT_EQ(field(body, "content"), "on my way");
  EXPECT_EQ(field(body, "reply_to"), "85");
  // Read up to the channel's newest message: the reply just sent.
  m.rest.on("GET", "/channels/c1/messages", Json::array({message("90", "c1", "1", "2024-05-01T10:00:00Z")}));
  t.press(shown, "read");
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("POST", "/channels/c1/messages/90/ack") == 1; }, 5000))
      << m.rest.requests().join(' ').toStdString();

  // Another account signs in: the toast goes, and its presses, even one
  // that still reached the alerts, do nothing.
  t.signInAs("5", "family-b");
  EXPECT_TRUE(t.toasts->closedIds.contains(shown.id)) << "the old account's toast is withdrawn";
  t.reply(shown, QStringLiteral("late"));
  t.press(shown, "read");
  t.alerts->activate(ToastScene::buttonFor(shown, "read"), QString(), 1);
  m.settle();
  EXPECT_EQ(m.rest.count("POST", "/channels/c1/messages"), 1);
  EXPECT_EQ(m.rest.count("POST", "/channels/c1/messages/90/ack"), 1);
}

TEST(NotificationOwner, TheSameAccountInAnotherSessionFamilyActsNoMore) {
  ToastScene t;
  MessagingScene& m = *t.m;
  const FakeToastService::Shown shown = t.deliver(mentionOf("86"));
  m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-z"));
  m.seed();
  EXPECT_TRUE(t.toasts->closedIds.contains(shown.id)) << "a new session family withdraws the toasts";
  t.reply(shown, QStringLiteral("hello"));
  m.settle();
  EXPECT_EQ(m.rest.count("POST", "/channels/c1/messages"), 0);
  // A toast shown to the new session answers again.
  m.rest.on("POST", "/channels/c1/messages", message("91", "c1", "1", "2024-05-01T10:00:00Z"));
  const FakeToastService::Shown fresh = t.deliver(mentionOf("87"));
  t.reply(fresh, QStringLiteral("hello"));
  EXPECT_TRUE(waitUntil([&] { return m.rest.count("POST", "/channels/c1/messages") == 1; }, 5000));
}

TEST(NotificationOwner, AReplyIntoABlockedConversationSendsNothing) {
  ToastScene t;
  MessagingScene& m = *t.m;
  m.community().editChannel(Json("d1"), [](Json& c) {
    c["dm_send_code"] = "dm_blocked";
    c["can_send"] = false;
    return true;
  });
  const FakeToastService::Shown shown = t.deliver(mentionOf("95", "d1", "dm"));
  t.reply(shown, QStringLiteral("hey"));
  ASSERT_TRUE(waitUntil([&] { return m.nav().channelId() == QLatin1String("d1"); }, 5000))
      << "the press opened the conversation";
  m.settle();
  EXPECT_EQ(m.rest.count("POST", "/channels/d1/messages"), 0);
}

TEST(NotificationOwner, ACallsButtonsAnswerOrDeclineOnlyForTheAccountThatRang) {
  ToastScene t;
  MessagingScene& m = *t.m;
  const Json ringing = {{"id", "k1"}, {"channel_id", "d1"}};
  const Json call = {
      {"kind", "call"}, {"call_id", "k1"}, {"channel_id", "d1"}, {"author", kAna}, {"body", "voiceCall"}};
  m.s().voice().ring(ringing);
  const FakeToastService::Shown old = t.deliver(call);
  ASSERT_FALSE(ToastScene::buttonFor(old, "decline").isEmpty());

  // The same call id rings for the account signed in now: the old toast's
  // buttons are not its own.
  t.signInAs("5", "family-b");
  m.s().voice().ring(ringing);
  t.press(old, "decline");
  t.alerts->activate(ToastScene::buttonFor(old, "decline"), QString(), 1);
  t.alerts->activate(ToastScene::buttonFor(old, "answer"), QString(), 1);
  m.settle();
  EXPECT_EQ(m.rest.count("POST", "/calls/k1/decline"), 0);
  EXPECT_EQ(m.rest.count("POST", "/calls/k1/accept"), 0);
  EXPECT_TRUE(m.s().voice().incomingCall().has_value()) << "still ringing";

  // The press launches the call as the service lists it.
  m.rest.on("GET", "/calls/active", Json::array({ringing}));
  const FakeToastService::Shown fresh = t.deliver(call);
  t.press(fresh, "decline");
  EXPECT_TRUE(waitUntil([&] { return m.rest.count("POST", "/calls/k1/decline") == 1; }, 5000))
      << m.rest.requests().join(' ').toStdString();
  EXPECT_FALSE(m.s().voice().incomingCall().has_value());
}

}  // namespace notification_owner_tests
}  // namespace kivora::test
