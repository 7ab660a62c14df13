// When a highlight counts as seen, what a selection holds and where an
// accepted open may lead. Rows in tests/model/cases/destaque_rules.
#include <gtest/gtest.h>

#include "model/destaques/destaque_rules.h"
#include "support/cases/case_table.h"

namespace kivora {
using test::CaseRow;

namespace {

// Takes [x, y, width, height], the order QRectF wants: the last two numbers are a size, not the
// far corner. An entry that is not a number throws from get.
QRectF rectOf(const Json& v) {
  return QRectF(v[0].get<double>(), v[1].get<double>(), v[2].get<double>(), v[3].get<double>());
}

}  // namespace

class DestaqueSlotVisibility : public testing::TestWithParam<CaseRow> {};

TEST_P(DestaqueSlotVisibility, HalfVisible) {
  const Json& row = GetParam().row;
  // Stops a row marked unreadable here, before the lookups below ask it for keys.
  ASSERT_FALSE(row.contains("unreadable"));
  std::optional<QRectF> scroll;
  // Indexing a const Json by a missing key is undefined, so the key is checked first. Without it
  // scroll stays nullopt and the function gets no scroll area.
  if (row.contains("scroll")) scroll = rectOf(row["scroll"]);
  EXPECT_EQ(destaqueHalfVisible(rectOf(row["slot"]), rectOf(row["window"]), scroll), row["expect"].get<bool>());
}

INSTANTIATE_TEST_SUITE_P(Cases, DestaqueSlotVisibility, testing::ValuesIn(test::loadCases("model", "destaque_rules")),
                         test::rowName);

TEST(DestaqueSlotRules, SelectionNeedsOkExactlyTrueAndTextFields) {
  EXPECT_TRUE(destaqueSelection(parseJson(R"({"ok": true, "item": {"eventToken": "e", "imageUrl": "i"}})")));
  // The number 1 does not pass for true, and in the next case a numeric eventToken is refused
  // rather than turned into text.
  EXPECT_FALSE(destaqueSelection(parseJson(R"({"ok": 1, "item": {"eventToken": "e", "imageUrl": "i"}})")));
  EXPECT_FALSE(destaqueSelection(parseJson(R"({"ok": true, "item": {"eventToken": 5, "imageUrl": "i"}})")));
  EXPECT_FALSE(destaqueSelection(parseJson(R"({"ok": true})")));
}

TEST(DestaqueSlotRules, TargetsGuildBeatsUrlAndOnlySafeHttps) {
  const auto url = [](const char* target, const char* channel = "site") {
    return destaqueTarget(parseJson(target), QString::fromLatin1(channel));
  };
  EXPECT_EQ(url(R"({"guildId": "7", "url": "https://a.example"})").guildId, u"7");
  EXPECT_TRUE(url(R"({"guildId": "7", "url": "https://a.example"})").url.isEmpty());
  EXPECT_EQ(url(R"({"url": "https://a.example/x?y=1"})").url.toString(), u"https://a.example/x?y=1");
  EXPECT_TRUE(url(R"({"url": "http://a.example"})").empty());
  EXPECT_TRUE(url(R"({"url": "https://user:pw@a.example"})").empty());
  EXPECT_TRUE(url(R"({"url": "https:///path"})").empty());
  // The payload contains a closing parenthesis followed by a quote, which would end a plain raw
  // string early, hence the j delimiter.
  EXPECT_TRUE(url(R"j({"url": "javascript:alert(1)"})j").empty());
  // An https link passes under the default channel but gives nothing under play or appstore. A
  // guild target still works under play.
  EXPECT_TRUE(url(R"({"url": "https://a.example"})", "play").empty());
  EXPECT_TRUE(url(R"({"url": "https://a.example"})", "appstore").empty());
  EXPECT_EQ(url(R"({"guildId": "7"})", "play").guildId, u"7");
  EXPECT_TRUE(url(R"({"guildId": ""})").empty());
}

}  // namespace kivora
