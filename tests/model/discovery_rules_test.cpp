// The directory's counts line, grid metrics, query and paging, and the
// user's own servers as entries. Rows in tests/model/cases/discovery_counts
// and discovery_grid.
#include <gtest/gtest.h>

#include "model/discovery/discovery_rules.h"
#include "model/format_error.h"
#include "support/cases/case_table.h"

namespace kivora {
using test::CaseRow;

namespace {

// Hands each key back as its own translation, so the expected lines in the rows are built from the
// keys themselves.
QString englishCounts(const QString& key) { return key; }

}  // namespace

class DiscoveryCardCounts : public testing::TestWithParam<CaseRow> {};

TEST_P(DiscoveryCardCounts, CountsLine) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  EXPECT_EQ(discoveryCounts(field(row, "server"), englishCounts), stringAt(row, "expect"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscoveryCardCounts, testing::ValuesIn(test::loadCases("model", "discovery_counts")),
                         test::rowName);

class DiscoveryPageGridMetrics : public testing::TestWithParam<CaseRow> {};

TEST_P(DiscoveryPageGridMetrics, ColumnsAndCells) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const DiscoveryGridMetrics m =
      discoveryGrid(field(row, "window").get<double>(), field(row, "page").get<double>(), field(row, "scale").get<double>());
  EXPECT_EQ(m.columns, field(row, "columns").get<int>());
  // The cell sizes are fractional, so they are compared with a small tolerance; the column count
  // must match exactly.
  EXPECT_NEAR(m.cellWidth, field(row, "width").get<double>(), 1e-4);
  EXPECT_NEAR(m.cellHeight, field(row, "height").get<double>(), 1e-4);
  // The gap is no column of the table: it must be 12 for every window, page and scale in the rows.
  EXPECT_EQ(m.gap, 12);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscoveryPageGridMetrics, testing::ValuesIn(test::loadCases("model", "discovery_grid")),
                         test::rowName);

TEST(DiscoveryPageQuery, FieldsInOrderWithTrimmedSearch) {
  using Q = QList<QPair<QString, QString>>;
  // A search of spaces trims down to nothing and is left out, as is the empty category. The offset
  // is sent even when it is 0.
  EXPECT_EQ(discoveryQuery(QStringLiteral("all"), 0, QStringLiteral("   "), QString()),
            (Q{{"section", "all"}, {"limit", "24"}, {"offset", "0"}}));
  EXPECT_EQ(discoveryQuery(QStringLiteral("fans"), 48, QStringLiteral("  cats "), QStringLiteral("anime")),
            (Q{{"section", "fans"}, {"limit", "24"}, {"offset", "48"}, {"q", "cats"}, {"category", "anime"}}));
}

TEST(DiscoveryPagePaging, RepeatedIdsAppendOnceAndOffsetsAreWhole) {
  // The list already holds "1", so the first guild of the answer is a repeat across pages, while
  // the second "2" is a repeat within one page.
  std::vector<Json> entries{Json{{"id", "1"}}};
  const Json answer = parseJson(R"({"guilds": [{"id": "1"}, {"id": "2"}, {"id": "2"}, {"id": 3}], "next_offset": 48.7})");
  // The answer adds "2" and 3 to the one entry, which makes three, and the offset 48.7 is cut to
  // 48.
  EXPECT_EQ(appendDirectoryPage(entries, answer), std::optional<qint64>(48));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(stringAt(entries[1], "id"), u"2");
  // The id came as the number 3 and is stored as text, the form in which ids are compared.
  EXPECT_EQ(stringAt(entries[2], "id"), u"3");
  // A null offset and a missing one both give nullopt, so the caller sees that no further page
  // follows.
  EXPECT_EQ(appendDirectoryPage(entries, parseJson(R"({"guilds": [], "next_offset": null})")), std::nullopt);
  EXPECT_EQ(appendDirectoryPage(entries, parseJson(R"({"guilds": []})")), std::nullopt);
}

TEST(DiscoveryPagePaging, ATextOffsetFailsAfterAppending) {
  std::vector<Json> entries;
  // The guilds are appended before the offset is read, so the throw leaves "9" in the list. Code
  // that retries after this error must expect entries from the failed page.
  EXPECT_THROW(appendDirectoryPage(entries, parseJson(R"({"guilds": [{"id": "9"}], "next_offset": "24"})")),
               FormatError);
  ASSERT_EQ(entries.size(), 1u) << "the appended entries stay";
  EXPECT_THROW(appendDirectoryPage(entries, parseJson(R"({"guilds": [], "next_offset": true})")), FormatError);
}

TEST(DiscoveryPageMine, FilterByNameAndCategoryOwnersFirst) {
  const std::vector<Json> guilds{
      parseJson(R"({"id": 1, "name": "Cats Club", "category": "gaming", "owner_id": "9"})"),
      parseJson(R"({"id": "2", "name": "More cats", "category": "music", "owner_id": "me"})"),
      parseJson(R"({"id": "3", "name": "Dogs", "category": "gaming", "owner_id": "me"})"),
      parseJson(R"({"id": "4", "name": "CATS", "category": "gaming", "owner_id": "me"})")};
  // The search is trimmed and ignores case, so " cAts " matches 1, 2 and 4 and drops "Dogs". The
  // user owns 2 and 4, which move ahead of 1 and keep their order among themselves.
  const std::vector<Json> kept = myServerEntries(guilds, QStringLiteral(" cAts "), QString(), QStringLiteral("me"));
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(stringAt(kept[0], "id"), u"2");
  EXPECT_EQ(stringAt(kept[1], "id"), u"4");
  EXPECT_EQ(stringAt(kept[2], "id"), u"1");
  EXPECT_TRUE(field(kept[2], "id").is_string()) << "ids become text";
  EXPECT_TRUE(isTrue(kept[2], "member"));
  // Without a user id no guild counts as owned, so the three gaming guilds 1, 3 and 4 keep the
  // order they came in. With "me" as the user, 1 would no longer lead.
  const std::vector<Json> gaming = myServerEntries(guilds, QString(), QStringLiteral("gaming"), std::nullopt);
  ASSERT_EQ(gaming.size(), 3u);
  EXPECT_EQ(stringAt(gaming[0], "id"), u"1") << "signed out: rail order";
}

}  // namespace kivora
