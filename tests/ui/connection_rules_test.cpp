// What the connection details panel and the two quality views show.
#include <gtest/gtest.h>

#include "ui/call/connection_rules.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"

namespace kivora::test {
namespace {

// Checks the rules that turn a snapshot or a quality string into rows, bar counts, colours and
// label keys, without a window or a clock. The figure tests fill a ConnectionSnapshot, pass it to
// connectionRows and look up single rows by label key through the helper below, whose "<missing>"
// cannot be mistaken for the dash of an empty figure. Limits and quality strings run as tables of
// cases, each reported under its own name. The tests share no changing state and can run in any
// order.
QString connectionRowValue(const std::vector<ConnectionRow>& rows, const char* key) {
  for (const ConnectionRow& r : rows)
    if (r.labelKey == QLatin1String(key)) return r.value;
  return QStringLiteral("<missing>");
}

// A null snapshot is allowed and stands for no reading yet: the seven fixed rows are still there,
// with no media rows. The size is asserted first because the loop below would pass on an empty
// list.
TEST(ConnectionDetailsFigures, EveryFigureMissingShowsTheDash) {
  const std::vector<ConnectionRow> rows = connectionRows(nullptr);
  ASSERT_EQ(rows.size(), 7u);
  for (const ConnectionRow& r : rows) EXPECT_EQ(r.value, QStringLiteral("—")) << r.labelKey.toStdString();
}

TEST(ConnectionDetailsFigures, FormatsEachFigure) {
  ConnectionSnapshot s;
  s.route = QStringLiteral("turn");
  s.server = QStringLiteral("turn.example:3478");
  // Latency and jitter are rounded to whole milliseconds: 41.6 becomes 42 and 7.4 becomes 7.
  s.roundTripMs = 41.6;
  // Loss is a fraction, shown as a percentage with one decimal: 0.0125 is 1.25 % and is rounded up
  // to 1.3 %.
  s.loss = 0.0125;
  s.jitterMs = 7.4;
  // Bitrates are in bits per second, and a kilobit is 1000 of them: 1,234,567 / 1000 = 1234.567,
  // shown as 1234.6.
  s.sendBitrate = 1'234'567;
  s.receiveBitrate = 64'000;
  // The first field becomes the end of the row's key, as in "connection_camera". Frame rates are
  // rounded too, 29.6 to 30.
  s.media = {{QStringLiteral("camera"), 1280, 720, 29.6}, {QStringLiteral("screen"), std::nullopt, 1080, 5.0}};
  const std::vector<ConnectionRow> rows = connectionRows(&s);
  EXPECT_EQ(connectionRowValue(rows, "connectionLatency"), QStringLiteral("42 ms"));
  EXPECT_EQ(connectionRowValue(rows, "connectionLoss"), QStringLiteral("1.3%"));
  EXPECT_EQ(connectionRowValue(rows, "connectionJitter"), QStringLiteral("7 ms"));
  EXPECT_EQ(connectionRowValue(rows, "connectionSend"), QStringLiteral("1234.6 kb/s"));
  EXPECT_EQ(connectionRowValue(rows, "connectionReceive"), QStringLiteral("64.0 kb/s"));
  EXPECT_EQ(connectionRowValue(rows, "connectionRoute"), QStringLiteral("TURN"));
  EXPECT_EQ(connectionRowValue(rows, "connectionServer"), QStringLiteral("turn.example:3478"));
  EXPECT_EQ(connectionRowValue(rows, "connection_camera"), QStringLiteral("1280 × 720 · 30 fps"));
  // A missing width keeps the height and the rate.
  EXPECT_EQ(connectionRowValue(rows, "connection_screen"), QStringLiteral("— × 1080 · 5 fps"));
}

TEST(ConnectionDetailsFigures, UnknownRouteAndEmptyServerShowTheDash) {
  ConnectionSnapshot s;
  // A route the rules do not know gives the dash rather than the raw word.
  s.route = QStringLiteral("relay");
  s.server = QString();
  const std::vector<ConnectionRow> rows = connectionRows(&s);
  EXPECT_EQ(connectionRowValue(rows, "connectionRoute"), QStringLiteral("—"));
  EXPECT_EQ(connectionRowValue(rows, "connectionServer"), QStringLiteral("—"));
  s.route = QStringLiteral("p2p");
  EXPECT_EQ(connectionRowValue(connectionRows(&s), "connectionRoute"), QStringLiteral("P2P"));
}

// The name ends up in the test's name, so it may hold only letters, digits and underscores. An
// empty optional stands for a figure that was not measured.
struct UnstableCase {
  const char* name;
  std::optional<double> rtt, loss, jitter;
  bool unstable;
};

class ConnectionDetailsUnstable : public testing::TestWithParam<UnstableCase> {};

// One figure over its limit is enough. The cases raise them one at a time and leave the other two
// exactly at 400 ms, 8 % and 50 ms, so each limit is tested on its own.
TEST_P(ConnectionDetailsUnstable, LimitsAreExclusive) {
  ConnectionSnapshot s;
  s.roundTripMs = GetParam().rtt;
  s.loss = GetParam().loss;
  s.jitterMs = GetParam().jitter;
  EXPECT_EQ(connectionUnstable(s), GetParam().unstable);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionDetailsUnstable,
                         testing::Values(UnstableCase{"all_at_the_limit", 400, 0.08, 50, false},
                                         UnstableCase{"latency_above", 400.5, 0.08, 50, true},
                                         UnstableCase{"loss_above", 400, 0.0801, 50, true},
                                         UnstableCase{"jitter_above", 400, 0.08, 50.1, true},
                                         UnstableCase{"missing_counts_as_zero", std::nullopt, std::nullopt,
                                                      std::nullopt, false}),
                         [](const testing::TestParamInfo<UnstableCase>& i) { return std::string(i.param.name); });

// Indicator and signal bars are listed apart because they differ where the quality is unknown or
// empty: the indicator then shows one bar and "callConnecting", the signal none.
struct QualityCase {
  const char* quality;
  int indicatorBars;
  const char* indicatorKey;
  int signalBars;
};

class ConnectionBadgeQuality : public testing::TestWithParam<QualityCase> {};

TEST_P(ConnectionBadgeQuality, BothViews) {
  const QualityCase& c = GetParam();
  const KColorScheme& dark = kivoraTheme(Brightness::dark, QStringLiteral("en"), false).colors;
  const IndicatorLook look = indicatorLook(QString::fromLatin1(c.quality), dark);
  EXPECT_EQ(look.bars, c.indicatorBars);
  EXPECT_EQ(look.labelKey, QString::fromLatin1(c.indicatorKey));
  EXPECT_EQ(signalBars(QString::fromLatin1(c.quality)), c.signalBars);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConnectionBadgeQuality,
                         testing::Values(QualityCase{"excellent", 3, "callGood", 3},
                                         QualityCase{"good", 3, "callGood", 3},
                                         QualityCase{"medium", 2, "callMedium", 2},
                                         QualityCase{"bad", 1, "callBad", 1}, QualityCase{"poor", 1, "callBad", 1},
                                         QualityCase{"lost", 1, "callBad", 1},
                                         QualityCase{"unknown", 1, "callConnecting", 0},
                                         QualityCase{"", 1, "callConnecting", 0}),
                         [](const testing::TestParamInfo<QualityCase>& i) {
                           // GoogleTest does not accept an empty test name, so the case with the
                           // empty quality is called "empty".
                           return std::string(*i.param.quality ? i.param.quality : "empty");
                         });

// Colours are compared as 0xAARRGGBB, here fully opaque. The two views keep separate shades: for
// the middle level in the light theme the signal uses 785600 and the indicator 775500, so one
// cannot replace the other.
TEST(ConnectionBadgeColours, ByThemeAndLevel) {
  const KColorScheme& dark = kivoraTheme(Brightness::dark, QStringLiteral("en"), false).colors;
  const KColorScheme& light = kivoraTheme(Brightness::light, QStringLiteral("en"), false).colors;
  EXPECT_EQ(signalColor(2, dark, KivoraSurfaces::dark()).rgba(), 0xFFF3C969u);
  EXPECT_EQ(signalColor(2, light, KivoraSurfaces::light()).rgba(), 0xFF785600u);
  // These levels take their colour from the theme instead of a fixed value: full strength from the
  // surfaces, one bar and none from the colour scheme.
  EXPECT_EQ(signalColor(3, dark, KivoraSurfaces::dark()), KivoraSurfaces::dark().online);
  EXPECT_EQ(signalColor(1, dark, KivoraSurfaces::dark()), dark.error);
  EXPECT_EQ(signalColor(0, dark, KivoraSurfaces::dark()), dark.onSurfaceVariant);
  EXPECT_EQ(indicatorLook(QStringLiteral("good"), dark).color.rgba(), 0xFF53C48Bu);
  EXPECT_EQ(indicatorLook(QStringLiteral("good"), light).color.rgba(), 0xFF176440u);
  EXPECT_EQ(indicatorLook(QStringLiteral("medium"), light).color.rgba(), 0xFF775500u);
  EXPECT_EQ(indicatorPathKey(QStringLiteral("turn")), QStringLiteral("callServer"));
  EXPECT_EQ(indicatorPathKey(QStringLiteral("p2p")), QStringLiteral("callDirect"));
  // A route that is still connecting has a text of its own and is not taken for a direct path.
  EXPECT_EQ(indicatorPathKey(QStringLiteral("connecting")), QStringLiteral("callConnecting"));
}

}  // namespace
}  // namespace kivora::test
