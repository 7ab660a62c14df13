// When the guidance shows: rings, banners, the observer's banner and the
// invitation's eligibility, as tables.
#include <gtest/gtest.h>

#include "model/learning_guidance.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

using test::CaseRow;

// The first two flags are negated isFalse tests, so they hold unless the row counts as false.
// blocked and inCall lean the other way and hold only when isTrue says so.
LearningScene guidanceSceneOf(const Json& s) {
  LearningScene scene;
  scene.signedIn = !isFalse(s, "signedIn");
  scene.ready = !isFalse(s, "ready");
  scene.blocked = isTrue(s, "blocked");
  scene.inCall = isTrue(s, "inCall");
  scene.page = stringAt(s, "page");
  scene.settingsTab = stringAt(s, "settingsTab");
  return scene;
}

class LearningGuidanceCase : public testing::TestWithParam<CaseRow> {};

TEST_P(LearningGuidanceCase, Decides) {
  const Json& row = GetParam().row;
  // ASSERT leaves the test at once, so a row marked "unreadable" is reported before its other
  // fields are read.
  ASSERT_FALSE(row.contains("unreadable"));
  const LearningProgress p = LearningProgress::fromJson(field(row, "progress"));
  const QString kind = stringAt(row, "kind");
  bool got = false;
  // kind picks the single function a row exercises. "observed" takes page and section from the row
  // itself, beside the page inside its scene, and "eligible" makes no use of the progress.
  if (kind == QLatin1String("ring")) {
    got = learningRinged(p, stringAt(row, "target"));
  } else if (kind == QLatin1String("banner")) {
    got = learningBannerShown(p, guidanceSceneOf(field(row, "scene")));
  } else if (kind == QLatin1String("observed")) {
    got = learningObservedBanner(p, guidanceSceneOf(field(row, "scene")), stringAt(row, "page"), stringAt(row, "section"));
  } else if (kind == QLatin1String("eligible")) {
    got = learningInvitationEligible(field(row, "createdAt"));
  } else {
    // FAIL returns as well; otherwise a misspelt kind would leave got false and pass wherever
    // false is expected.
    FAIL() << "unknown kind";
  }
  EXPECT_EQ(got, isTrue(row, "expected"));
}

INSTANTIATE_TEST_SUITE_P(LearningGuidance, LearningGuidanceCase,
                         testing::ValuesIn(test::loadCases("model", "learning_guidance")), test::rowName);

TEST(LearningGuidance, SignatureChangesWithTheRetryCount) {
  const LearningProgress p = LearningProgress::fromJson(parseJson(R"({"profile":"amigos","active":true})"));
  // The baseline has retry count 0. Equal inputs must give an equal signature, while a count of 1,
  // or "2" as the first argument, must change it.
  const QString a = learningObservationSignature("1", "f", "friends", "", false, p, 0);
  EXPECT_EQ(a, learningObservationSignature("1", "f", "friends", "", false, p, 0));
  EXPECT_NE(a, learningObservationSignature("1", "f", "friends", "", false, p, 1));
  EXPECT_NE(a, learningObservationSignature("2", "f", "friends", "", false, p, 0));
}

}  // namespace
}  // namespace kivora
