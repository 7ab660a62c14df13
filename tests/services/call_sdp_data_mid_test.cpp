// The data section of a description read and renamed: its mid and whether
// it is in use, and the text with one section under another mid in its
// a=mid line and its groups, or unchanged where the new name would not
// name one section alone.
#include <gtest/gtest.h>

#include <QStringList>

#include "services/calls/call_sdp.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

class CallSdpDataMid : public ::testing::TestWithParam<test::CaseRow> {};

TEST_P(CallSdpDataMid, TheDataSectionIsReadAndOneSectionRenamed) {
  const Json& row = GetParam().row;
  const QString sdp = test::crlfLines(row["sdp"]);
  const std::optional<call_sdp::DataSection> data = call_sdp::dataSectionOf(sdp);
  if (row.contains("data")) {
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->mid, stringAt(row["data"], "mid"));
    EXPECT_EQ(data->used, isTrue(row["data"], "used"));
  } else {
    EXPECT_FALSE(data.has_value()) << data->mid.toStdString();
  }
  const QString out = call_sdp::withMidRenamed(sdp, stringAt(row, "from"), stringAt(row, "to"));
  if (isTrue(row, "unchanged")) {
    EXPECT_EQ(out, sdp);
  } else {
    EXPECT_EQ(out, test::crlfLines(row["expect"]));
    // And back again.
    EXPECT_EQ(call_sdp::withMidRenamed(out, stringAt(row, "to"), stringAt(row, "from")), sdp);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CallSdpDataMid, testing::ValuesIn(test::loadCases("services", "call_sdp_data_mid")),
                         test::rowName);

}  // namespace
}  // namespace kivora
