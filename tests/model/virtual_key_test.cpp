// Key labels to the codes the push-to-talk hook watches.
#include <gtest/gtest.h>

#include "model/virtual_key.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

// Checks virtualKeyFor() against a table in which each row pairs a key label with the exact
// integer code expected; a row marked unreadable fails before its label or code is looked at.
class VirtualKeyTable : public testing::TestWithParam<test::CaseRow> {};

TEST_P(VirtualKeyTable, GivesTheCodeOfTheLabel) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "case file unreadable";
  EXPECT_EQ(virtualKeyFor(stringAt(row, "label")), row["code"].get<int>());
}

INSTANTIATE_TEST_SUITE_P(Labels, VirtualKeyTable, testing::ValuesIn(test::loadCases("model", "virtual_key")),
                         test::rowName);

}  // namespace
}  // namespace kivora
