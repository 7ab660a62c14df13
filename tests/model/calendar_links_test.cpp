// An event's calendar file beside the server's feed, and how outside
// addresses open. Rows in tests/model/cases/calendar_links.
#include <gtest/gtest.h>

#include "model/events/calendar_links.h"
#include "support/cases/case_table.h"

namespace kivora {
using test::CaseRow;

class CalendarFeedLinks : public testing::TestWithParam<CaseRow> {};

// The row's fn selects the function under test: "download" builds a URL, and every other value
// goes to launchRoute.
TEST_P(CalendarFeedLinks, BuildAndRouteAddresses) {
  const Json& row = GetParam().row;
  if (stringAt(row, "fn") == u"download") {
    const std::optional<QUrl> url = eventDownloadUrl(stringAt(row, "feed"), stringAt(row, "id"));
    // An absent URL becomes JSON null, so a row can expect that no download exists.
    const Json got = url ? Json(url->toString(QUrl::FullyEncoded).toStdString()) : Json();
    EXPECT_EQ(got, field(row, "expect"));
  } else {
    // The order must match the numeric values of launchRoute's result, which is used directly as
    // the index.
    static const char* const names[] = {"browser", "launcher", "unavailable"};
    EXPECT_EQ(names[int(launchRoute(stringAt(row, "address")))], field(row, "expect").get<std::string>());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CalendarFeedLinks, testing::ValuesIn(test::loadCases("model", "calendar_links")),
                         test::rowName);

}  // namespace kivora
