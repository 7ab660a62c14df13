// The client-version gate: parsing releases, ordering, verdicts and channels.
#include <gtest/gtest.h>
#include "data/client_version.h"

namespace kivora {
namespace {

struct ParseCase {
  const char* text;
  const char* label;  // nullptr: none
};

class ReleaseParseTest : public ::testing::TestWithParam<ParseCase> {};

// The expected text is what label() writes, not the input, so each row checks both the reading and
// the writing of a release.
TEST_P(ReleaseParseTest, ParsesWholeVersionsOnly) {
  const auto r = ClientRelease::parse(QString::fromUtf8(GetParam().text));
  if (!GetParam().label) {
    // The streamed text is evaluated only when the check fails, which is when r holds a value, so
    // reading it here is valid.
    EXPECT_FALSE(r.has_value()) << r->label().toStdString();
  } else {
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->label(), QString::fromUtf8(GetParam().label));
  }
}

// Outer white space is dropped, a missing build becomes 0 and leading zeros go, so "01.2.3" reads
// as 1.2.3+0. Anything else around the three numbers is refused, as are digits outside ASCII and a
// "+" without a build. The 25-digit number does not fit any built-in integer and must give no
// release, not a wrapped one.
INSTANTIATE_TEST_SUITE_P(Cases, ReleaseParseTest,
                         ::testing::Values(ParseCase{" 0.3.88 ", "0.3.88+0"}, ParseCase{"0.3.88+101", "0.3.88+101"},
                                           ParseCase{"01.2.3", "1.2.3+0"}, ParseCase{"0.3", nullptr},
                                           ParseCase{"0.3.88-beta", nullptr}, ParseCase{"v0.3.88", nullptr},
                                           ParseCase{"0.3.88+", nullptr}, ParseCase{"-1.2.3", nullptr},
                                           ParseCase{"1.2.3\n", "1.2.3+0"}, ParseCase{"١.٢.٣", nullptr},
                                           ParseCase{"1234567890123456789012345.0.0", nullptr}));

struct JsonCase {
  const char* json;
  const char* label;
};

class ReleaseJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(ReleaseJsonTest, ReadsTextOrVersionAndBuild) {
  const auto r = ClientRelease::fromJson(Json::parse(GetParam().json));
  if (!GetParam().label) {
    EXPECT_FALSE(r.has_value());
  } else {
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->label(), QString::fromUtf8(GetParam().label));
  }
}

// The build has to be a whole JSON number of zero or more; "102" as text and 1.5 are refused. A
// version that already carries "+5" cannot have a separate build, and a bare string is read like
// parsed text.
INSTANTIATE_TEST_SUITE_P(Cases, ReleaseJsonTest,
                         ::testing::Values(JsonCase{R"({"version":"0.3.89","build":102})", "0.3.89+102"},
                                           JsonCase{R"({"version":"0.3.89","build":-1})", nullptr},
                                           JsonCase{R"({"version":"0.3.89","build":"102"})", nullptr},
                                           JsonCase{R"({"version":"0.3.89+5","build":1})", nullptr},
                                           JsonCase{R"({"version":"0.3.89","build":1.5})", nullptr},
                                           JsonCase{R"("0.4.0+7")", "0.4.0+7"}, JsonCase{"12", nullptr},
                                           JsonCase{"null", nullptr}));

TEST(ClientRelease, OrdersByEachNumberInTurn) {
  const auto running = *ClientRelease::parse(QStringLiteral("0.3.88+101"));
  // The first number that differs decides: 0.2.99+999 is lower because 2 < 3, whatever follows.
  // "0.3.88" counts as build 0, below 101.
  for (const char* lower : {"0.3.88+100", "0.3.88", "0.2.99+999"})
    EXPECT_TRUE(*ClientRelease::parse(QString::fromLatin1(lower)) < running) << lower;
  for (const char* higher : {"0.3.89", "0.4.0", "1.0.0"})
    EXPECT_TRUE(running < *ClientRelease::parse(QString::fromLatin1(higher))) << higher;
  EXPECT_EQ(running, ClientRelease(0, 3, 88, 101));
}

struct VerdictCase {
  const char* json;
  ClientVersionStatus status;
};

class VerdictTest : public ::testing::TestWithParam<VerdictCase> {};

// The running release is not passed in, so the rows depend on the client's own version: it has to
// be at least 0.3.88+101 and below 0.3.90, and raising it means updating them.
TEST_P(VerdictTest, JudgesTheRunningBuild) {
  EXPECT_EQ(ClientVersionInfo::fromJson(Json::parse(GetParam().json)).status, GetParam().status);
}

// Without a minimum there is no verdict, even if latest is newer; without latest, meeting the
// minimum is enough for current. Falling below the minimum outweighs being outdated.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerdictTest,
    ::testing::Values(VerdictCase{R"({"minimum":"0.3.90","latest":"0.4.0"})", ClientVersionStatus::unsupported},
                      VerdictCase{R"({"minimum":"0.3.80","latest":"0.3.88+101"})", ClientVersionStatus::current},
                      VerdictCase{R"({"minimum":"0.3.80","latest":"0.3.90"})", ClientVersionStatus::outdated},
                      VerdictCase{R"({"minimum":"0.3.80"})", ClientVersionStatus::current},
                      VerdictCase{R"({"latest":"0.3.90"})", ClientVersionStatus::unknown},
                      VerdictCase{R"([1,2])", ClientVersionStatus::unknown}));

TEST(ClientVersionInfo, KeepsTheReasonTrimmed) {
  // In the raw string, \n is a JSON escape, so the parsed reason ends in a real line break that
  // has to be trimmed too.
  const auto info = ClientVersionInfo::fromJson(Json::parse(R"({"minimum":"0.1.0","reason":"  security fix \n"})"));
  EXPECT_EQ(info.reason, QStringLiteral("security fix"));
  ASSERT_TRUE(info.minimum.has_value());
  EXPECT_EQ(info.minimum->label(), QStringLiteral("0.1.0+0"));
}

TEST(ClientChannels, KnowsFourChannelsAndRoutesUpdates) {
  for (const char* known : {"site", "play", "appstore", "web"})
    EXPECT_EQ(clientVersionChannel(QString::fromLatin1(known)), QString::fromLatin1(known));
  EXPECT_FALSE(clientVersionChannel(QStringLiteral("beta")).has_value());
  EXPECT_EQ(clientUpdateRoute(QStringLiteral("appstore")), ClientUpdateRoute::appStore);
  EXPECT_EQ(clientUpdateRoute(QStringLiteral("site")), ClientUpdateRoute::backgroundInstaller);
  // Being a known channel does not imply an update route: play and web pass the check above and
  // still have none, so callers must handle an empty result.
  EXPECT_FALSE(clientUpdateRoute(QStringLiteral("play")).has_value());
  EXPECT_FALSE(clientUpdateRoute(QStringLiteral("web")).has_value());
}

}  // namespace
}  // namespace kivora
