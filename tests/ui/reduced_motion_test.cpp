// The desktop's reduced-motion wish switches motion off as the user's
// "reduce_motion" does; no preference leaves motion to the user.
#include <gtest/gtest.h>

#include "platform/fake/fake_reduced_motion_reader.h"
#include "ui/design/k_motion.h"

namespace kivora {
namespace {

class DesktopMotionTest : public testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(false);
    KMotion::setPlatformAnimationsDisabled(false);
  }
  void TearDown() override { SetUp(); }
  FakeReducedMotionReader desktop;
};

TEST_F(DesktopMotionTest, TheDesktopsWishTurnsMotionOffAndBackOn) {
  KMotion::readDesktopSetting(desktop);
  EXPECT_EQ(desktop.reads, 1);
  // Until the desktop answers, motion runs.
  EXPECT_EQ(KMotion::of(nullptr), KMotion::standardMs);
  desktop.answer(true);
  EXPECT_TRUE(KMotion::animationsDisabled());
  EXPECT_EQ(KMotion::of(nullptr), 0);
  EXPECT_EQ(KMotion::of(nullptr, 120), 0);
  // The user's own setting is a separate switch and stays as it was.
  EXPECT_FALSE(KMotion::userReduceMotion());
  desktop.answer(false);
  EXPECT_FALSE(KMotion::animationsDisabled());
  EXPECT_EQ(KMotion::of(nullptr, 120), 120);
}

TEST_F(DesktopMotionTest, NoPreferenceOrAFailedReadLeavesMotionToTheUser) {
  KMotion::readDesktopSetting(desktop);
  desktop.answer(true);
  desktop.answer(std::nullopt);
  EXPECT_EQ(KMotion::of(nullptr), KMotion::standardMs);
  KMotion::setUserReduceMotion(true);
  EXPECT_EQ(KMotion::of(nullptr), 0);
  desktop.answer(false);
  // A desktop that lets animations run does not override the user.
  EXPECT_EQ(KMotion::of(nullptr), 0);
  KMotion::setUserReduceMotion(false);
  EXPECT_EQ(KMotion::of(nullptr), KMotion::standardMs);
}

}  // namespace
}  // namespace kivora
