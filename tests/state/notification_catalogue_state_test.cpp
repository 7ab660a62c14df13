// The user's switches per kind of notification reach the desktop alerts as
// their catalogue, replaced as a whole each time they are applied.
#include <gtest/gtest.h>

#include "services/desktop/notification_policy.h"
#include "state/desktop/desktop_area.h"
#include "support/fixtures/state_fixture.h"

namespace kivora::test {
namespace {

// Writes the notifications setting, has the desktop area apply it and looks at the catalogue the
// fixture's alerts then hold. Each test changes the setting first and calls
// applyNotificationCatalog after it, then checks the entries themselves or what
// notificationCatalogAllows makes of them.
TEST(NotificationCatalogueState, TheSettingBecomesTheAlertsCatalogue) {
  StateFixture f;
  putSetting(*f.state, "notifications", Json{{"dm", false}, {"message", true}, {"live", "off"}});
  f.state->desktop().applyNotificationCatalog();
  const NotificationCatalogue& catalogue = f.alerts->catalogue;
  // The fallback given to value is the opposite of the expected result, here and below, so a
  // missing entry cannot pass for a right one.
  EXPECT_EQ(catalogue.value(QStringLiteral("dm"), true), false);
  EXPECT_EQ(catalogue.value(QStringLiteral("message"), false), true);
  // Only false switches a kind off.
  EXPECT_EQ(catalogue.value(QStringLiteral("live"), false), true);
  EXPECT_FALSE(notificationCatalogAllows(catalogue, QStringLiteral("dm"), true));
  EXPECT_TRUE(notificationCatalogAllows(catalogue, QStringLiteral("mention"), true));
}

TEST(NotificationCatalogueState, ANewSettingReplacesTheWholeCatalogue) {
  StateFixture f;
  putSetting(*f.state, "notifications", Json{{"all", false}});
  f.state->desktop().applyNotificationCatalog();
  // dm has no entry of its own here; the false under all is what blocks it.
  EXPECT_FALSE(notificationCatalogAllows(f.alerts->catalogue, QStringLiteral("dm"), true));
  putSetting(*f.state, "notifications", Json{{"invite", false}});
  f.state->desktop().applyNotificationCatalog();
  // If the new setting were merged into the old catalogue, all would remain and go on blocking dm.
  EXPECT_FALSE(f.alerts->catalogue.contains(QStringLiteral("all")));
  EXPECT_TRUE(notificationCatalogAllows(f.alerts->catalogue, QStringLiteral("dm"), true));
  EXPECT_FALSE(notificationCatalogAllows(f.alerts->catalogue, QStringLiteral("invite"), false));
}

TEST(NotificationCatalogueState, WithoutTheSettingEveryKindWithACategoryPasses) {
  StateFixture f;
  // Planted straight into the alerts, so the empty catalogue below shows that applying an absent
  // setting clears old switches.
  f.alerts->catalogue.insert(QStringLiteral("dm"), false);
  removeSetting(*f.state, "notifications");
  f.state->desktop().applyNotificationCatalog();
  EXPECT_TRUE(f.alerts->catalogue.isEmpty());
  // Bad input reads as no switches.
  putSetting(*f.state, "notifications", Json::array({"dm"}));
  f.state->desktop().applyNotificationCatalog();
  EXPECT_TRUE(f.alerts->catalogue.isEmpty());
}

}  // namespace
}  // namespace kivora::test
