// The desktop alerts as the runner sees them on the desktop channel: the
// tray's first configuration, the badge in call order, and the tray's
// removal, none of which may fail the application when the runner refuses.
#include <gtest/gtest.h>

#include "engine/encodable_printer.h"
#include "engine/messenger_link.h"
#include "platform/fake/fake_toast_service.h"
#include "services/desktop/desktop_channel_alerts.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::await;
using test::waitUntil;

// Names the channel at both ends of the link: the fixture's handler and the alerts are built with
// it, so a call made by one reaches the other.
const QString kChannel = QStringLiteral("com.kivora.app/desktop");

// Fills in just the toast service and leaves the other parts at their defaults. The parts own it
// through a unique_ptr, so they are built here and handed over whole.
DesktopAlertsParts withToasts() {
  DesktopAlertsParts parts;
  parts.toasts = std::make_unique<FakeToastService>();
  return parts;
}

class DesktopChannelAlertsTest : public testing::Test {
 protected:
  void SetUp() override {
    // A plain lambda that hands `this` on as an argument. Were the lambda itself the coroutine, it
    // would read `this` through the closure, which need not live as long as the frame.
    runner.setMethodCallHandler([this](MethodCall call) { return answerTray(this, std::move(call)); });
  }

  // The handler's coroutine holds the fixture in its own frame.
  static QCoro::Task<EncodableValue> answerTray(DesktopChannelAlertsTest* self, MethodCall call) {
    // Recorded before the refusal below, so a refused call still counts in `calls`; the badge
    // order test relies on that.
    self->calls.push_back(call);
    if (self->refuse) throw PlatformException(QStringLiteral("tray_unavailable"), QStringLiteral("No tray"));
    co_return EncodableValue(true);
  }

  MessengerLink link;
  MethodChannel runner{&link.runner(), kChannel};
  // Declared after the link it talks over, so it is destroyed before it. `calls` and `refuse` come
  // later still, which is fine because the handler that uses them is installed in SetUp, when the
  // members exist.
  DesktopChannelAlerts alerts{MethodChannel(&link.application(), kChannel), withToasts()};
  std::vector<MethodCall> calls;
  bool refuse = false;
};

TEST_F(DesktopChannelAlertsTest, InitConfiguresTheTrayWithItsMenuTextsInTheCurrentLanguage) {
  // The text lookup wraps its key in brackets, so "open" comes back as "[open]". The expected
  // labels thereby show which keys were asked for, in which order, and that the callback supplied
  // the texts.
  alerts.setCallbacks({}, [](const QString& key) { return QStringLiteral("[") + key + QStringLiteral("]"); }, {});
  await(alerts.init());
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, QStringLiteral("configureTray"));
  EXPECT_EQ(calls[0].arguments,
            (EncodableValue(EncodableMap{
                {"inCall", false},
                {"description", "Kivora by Pellam"},
                {"labels", EncodableList{"[open]", "[status]", "[mute]", "[deafen]", "[leaveCall]", "[logoutApp]"}}})));
}

TEST_F(DesktopChannelAlertsTest, ARefusedTrayFailsInit) {
  // The state swallows it: the application runs without system alerts.
  refuse = true;
  EXPECT_THROW(await(alerts.init()), PlatformException);
}

TEST_F(DesktopChannelAlertsTest, TheBadgeCarriesCountDescriptionAndTheChannelsWithNothingUnread) {
  // c1 and c3 have an unread count of 0 and are reported as read. c2 has 4, the id 7 is not a
  // string, and c4 has no count at all: a missing count is not taken for zero.
  const Json channels = Json::array({{{"id", "c1"}, {"unread", 0}},
                                     {{"id", "c2"}, {"unread", 4}},
                                     {{"id", "c3"}, {"unread", 0}},
                                     {{"id", 7}, {"unread", 0}},
                                     {{"id", "c4"}}});
  await(alerts.badge(4, QStringLiteral("4 unread"), channels));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, QStringLiteral("setBadge"));
  EXPECT_EQ(calls[0].arguments,
            (EncodableValue(EncodableMap{
                {"count", 4}, {"description", "4 unread"}, {"read_channels", EncodableList{"c1", "c3"}}})));
}

TEST_F(DesktopChannelAlertsTest, BadgesGoOutInCallOrderAndARefusalOnlyEndsItsOwnCall) {
  refuse = true;
  // Both badges are started before either is awaited, and the runner refuses both. Neither await
  // throws, and the second call still arrives after the first.
  QCoro::Task<void> first = alerts.badge(1, QStringLiteral("1 unread"), Json::array());
  QCoro::Task<void> second = alerts.badge(2, QStringLiteral("2 unread"), Json::array());
  await(std::move(first));
  await(std::move(second));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].arguments.field(u"count"), EncodableValue(1));
  EXPECT_EQ(calls[1].arguments.field(u"count"), EncodableValue(2));
}

TEST_F(DesktopChannelAlertsTest, DisposeAsksTheRunnerToRemoveTheTrayOnce) {
  alerts.dispose();
  alerts.dispose();
  // dispose() gives the test nothing to await, so it polls until the removal has come through the
  // link.
  ASSERT_TRUE(waitUntil([&] { return !calls.empty(); }, 2000));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, QStringLiteral("removeTray"));
}

}  // namespace
}  // namespace kivora
