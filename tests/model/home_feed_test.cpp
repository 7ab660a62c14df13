// The home feed's tolerant readers, its pure helpers (data-saver media, the
// hide rule, promotion status keys) and the language choice of multi-language
// feed texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/home/home_feed.h"

namespace kivora {
namespace {

// Parse throws on malformed text, so a typing error in a case fails its test instead of passing as
// an empty feed.
Json feedJson(const char* text) { return Json::parse(text); }

// ---- readers ------------------------------------------------------------------------

struct HomeIntegerCase {
  const char* name;
  Json value;
  qint64 expected;
};
// GoogleTest finds this through the namespace of its argument, so it has to stay in the same one
// as the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const HomeIntegerCase& c, std::ostream* os) { *os << c.name; }

class HomeFeedInteger : public testing::TestWithParam<HomeIntegerCase> {};

TEST_P(HomeFeedInteger, TruncatesTowardZeroAndFallsBackForAnythingElse) {
  // The fallback 8 differs from the results expected of readable numbers, so a case cannot pass by
  // falling back when it should have read the value.
  EXPECT_EQ(HomeJson::_integer(GetParam().value, 8), GetParam().expected);
}

// The case of -2.9 tells cutting from rounding down, which would give -3. True is not read as 1,
// and NaN and infinity, although they are numbers in Json, fall back because no integer can hold
// them.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomeFeedInteger,
    testing::Values(HomeIntegerCase{"positive_fraction", Json(2.9), 2}, HomeIntegerCase{"negative_fraction", Json(-2.9), -2},
                    HomeIntegerCase{"whole", Json(12), 12}, HomeIntegerCase{"text", Json("12"), 8},
                    HomeIntegerCase{"null", Json(), 8}, HomeIntegerCase{"boolean", Json(true), 8},
                    HomeIntegerCase{"nan", Json(std::numeric_limits<double>::quiet_NaN()), 8},
                    HomeIntegerCase{"infinity", Json(std::numeric_limits<double>::infinity()), 8},
                    HomeIntegerCase{"list", Json::array({1}), 8}),
    [](const auto& info) { return std::string(info.param.name); });

struct HomeRotateCase {
  const char* name;
  // Kept as text and parsed in the test body, so a feed that does not parse fails under its own
  // case name.
  const char* feed;
  qint64 expected;
};
void PrintTo(const HomeRotateCase& c, std::ostream* os) { *os << c.name; }

class HomeFeedRotation : public testing::TestWithParam<HomeRotateCase> {};

// Numbers are cut and then held between 1 and 3600: 2.7 gives 2, 0 and -4 give 1, and 5000 gives
// 3600. Text or a missing field gives the default 8, which is not the lower bound.
TEST_P(HomeFeedRotation, IsClampedToOneHour) {
  EXPECT_EQ(HomeFeed(feedJson(GetParam().feed)).rotateSeconds(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, HomeFeedRotation,
                         testing::Values(HomeRotateCase{"zero", R"({"rotate_seconds": 0})", 1},
                                         HomeRotateCase{"too_long", R"({"rotate_seconds": 5000})", 3600},
                                         HomeRotateCase{"fraction", R"({"rotate_seconds": 2.7})", 2},
                                         HomeRotateCase{"negative", R"({"rotate_seconds": -4})", 1},
                                         HomeRotateCase{"text", R"({"rotate_seconds": "5"})", 8},
                                         HomeRotateCase{"absent", R"({})", 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HomeFeedReaders, KeepOnlyItemsWithAnIdAndATitleInFeedOrder) {
  // Of the seven hero entries two remain. The others have an empty title, no id, a numeric id or
  // are no objects at all; a numeric id is not turned into text here.
  const HomeFeed feed(feedJson(R"({"hero": [
      {"id": "a", "title": "First"},
      {"id": "b", "title": ""},
      {"title": "No id"},
      "not an object",
      7,
      {"id": 3, "title": "Id as a number"},
      {"id": "c", "title": "Third", "subtitle": 5}
  ], "news": [{"excerpt": "One"}, 1, {"excerpt": 2, "created_at": "2026-01-02T03:04:05Z"}, {"created_at": "soon"}]})"));
  ASSERT_EQ(feed.hero().size(), 2u);
  EXPECT_EQ(feed.hero()[0].id(), QStringLiteral("a"));
  EXPECT_EQ(feed.hero()[1].id(), QStringLiteral("c"));
  // A wrong type in an optional field empties that field but does not cost the item its place.
  EXPECT_TRUE(feed.hero()[1].subtitle().isEmpty());
  // News entries need neither id nor title, so of the four only the bare number is dropped.
  ASSERT_EQ(feed.news().size(), 3u);
  EXPECT_EQ(feed.news()[0].excerpt, QStringLiteral("One"));
  EXPECT_TRUE(feed.news()[1].excerpt.isEmpty());
  ASSERT_TRUE(feed.news()[1].createdAt.has_value());
  // Converted to UTC first, so the comparison does not depend on the zone the reader chose for the
  // value.
  EXPECT_EQ(feed.news()[1].createdAt->toUTC().toString(Qt::ISODate), QStringLiteral("2026-01-02T03:04:05Z"));
  // A date that does not read leaves the entry in place without a time, so whoever shows it must
  // check createdAt first.
  EXPECT_FALSE(feed.news()[2].createdAt.has_value());
}

TEST(HomeFeedReaders, AFeedThatIsNoObjectIsEmpty) {
  // _map turns a value of any other type into something HomeFeed can read as empty, so the
  // rotation still has its default of 8 seconds.
  for (const Json& value : {Json(), Json::array(), Json("feed"), Json(3)}) {
    const HomeFeed feed(HomeJson::_map(value));
    EXPECT_TRUE(feed.hero().empty());
    EXPECT_TRUE(feed.news().empty());
    EXPECT_EQ(feed.rotateSeconds(), 8);
  }
  // The feed itself is an object here, but its hero is an object where a list belongs. It is not
  // taken as a list of one.
  EXPECT_TRUE(HomeFeed(feedJson(R"({"hero": {"id": "a", "title": "t"}})")).hero().empty());
}

struct HomeSponsoredCase {
  const char* name;
  const char* item;
  bool sponsored;
  bool animated;
};
void PrintTo(const HomeSponsoredCase& c, std::ostream* os) { *os << c.name; }

class HomeFeedFlags : public testing::TestWithParam<HomeSponsoredCase> {};

// A strict check in both directions: "true" as text and the number 1 set neither flag. The kind
// "sponsored" is enough for the first flag without the field, but has no effect on the second.
TEST_P(HomeFeedFlags, CountOnlyTheJsonTrueOrTheSponsoredKind) {
  const HomeItem item = HomeItem::fromJson(feedJson(GetParam().item));
  EXPECT_EQ(item.sponsored(), GetParam().sponsored);
  EXPECT_EQ(item.animated(), GetParam().animated);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HomeFeedFlags,
    testing::Values(HomeSponsoredCase{"true", R"({"sponsored": true, "animated": true})", true, true},
                    HomeSponsoredCase{"text_true", R"({"sponsored": "true", "kind": "house", "animated": "true"})", false,
                                  false},
                    HomeSponsoredCase{"number_one", R"({"sponsored": 1, "animated": 1})", false, false},
                    HomeSponsoredCase{"kind_only", R"({"kind": "sponsored"})", true, false},
                    HomeSponsoredCase{"nothing", R"({})", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HomeFeedReaders, AnItemFromAnythingButAnObjectIsEmpty) {
  const HomeItem item = HomeItem::fromJson(Json::array({1, 2}));
  EXPECT_TRUE(item.id().isEmpty());
  EXPECT_TRUE(item.title().isEmpty());
  EXPECT_FALSE(item.sponsored());
  EXPECT_TRUE(item.cta().empty());
  // A number in the call to action is read as text, so 12 becomes "12". Null and a missing key
  // both give empty text, and a caller cannot tell them apart.
  const HomeItem withCta = HomeItem::fromJson(feedJson(R"({"cta": {"type": "guild", "guild_id": 12, "n": null}})"));
  EXPECT_EQ(withCta.ctaText("type"), QStringLiteral("guild"));
  EXPECT_EQ(withCta.ctaText("guild_id"), QStringLiteral("12"));
  EXPECT_TRUE(withCta.ctaText("n").isEmpty());
  EXPECT_TRUE(withCta.ctaText("missing").isEmpty());
  // A cta that is plain text is treated as none, not as the type of an action.
  EXPECT_TRUE(HomeItem::fromJson(feedJson(R"({"cta": "route"})")).cta().empty());
}

// ---- data saver ---------------------------------------------------------------------

struct HomeMediaCase {
  const char* name;
  const char* item;
  bool dataSaver;
  bool reduceMotion;
  const char* expected;
};
void PrintTo(const HomeMediaCase& c, std::ostream* os) { *os << c.name; }

class HomeFeedDataSaverMedia : public testing::TestWithParam<HomeMediaCase> {};

TEST_P(HomeFeedDataSaverMedia, PicksTheImageToLoad) {
  const HomeItem item = HomeItem::fromJson(feedJson(GetParam().item));
  // An expected "" stands for no image. Qt compares a null and an empty QString as equal, so
  // either one passes.
  EXPECT_EQ(dataSaverMedia(item, GetParam().dataSaver, GetParam().reduceMotion),
            QString::fromUtf8(GetParam().expected));
}

// A still image ignores both switches and uses the poster only when it has no image. An animated
// one is loaded in full only with both switches off; otherwise the poster is taken, then the
// thumbnail of a file path, then nothing. An existing thumbnail value is replaced, not added a
// second time, and other query fields such as size=2 stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomeFeedDataSaverMedia,
    testing::Values(
        HomeMediaCase{"still_with_saver", R"({"image_url": "/files/a.png"})", true, true, "/files/a.png"},
        HomeMediaCase{"still_poster_only", R"({"poster_url": "/p.png"})", false, false, "/p.png"},
        HomeMediaCase{"animated_full", R"({"animated": true, "image_url": "/files/a.gif", "poster_url": "/p.png"})", false,
                  false, "/files/a.gif"},
        HomeMediaCase{"animated_poster", R"({"animated": true, "image_url": "/files/a.gif", "poster_url": "/p.png"})", true,
                  false, "/p.png"},
        HomeMediaCase{"animated_reduced_motion", R"({"animated": true, "image_url": "/files/a.gif", "poster_url": "/p.png"})",
                  false, true, "/p.png"},
        HomeMediaCase{"animated_service_file", R"({"animated": true, "image_url": "/api/v1/files/9?size=2"})", true, false,
                  "/api/v1/files/9?size=2&thumbnail=true"},
        HomeMediaCase{"animated_thumbnail_replaced", R"({"animated": true, "image_url": "/files/9?thumbnail=false"})", true,
                  false, "/files/9?thumbnail=true"},
        HomeMediaCase{"animated_outside_files", R"({"animated": true, "image_url": "https://cdn.test/a.gif"})", true, false,
                  ""},
        HomeMediaCase{"animated_nothing", R"({"animated": true})", true, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- hiding and statuses -----------------------------------------------------------

TEST(HomeFeedHidePolicy, ForeverOrUntilAStoredTime) {
  // A fixed time, passed in on each call, keeps the result independent of the clock.
  const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
  // The value hide() returns is the one to store; isHidden() must recognise that same text when it
  // is read back.
  EXPECT_EQ(HomeHidePolicy::hide(), QStringLiteral("forever"));
  EXPECT_TRUE(HomeHidePolicy::isHidden(QStringLiteral("forever"), now));
  EXPECT_FALSE(HomeHidePolicy::isHidden(std::nullopt, now));
  // The stored time is the end of the hiding: an hour before now it has run out, an hour after now
  // it still holds.
  EXPECT_FALSE(HomeHidePolicy::isHidden(QStringLiteral("2026-03-01T11:00:00Z"), now));
  EXPECT_TRUE(HomeHidePolicy::isHidden(QStringLiteral("2026-03-01T13:00:00Z"), now));
  // A text that is neither the word nor a time shows the item again. "Forever" with a capital ends
  // the same way, since the word is compared exactly.
  EXPECT_FALSE(HomeHidePolicy::isHidden(QStringLiteral("tomorrow"), now));
  EXPECT_FALSE(HomeHidePolicy::isHidden(QStringLiteral("Forever"), now));
}

TEST(HomeFeedPromotionStatus, MatchesExactly) {
  EXPECT_EQ(promotionStatusKey(QStringLiteral("review")), QStringLiteral("promotionReview"));
  EXPECT_EQ(promotionStatusKey(QStringLiteral("rejected")), QStringLiteral("promotionRejected"));
  EXPECT_EQ(promotionStatusKey(QStringLiteral("approved")), QStringLiteral("promotionApproved"));
  EXPECT_EQ(promotionStatusKey(QStringLiteral("active")), QStringLiteral("promotionActive"));
  EXPECT_EQ(promotionStatusKey(QStringLiteral("ended")), QStringLiteral("promotionEnded"));
  EXPECT_EQ(promotionStatusKey(QStringLiteral("paused")), QStringLiteral("promotionPaused"));
  EXPECT_EQ(promotionStatusKey(QStringLiteral("stopped")), QStringLiteral("promotionStopped"));
  EXPECT_EQ(promotionStatusKey(QStringLiteral("removed")), QStringLiteral("promotionRemoved"));
  // The capital letter alone makes the status unknown. A missing status gives the same key, so the
  // lookup has an answer for every input tried here.
  EXPECT_EQ(promotionStatusKey(QStringLiteral("Active")), QStringLiteral("promotionUnknown"));
  EXPECT_EQ(promotionStatusKey(std::nullopt), QStringLiteral("promotionUnknown"));
}

// ---- languages ---------------------------------------------------------------------

const QString kHomeBr = QStringLiteral("\U0001F1E7\U0001F1F7");
// A flag is a pair of regional indicator letters, here U and S. Each letter takes two UTF-16
// units, so a flag is four units long in a QString.
const QString kHomeUs = QStringLiteral("\U0001F1FA\U0001F1F8");
const QString kHomeJp = QStringLiteral("\U0001F1EF\U0001F1F5");

struct HomeLocalizeCase {
  const char* name;
  QString text;
  const char* locale;
  QString expected;
};
void PrintTo(const HomeLocalizeCase& c, std::ostream* os) { *os << c.name; }

class HomeTextsLocalize : public testing::TestWithParam<HomeLocalizeCase> {};

TEST_P(HomeTextsLocalize, KeepsThePartInTheReadersLanguage) {
  // The locale may carry a region: "en-US" and "en" both pick the English part, "pt-BR" and "pt"
  // the Portuguese one.
  EXPECT_EQ(localizeHomeText(GetParam().text, QString::fromLatin1(GetParam().locale)), GetParam().expected);
}

// Must stay below the flags it is built from. Globals of one source file are initialised in the
// order they are defined, so above them it would read strings that do not exist yet.
const QString kHomeFlagged = kHomeBr + QStringLiteral(" Novo servidor hoje ") + kHomeUs + QStringLiteral(" New server today");

// The flag or separator is removed along with the part that is dropped, and the rest is trimmed. A
// reader whose language has no part gets the English one. "Big night · Zork" stays whole, as Zork
// belongs to no known language, so the dot is not taken for a language break. Lines are handled
// one by one: "Title" stays and the line after it loses its Portuguese half.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomeTextsLocalize,
    testing::Values(
        HomeLocalizeCase{"flags_english", kHomeFlagged, "en-US", QStringLiteral("New server today")},
        HomeLocalizeCase{"flags_japanese_falls_back_to_english", kHomeFlagged, "ja", QStringLiteral("New server today")},
        HomeLocalizeCase{"flags_portuguese", kHomeFlagged, "pt-BR", QStringLiteral("Novo servidor hoje")},
        HomeLocalizeCase{"flags_japanese_segment",
                     kHomeUs + QStringLiteral(" Hello there ") + kHomeJp + QStringLiteral(" こんにちは"), "ja",
                     QStringLiteral("こんにちは")},
        HomeLocalizeCase{"dot_separated",
                     QStringLiteral("Agora com mais salas \u00B7 Now with more rooms"), "en",
                     QStringLiteral("Now with more rooms")},
        HomeLocalizeCase{"dot_separated_portuguese",
                     QStringLiteral("Agora com mais salas \u00B7 Now with more rooms"), "pt",
                     QStringLiteral("Agora com mais salas")},
        HomeLocalizeCase{"bar_separated", QStringLiteral("Você já viu? | Have you seen this?"), "en",
                     QStringLiteral("Have you seen this?")},
        HomeLocalizeCase{"one_language_only", QStringLiteral("Big night \u00B7 Zork"), "pt",
                     QStringLiteral("Big night \u00B7 Zork")},
        HomeLocalizeCase{"lines_apart",
                     QStringLiteral("Title\nNovo na loja / New in the store"), "en",
                     QStringLiteral("Title\nNew in the store")},
        HomeLocalizeCase{"plain", QStringLiteral("Just a text"), "en", QStringLiteral("Just a text")}),
    [](const auto& info) { return std::string(info.param.name); });

struct HomeDetectCase {
  const char* name;
  QString text;
  const char* expected;  // "" for none
};
void PrintTo(const HomeDetectCase& c, std::ostream* os) { *os << c.name; }

class HomeTextsDetect : public testing::TestWithParam<HomeDetectCase> {};

TEST_P(HomeTextsDetect, ScoresWordsAndAccents) {
  // No result means that the text gives no clear language, which is an answer of its own and not
  // an error.
  const std::optional<QString> found = detectLanguage(GetParam().text);
  const QString expected = QString::fromLatin1(GetParam().expected);
  // Checked apart from the other cases, because value_or would make an empty language name look
  // the same as no result.
  if (expected.isEmpty()) {
    EXPECT_FALSE(found.has_value()) << found.value_or(QString()).toStdString();
  } else {
    EXPECT_EQ(found.value_or(QString()), expected);
  }
}

// An accent weighs more than one word: "the café" is Portuguese although "the" is English. In "the
// e" one word stands on each side, and a tie gives no language. A single kana or ideograph is
// enough for Japanese, even beside a Latin word such as "hello", and the case of the letters does
// not matter.
INSTANTIATE_TEST_SUITE_P(
    Cases, HomeTextsDetect,
    testing::Values(HomeDetectCase{"two_english_words", QStringLiteral("the news today"), "en"},
                    HomeDetectCase{"accents_alone", QStringLiteral("Canções"), "pt"},
                    HomeDetectCase{"accent_beats_word", QStringLiteral("the café"), "pt"},
                    HomeDetectCase{"nothing", QStringLiteral("Zork Quux"), ""},
                    HomeDetectCase{"tie", QStringLiteral("the e"), ""},
                    HomeDetectCase{"kana", QStringLiteral("hello の"), "ja"},
                    HomeDetectCase{"ideograph", QStringLiteral("新"), "ja"},
                    HomeDetectCase{"upper_case_words", QStringLiteral("THE NEW"), "en"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
