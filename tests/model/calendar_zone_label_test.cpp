// The calendar's zone label from an offset and the system's name of the
// zone, apart from the zone of the run: rows in
// tests/model/cases/calendar_zone_labels.
#include <gtest/gtest.h>

#include "model/events/calendar_entry.h"
#include "support/cases/case_table.h"

namespace kivora {

class EventEntriesZoneLabels : public testing::TestWithParam<test::CaseRow> {};

TEST_P(EventEntriesZoneLabels, NamesTheOffset) {
  const Json& row = GetParam().row;
  EXPECT_EQ(calendar::zoneLabel(row["offset"].get<int>(), stringAt(row, "zone")), stringAt(row, "expect"));
}

INSTANTIATE_TEST_SUITE_P(Cases, EventEntriesZoneLabels,
                         testing::ValuesIn(test::loadCases("model", "calendar_zone_labels")), test::rowName);

}  // namespace kivora
