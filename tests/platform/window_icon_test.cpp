// The window icon's source ids and the choice among a window's icons.
#include <gtest/gtest.h>

#include "platform/linux/window_icon.h"

namespace kivora {
namespace {

// A source id is a window's number as decimal text, and the icons of a window come as one flat
// list of 32-bit words: width, height, then width x height ARGB pixels, with the next icon right
// behind. The tests build such lists by joining the output of icon() and check which image is
// picked. Text or data that cannot be used gives nullopt or a null image.
struct IdCase {
  const char* text;
  std::optional<quint64> id;
};

class WindowIconSourceIds : public testing::TestWithParam<IdCase> {};

TEST_P(WindowIconSourceIds, AreDigitsWithin64Bits) {
  EXPECT_EQ(windowSourceId(QString::fromLatin1(GetParam().text)), GetParam().id) << GetParam().text;
}

// 18446744073709551615 is 2^64 - 1; one more must give nullopt, not wrap to 0. Signs, spaces and a
// hex prefix are refused as well.
INSTANTIATE_TEST_SUITE_P(Table, WindowIconSourceIds,
                         testing::Values(IdCase{"12345", 12345u}, IdCase{"0", 0u},
                                         IdCase{"18446744073709551615", 18446744073709551615ull},
                                         IdCase{"18446744073709551616", std::nullopt}, IdCase{"", std::nullopt},
                                         IdCase{"12ab", std::nullopt}, IdCase{"-1", std::nullopt},
                                         IdCase{"1 2", std::nullopt}, IdCase{" 12", std::nullopt},
                                         IdCase{"0x1f", std::nullopt}));

// A side of 16 gives 2 + 256 = 258 words.
QList<quint32> icon(quint32 side, quint32 argb) {
  QList<quint32> out{side, side};
  for (quint32 i = 0; i < side * side; ++i) out.append(argb);
  return out;
}

TEST(WindowIconChoice, TakesTheIconNearest32Pixels) {
  // The distances from 32 are 16, 16, 2 and 32, so the third wins. It is neither the first nor the
  // largest, and being smaller than 32 does not rule it out.
  const QList<quint32> all = icon(16, 0xffff0000) + icon(48, 0xff00ff00) + icon(30, 0xff0000ff) + icon(64, 0xff000000);
  const QImage chosen = nearestWindowIcon(all);
  EXPECT_EQ(chosen.size(), QSize(30, 30));
  // The blue shows that the pixels were read from the chosen icon's own place in the list.
  EXPECT_EQ(chosen.pixel(3, 3), 0xff0000ffu);
  EXPECT_EQ(nearestWindowIcon(icon(128, 0x80ffffff)).size(), QSize(128, 128)) << "the only one there is";
}

TEST(WindowIconChoice, StopsAtTheFirstMalformedIcon) {
  QList<quint32> cut = icon(16, 0xffff0000);
  cut += {32, 32, 1, 2, 3};  // announces 1024 pixels, holds 3
  // The whole icon before the broken one is still used.
  EXPECT_EQ(nearestWindowIcon(cut).size(), QSize(16, 16));
  EXPECT_TRUE(nearestWindowIcon({0, 0}).isNull());
  EXPECT_TRUE(nearestWindowIcon({5000, 1}).isNull());
  EXPECT_TRUE(nearestWindowIcon({}).isNull());
}

TEST(WindowIconChoice, NoDisplayGivesNothing) {
  EXPECT_TRUE(windowIconPng(QStringLiteral("12"), nullptr).isEmpty());
  EXPECT_TRUE(windowIconPng(QStringLiteral("12")).isEmpty()) << "offscreen has no X connection";
}

}  // namespace
}  // namespace kivora
