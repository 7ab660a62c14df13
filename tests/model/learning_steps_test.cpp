// Moving along a learning path: the steps of each profile, their keys, and
// the operations the guidance applies before it saves.
#include <gtest/gtest.h>

#include <stdexcept>

#include "model/learning_progress.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

using test::CaseRow;

QString stepRowText(const Json& row, const char* key) { return stringAt(row, key); }

class LearningProgressStep : public testing::TestWithParam<CaseRow> {};

TEST_P(LearningProgressStep, AppliesTheOperation) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const LearningProgress before = LearningProgress::fromJson(field(row, "stored"));
  const QString op = stepRowText(row, "op");
  // Wrapped in a lambda so that the operation runs only when called, which lets the "throws"
  // branch below call it inside its try block.
  auto apply = [&]() -> LearningProgress {
    if (op == QLatin1String("observe"))
      return before.observe(isTrue(row, "guideOpen"), stepRowText(row, "page"), stepRowText(row, "section"));
    if (op == QLatin1String("next")) return before.next();
    if (op == QLatin1String("skip")) return before.skip();
    if (op == QLatin1String("back")) return before.back();
    if (op == QLatin1String("choose")) return before.choose(stepRowText(row, "profile"));
    if (op == QLatin1String("start")) return before.start();
    if (op == QLatin1String("pause")) return before.pause();
    if (op == QLatin1String("dismiss")) return before.dismiss();
    // ADD_FAILURE rather than FAIL, because FAIL expands to a bare return and this lambda has to
    // return a progress. The row still fails, whatever the comparison below finds.
    ADD_FAILURE() << "unknown op " << op.toStdString();
    return before;
  };
  if (isTrue(row, "throws")) {
    try {
      apply();
      // FAIL returns from the test without throwing under the default settings, so the catch below
      // doesn't swallow it. An exception of another type isn't caught here and fails the test
      // through the framework.
      FAIL() << "expected a refusal";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(stepRowText(row, "profile").toStdString()), std::string::npos)
          << "the refusal names the value";
    }
    return;
  }
  const LearningProgress after = apply();
  // "same" compares the progress objects directly, for operations that must change nothing. Other
  // rows compare the written form, which is what would be saved.
  if (isTrue(row, "same")) {
    EXPECT_EQ(after, before);
  } else {
    EXPECT_EQ(after.toJson(), field(row, "expected"));
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, LearningProgressStep, testing::ValuesIn(test::loadCases("model", "learning_steps")),
                         test::rowName);

// Reads a stored progress and checks what follows from it: the path's steps in order, their keys,
// the current step and the counts.
class LearningProgressPath : public testing::TestWithParam<CaseRow> {};

TEST_P(LearningProgressPath, ListsTheSteps) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const LearningProgress p = LearningProgress::fromJson(field(row, "stored"));
  QStringList ids;
  QStringList keys;
  for (const LearningStep& s : p.steps()) {
    ids << s.id;
    // The key comes from the progress and not from the step alone, so it is asked of p for each
    // step.
    keys << p.keyFor(s);
  }
  // Qualified because the local list named ids hides the function of the same name.
  EXPECT_EQ(ids, kivora::ids(field(row, "steps")));
  if (row.contains("keys")) {
    EXPECT_EQ(keys, kivora::ids(field(row, "keys")));
  }
  EXPECT_EQ(p.current().id, stepRowText(row, "current"));
  // get<int> throws on a missing or non-numeric value, so each row of this table has to give
  // "completed" as a number.
  EXPECT_EQ(p.completed(), field(row, "completed").get<int>());
  EXPECT_EQ(p.certified(), isTrue(row, "certified"));
}

INSTANTIATE_TEST_SUITE_P(Paths, LearningProgressPath, testing::ValuesIn(test::loadCases("model", "learning_paths")),
                         test::rowName);

TEST(LearningProgress, TargetsNameTheSectionOrThePage) {
  LearningProgress p;
  p.profile = QStringLiteral("criador");
  const QList<LearningStep> steps = p.steps();
  EXPECT_EQ(steps.at(0).target(), "friends");
  // A step with a section is targeted as page:section; the other steps checked here are targeted
  // by their page alone, as step 5 shows by having the same text for both.
  EXPECT_EQ(steps.at(1).target(), "settings:appearance");
  EXPECT_EQ(steps.at(5).page, "liveStudio");
  EXPECT_EQ(steps.at(5).target(), "liveStudio");
  EXPECT_EQ(steps.at(6).target(), "learn");
}

TEST(LearningProgress, OperationsLeaveTheOriginalAlone) {
  LearningProgress p = LearningProgress::fromJson(parseJson(R"({"profile":"amigos","active":true,"cursor":0})"));
  // observe returns a changed copy. Seeing "friends" with the guide closed marks the step done
  // under the key basic:friends in the copy, while p keeps its empty list.
  const LearningProgress seen = p.observe(false, QStringLiteral("friends"), QString());
  EXPECT_TRUE(p.done.isEmpty());
  EXPECT_EQ(seen.done, QStringList{QStringLiteral("basic:friends")});
  EXPECT_EQ(seen.observe(false, QStringLiteral("friends"), QString()), seen) << "seeing it again changes nothing";
}

}  // namespace
}  // namespace kivora
