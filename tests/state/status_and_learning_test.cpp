// A status set for a while goes back to "online" when its time is up, by the
// state's clock, and only for the account that set it.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "services/desktop/desktop_alerts_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/messaging_scene.h"

namespace kivora::test {
namespace status_tests {

QString isoAfter(const FakeClock& clock, qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(clock.nowMs() + ms, QTimeZone::utc()).toString(Qt::ISODateWithMs);
}

TEST(StatusAndLearning, ATimedStatusGoesBackOnlineWhenItsTimeIsUp) {
  MessagingScene m;
  m.rest.on("PATCH", "/users/@me/presence",
            Json{{"status", "dnd"}, {"presence_expires_at", isoAfter(m.h.clock, 90'000).toStdString()}});
  await(m.s().desktop().setStatus(QStringLiteral("dnd"), 90));
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "duration_seconds"), 90);
  EXPECT_TRUE(m.s().alerts().doNotDisturb);
  m.rest.on("PATCH", "/users/@me/presence", Json{{"status", "online"}, {"presence_expires_at", nullptr}});
  m.h.clock.advance(89'000);
  m.settle();
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/presence"), 1);
  m.h.clock.advance(1'000);
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("PATCH", "/users/@me/presence") == 2; }, 5000));
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "status"), "online");
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "duration_seconds"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !m.s().alerts().doNotDisturb; }, 5000));
  EXPECT_EQ(field(m.s().desktop().settings(), "status"), "online");
}

TEST(StatusAndLearning, AnExpiryAlreadyPassedGoesBackOnlineAtOnce) {
  MessagingScene m;
  putSetting(m.s(), "presence_expires_at", isoAfter(m.h.clock, -5'000).toStdString());
  m.s().desktop()._restoreStatusDuration();
  m.h.frame();
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("PATCH", "/users/@me/presence") == 1; }, 5000));
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "status"), "online");
}

TEST(StatusAndLearning, ATimerThatFiresAfterItsUserSignedOutDoesNothing) {
  MessagingScene m;
  putSetting(m.s(), "presence_expires_at", isoAfter(m.h.clock, 60'000).toStdString());
  m.s().desktop()._restoreStatusDuration();
  m.h.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  m.h.clock.advance(61'000);
  m.settle();
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/presence"), 0);
}

TEST(StatusAndLearning, AStatusWithoutExpiryLeavesNoTimer) {
  MessagingScene m;
  m.rest.on("PATCH", "/users/@me/presence", Json{{"status", "idle"}});
  await(m.s().desktop().setStatus(QStringLiteral("idle")));
  EXPECT_EQ(field(m.rest.lastBody("PATCH", "/users/@me/presence"), "duration_seconds"), nullptr);
  EXPECT_EQ(field(m.s().desktop().settings(), "presence_expires_at"), nullptr);
  m.h.clock.advance(24ll * 3600 * 1000);
  m.settle();
  EXPECT_EQ(m.rest.count("PATCH", "/users/@me/presence"), 1);
}

}  // namespace status_tests
}  // namespace kivora::test
