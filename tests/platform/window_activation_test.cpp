// How the window comes to the front with a later start's startup id or
// token: which id each desktop takes, the user time in a startup id, and
// the message that ends the launch feedback.
#include <gtest/gtest.h>

#include "platform/linux/desktop_window_activation.h"

namespace kivora {
namespace {

using activation::Route;
using Kind = ActivationId::Kind;

// These tests pin the decisions behind an activation as plain functions on byte strings and
// values, so none of them needs a window or a display. The Qt platform's name gives a route, the
// route picks one of the ids that came with the start, and a startup id may yield a time and is
// cut into the pieces of its removal message. Where there is nothing usable, the answer is
// nullopt.
struct TimeCase {
  const char* name;
  const char* id;
  std::optional<quint32> time;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in its messages
// instead of the raw bytes.
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.name; }

class StartupTimeTest : public testing::TestWithParam<TimeCase> {};

TEST_P(StartupTimeTest, ReadsTheTimeSuffix) {
  EXPECT_EQ(activation::startupTime(QByteArray(GetParam().id)), GetParam().time);
}

// The number must fit 32 bits: 4294967295 is 2^32 - 1 and passes, one more does not. Length counts
// separately: ten digits pass, while eleven are refused even though leading zeros keep the value
// at 1.
INSTANTIATE_TEST_SUITE_P(Ids, StartupTimeTest,
                         testing::Values(TimeCase{"LauncherStyle", "kwin-4012-host-kivora-0_TIME8823441", 8823441u},
                                         TimeCase{"OnlyTheLastSuffixCounts", "a_TIME1_TIME22", 22u},
                                         TimeCase{"LargestTime", "x_TIME4294967295", 4294967295u},
                                         TimeCase{"TooLarge", "x_TIME4294967296", std::nullopt},
                                         TimeCase{"TooManyDigits", "x_TIME00000000001", std::nullopt},
                                         TimeCase{"NoSuffix", "c6f4-1b2a-token", std::nullopt},
                                         TimeCase{"NoDigits", "x_TIME", std::nullopt},
                                         TimeCase{"NotOnlyDigits", "x_TIME12ab", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowActivationTest, EachQtPlatformHasItsRoute) {
  EXPECT_EQ(activation::routeFor("xcb"), Route::X11);
  EXPECT_EQ(activation::routeFor("wayland"), Route::Wayland);
  EXPECT_EQ(activation::routeFor("wayland-egl"), Route::Wayland);
  EXPECT_EQ(activation::routeFor("offscreen"), Route::Plain);
}

TEST(WindowActivationTest, EachRouteTakesItsOwnKindOfIdAndTheOtherWhenItIsAlone) {
  const ActivationId startup{Kind::StartupId, "s_TIME5"};
  const ActivationId token{Kind::ActivationToken, "t"};
  // The wanted kind stands second in both lists, so taking the first entry would fail here.
  EXPECT_EQ(activation::chooseId(Route::X11, {token, startup}), startup);
  EXPECT_EQ(activation::chooseId(Route::Wayland, {startup, token}), token);
  EXPECT_EQ(activation::chooseId(Route::X11, {token}), token);
  EXPECT_EQ(activation::chooseId(Route::Wayland, {startup}), startup);
  EXPECT_EQ(activation::chooseId(Route::X11, {}), std::nullopt);
  // The plain route takes no id, even when both kinds are there.
  EXPECT_EQ(activation::chooseId(Route::Plain, {startup, token}), std::nullopt);
}

TEST(WindowActivationTest, TheLaunchFeedbackEndsWithARemoveMessageIn20BytePieces) {
  const QList<QByteArray> pieces = activation::startupRemovalPieces("kwin-1-host_TIME77");
  // "remove: ID=kwin-1-host_TIME77" and its NUL: 30 bytes, two pieces.
  ASSERT_EQ(pieces.size(), 2);
  EXPECT_EQ(pieces[0], QByteArray("remove: ID=kwin-1-ho"));
  // Ten message bytes are left, "st_TIME77" and the NUL. Ten more zeros fill the piece to 20, the
  // data size of an X client message in format 8.
  EXPECT_EQ(pieces[1], QByteArray("st_TIME77") + QByteArray(11, '\0'));
  for (const QByteArray& piece : pieces) EXPECT_EQ(piece.size(), 20);
}

TEST(WindowActivationTest, AMessageOfExactlyTwentyBytesWithItsNulIsOnePiece) {
  // "remove: ID=" is 11 bytes; 8 more and the NUL make 20.
  const QList<QByteArray> pieces = activation::startupRemovalPieces("abcdefgh");
  ASSERT_EQ(pieces.size(), 1);
  // The explicit length takes in the literal's own NUL; without it the array would stop at 19
  // bytes.
  EXPECT_EQ(pieces[0], QByteArray("remove: ID=abcdefgh", 20));
}

}  // namespace
}  // namespace kivora
