// The remote description webrtcbin's one bundled transport takes: every
// section with the ICE credentials of the bundle's first section, whatever a
// section outside the group or a bundled one of its own says.
#include <gtest/gtest.h>

#include <QStringList>

#include "services/calls/call_sdp.h"
#include "support/cases/case_table.h"

namespace kivora {
namespace {

class CallSdpBundledCredentials : public ::testing::TestWithParam<test::CaseRow> {};

TEST_P(CallSdpBundledCredentials, EverySectionNamesTheBundlesCredentials) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const QString sdp = test::crlfLines(row["sdp"]);
  const QString out = call_sdp::withBundledCredentials(sdp);
  if (row.value("unchanged", false)) {
    EXPECT_EQ(out, sdp);
  } else {
    EXPECT_EQ(out, test::crlfLines(row["expect"]));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CallSdpBundledCredentials,
                         testing::ValuesIn(test::loadCases("services", "call_sdp_bundled_credentials")), test::rowName);

}  // namespace
}  // namespace kivora
