// The hero card's layout for the width it gets and the user's text size,
// its artwork, accent and button label.
#include <gtest/gtest.h>

#include <QFont>

#include "ui/home/home_hero_art_rules.h"

namespace kivora {
namespace {

// Checks the rules behind the home page's hero card as plain functions, with no widget built. Each
// test makes a HomeItem from JSON, passes it to a rule and compares the returned value. The layout
// rule runs over a table of widths, text scales and item kinds; the others choose the decode
// width, artwork, accent, button label, thumbnail and rotation index. Most of the rule checks are
// about precedence: which field wins, and what is used when it is absent or unknown.
HomeItem artItem(Json json) { return HomeItem::fromJson(std::move(json)); }

const char* kArtLongTitle =
    "A very long title for a hero item that keeps going well past one line on any card narrower than a screen";

// The fields from width to title are input, and those from wide on are the expected layout.
struct HomeLayoutCase {
  const char* name;
  double width;
  bool sponsored;
  bool compact;
  double textScale;
  const char* title;
  bool wide;
  bool fullBleed;
  double sideWidth;  // 0: none
  double height;     // < 0: taller than the base
};
// GoogleTest finds this overload by argument lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const HomeLayoutCase& c, std::ostream* os) { *os << c.name; }

class HeroArtLayout : public testing::TestWithParam<HomeLayoutCase> {};

TEST_P(HeroArtLayout, FollowsTheWidthAndTheTextScale) {
  const HomeLayoutCase& c = GetParam();
  const HomeItem it = artItem(Json{{"id", "a"},
                                {"title", c.title},
                                {"image_url", "/files/a.png"},
                                {"sponsored", c.sponsored}});
  HeroCardInput in;
  in.width = c.width;
  in.compact = c.compact;
  in.textScale = c.textScale;
  in.headingFont = QFont(QStringLiteral("Sora"));
  in.textFont = QFont(QStringLiteral("SourceSans3"));
  in.subtitle = QStringLiteral("Subtitle");
  const HeroCardLayout l = heroCardLayout(it, in);
  EXPECT_EQ(l.wide, c.wide);
  EXPECT_EQ(l.fullBleed, c.fullBleed);
  EXPECT_EQ(l.media, QStringLiteral("/files/a.png"));
  // A card without a side picture has to report a width of exactly 0, so this also covers the
  // narrow and compact cases.
  EXPECT_DOUBLE_EQ(l.sidePicture.width(), c.sideWidth);
  if (c.sideWidth > 0) {
    // The picture ends 32 pixels from the card's right edge and is 16:9. At width 720 it is 273.6
    // wide and 153.9 high, which leaves 720 - 84 - 273.6 = 362.4 for the text.
    EXPECT_DOUBLE_EQ(l.sidePicture.right(), c.width - 32);
    EXPECT_NEAR(l.sidePicture.height(), c.sideWidth * 9 / 16, 1e-9);
    EXPECT_NEAR(l.textArea.width(), c.width - 28 - 56 - c.sideWidth, 1e-9);
  }
  if (c.height >= 0) {
    EXPECT_DOUBLE_EQ(l.height, c.height);
  } else {
    // The base height is a minimum, 168 for a compact card and 340 otherwise; text that needs more
    // room has to push the card above it.
    EXPECT_GT(l.height, c.compact ? 168 : 340);
  }
}

// The card turns wide at 720, with 719 as the last narrow width, and a compact card stays narrow
// even at 900. The side picture takes 0.38 of the width up to 440, so at 1600 it gets 440 and not
// 608. A sponsored item with no side picture fills the whole card instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeroArtLayout,
    testing::Values(
        HomeLayoutCase{"narrow_719", 719, false, false, 1, "Short", false, false, 0, 340},
        HomeLayoutCase{"wide_720", 720, false, false, 1, "Short", true, false, 720 * 0.38, 340},
        HomeLayoutCase{"sponsored_narrow", 719, true, false, 1, "Short", false, true, 0, 340},
        HomeLayoutCase{"sponsored_wide", 720, true, false, 1, "Short", true, false, 720 * 0.38, 340},
        HomeLayoutCase{"side_picture_max", 1600, false, false, 1, "Short", true, false, 440, 340},
        HomeLayoutCase{"compact_never_wide", 900, true, true, 1, "Short", false, true, 0, 168},
        HomeLayoutCase{"long_title_scale_1", 600, false, false, 1, kArtLongTitle, false, false, 0, 340},
        HomeLayoutCase{"long_title_scale_2", 400, false, false, 2, kArtLongTitle, false, false, 0, -1},
        HomeLayoutCase{"compact_scale_2", 320, false, true, 2, kArtLongTitle, false, false, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HeroArtLayout, LargerTextMakesTheCardTallerInsteadOfClipping) {
  const HomeItem it = artItem(Json{{"id", "a"}, {"title", kArtLongTitle}, {"subtitle", kArtLongTitle}});
  HeroCardInput in;
  in.width = 500;
  in.headingFont = QFont(QStringLiteral("Sora"));
  in.textFont = QFont(QStringLiteral("SourceSans3"));
  in.subtitle = it.subtitle();
  in.textScale = 1;
  const double normal = heroCardLayout(it, in).height;
  // Only the scale differs between the two calls, so the added height comes from the text alone.
  in.textScale = 2;
  const double large = heroCardLayout(it, in).height;
  EXPECT_GT(large, normal);
  EXPECT_GE(normal, 340);
}

TEST(HeroArtLayout, ArtworkIsDecodedAtTheCardWidthWithinLimits) {
  // The result is width times scale, held between 320 and 1600 and given as a whole number: 100 is
  // raised to 320, 720 * 1.5 gives 1080, 2800 is cut to 1600 and 500.4 becomes 500.
  EXPECT_EQ(heroArtDecodeWidth(100, 1), 320);
  EXPECT_EQ(heroArtDecodeWidth(720, 1.5), 1080);
  EXPECT_EQ(heroArtDecodeWidth(1400, 2), 1600);
  EXPECT_EQ(heroArtDecodeWidth(500.4, 1), 500);
}

TEST(HeroArtRules, ArtworkByArtThenByProduct) {
  // A known art name wins over the product key, which alone would give the news picture here.
  EXPECT_EQ(homeArtFor(artItem({{"art", "live"}, {"kind", "house"}, {"product_key", "kivora"}})),
            QStringLiteral("assets/home/hero-live.webp"));
  EXPECT_EQ(homeArtFor(artItem({{"kind", "house"}, {"product_key", "kivora"}})),
            QStringLiteral("assets/home/hero-news.webp"));
  EXPECT_EQ(homeArtFor(artItem({{"kind", "house"}, {"product_key", "qoapp"}})),
            QStringLiteral("assets/home/hero-community.webp"));
  EXPECT_EQ(homeArtFor(artItem({{"kind", "house"}, {"product_key", "other"}})),
            QStringLiteral("assets/home/hero-official.webp"));
  // An unknown art name is passed over, and being sponsored keeps this house item from the
  // official picture that other house items fall back to.
  EXPECT_EQ(homeArtFor(artItem({{"kind", "house"}, {"sponsored", true}, {"art", "nope"}})),
            QStringLiteral("assets/home/hero-community.webp"));
  EXPECT_EQ(homeArtFor(artItem({{"art", "mystery"}})), QStringLiteral("assets/home/hero-community.webp"));
}

TEST(HeroArtRules, AccentComparedInUpperCaseThenByProduct) {
  // The colour is written in lower case and still has to match.
  EXPECT_EQ(heroAccent(artItem({{"accent", "#f3c969"}})), kHomeHero.gold);
  EXPECT_EQ(heroAccent(artItem({{"accent", "#8ce9e0"}})), kHomeHero.teal);
  // A colour that is not among the known ones does not end the search; the product key decides
  // next.
  EXPECT_EQ(heroAccent(artItem({{"accent", "#123456"}, {"product_key", "entertainment"}})), kHomeHero.gold);
  EXPECT_EQ(heroAccent(artItem({{"product_key", "technology"}})), kHomeHero.teal);
  EXPECT_EQ(heroAccent(artItem({{"product_key", "kivora"}})), kHomeHero.lime);
}

TEST(HeroArtRules, ButtonLabelsByCallToAction) {
  // Stands for the user's memberships, with g1 as the only guild joined.
  auto member = [](const QString& id) { return id == QLatin1String("g1"); };
  EXPECT_EQ(homeActionLabel(artItem({{"cta", {{"type", "live"}}}}), member), QStringLiteral("pulseWatch"));
  EXPECT_EQ(homeActionLabel(artItem({{"cta", {{"type", "voice"}}}}), member), QStringLiteral("pulseView"));
  EXPECT_EQ(homeActionLabel(artItem({{"cta", {{"type", "route"}}}}), member), QStringLiteral("homeGo"));
  EXPECT_EQ(homeActionLabel(artItem({{"cta", {{"type", "guild"}, {"guild_id", "g1"}}}}), member),
            QStringLiteral("homeOpen"));
  // With no guild id in the call to action, the item's own guild_id is used for the membership
  // check.
  EXPECT_EQ(homeActionLabel(artItem({{"guild_id", "g1"}, {"cta", {{"type", "guild"}}}}), member),
            QStringLiteral("homeOpen"));
  // The user is not in g2, so the same type of action offers to join instead of to open.
  EXPECT_EQ(homeActionLabel(artItem({{"cta", {{"type", "guild"}, {"guild_id", "g2"}}}}), member), QStringLiteral("join"));
  EXPECT_EQ(homeActionLabel(artItem({{"cta", {{"type", "url"}}}}), member), QStringLiteral("homeVisit"));
  // An item with no call to action gets the same label as a link.
  EXPECT_EQ(homeActionLabel(artItem(Json::object()), member), QStringLiteral("homeVisit"));
}

TEST(HeroArtRules, OnlyAnAnimatedItemWithMotionAndNoSaverLoadsItsFullImage) {
  const HomeItem animated = artItem({{"animated", true}});
  // The full image needs both flags false; either one alone is enough for the thumbnail.
  EXPECT_FALSE(heroMediaThumbnail(animated, false, false));
  EXPECT_TRUE(heroMediaThumbnail(animated, true, false));
  EXPECT_TRUE(heroMediaThumbnail(animated, false, true));
  // An item that is not animated uses the thumbnail even when both flags would allow the full
  // image.
  EXPECT_TRUE(heroMediaThumbnail(artItem(Json::object()), false, false));
}

TEST(HomeHeroRotation, WrapsBothWays) {
  HeroRotation r;
  // In C++ -1 % 3 is -1, so stepping back from the first card needs more than a plain remainder to
  // reach 2.
  EXPECT_EQ(r.select(-1, 3), 2);
  EXPECT_EQ(r.select(3, 3), 0);
  EXPECT_EQ(r.select(7, 3), 1);
  // With no cards the answer is 0, a case where a remainder by the count would divide by zero.
  EXPECT_EQ(r.select(5, 0), 0);
}

}  // namespace
}  // namespace kivora
