// The pure rules of the voice screens: a member's status and its spoken
// description, the 4-second speaking ring, the end of a voice state's
// speaking indication, and the voice preview's columns, rings and times.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "ui/voice/voice_preview_rules.h"
#include "ui/voice/voice_status.h"

namespace kivora {
namespace {

// These tests hold fixed the rules that turn a voice state into a status, a spoken text, a
// speaking ring and a time in the room. They are plain functions that are handed the current time,
// so each test picks a fixed now and places the activity around it. Units differ: voiceSpeakingAt
// and voiceStateSpeakingUntil count in microseconds, the preview's functions in milliseconds. In
// place of a translation, echo puts the key in angle brackets, so an expected text shows which
// keys were chosen and in what order.
QString echo(const QString& key) { return QStringLiteral("<") + key + QStringLiteral(">"); }

struct StatusRow {
  const char* name;
  const char* state;
  const char* described;
};
void PrintTo(const StatusRow& r, std::ostream* os) { *os << r.name; }

class VoiceStatusTable : public testing::TestWithParam<StatusRow> {};

// The microphone's part is present in every row and reads either muted or not; the others are
// added after it only when they apply.
TEST_P(VoiceStatusTable, ReadsTheStateAndDescribesItInTheIndicatorsOrder) {
  const VoiceStatus status = VoiceStatus::fromState(parseJson(QByteArray(GetParam().state)));
  EXPECT_EQ(status.describe(QStringLiteral("Ana"), &echo).toStdString(), GetParam().described);
}

// A mute by the server counts even when self_mute is false. The mute and video flags need a real
// true, so the text "true" and the number 1 are ignored. For golive it is enough to be present and
// not null: an empty object and even false count as live. Being deafened does not imply muted, as
// the last row shows.
INSTANTIATE_TEST_SUITE_P(
    States, VoiceStatusTable,
    testing::Values(StatusRow{"plain", R"({})", "Ana, <voicePreviewMic>"},
                    StatusRow{"serverMuted", R"({"self_mute":false,"server_mute":true})", "Ana, <voiceStatusMuted>"},
                    StatusRow{"mutedDeafened", R"({"self_mute":true,"self_deaf":true})",
                              "Ana, <voiceStatusMuted>, <voiceStatusDeafened>"},
                    StatusRow{"cameraLive", R"({"video":true,"golive":{}})",
                              "Ana, <voicePreviewMic>, <voiceStatusCamera>, <voiceStatusLive>"},
                    StatusRow{"liveFalseStillLive", R"({"golive":false})", "Ana, <voicePreviewMic>, <voiceStatusLive>"},
                    StatusRow{"liveNullIsNot", R"({"golive":null})", "Ana, <voicePreviewMic>"},
                    StatusRow{"textTrueIsNot", R"({"self_mute":"true","video":1})", "Ana, <voicePreviewMic>"},
                    StatusRow{"all", R"({"server_deaf":true,"video":true,"screen":true,"golive":{}})",
                              "Ana, <voicePreviewMic>, <voiceStatusDeafened>, <voiceStatusCamera>, "
                              "<voiceStatusScreen>, <voiceStatusLive>"}),
    [](const testing::TestParamInfo<StatusRow>& info) { return std::string(info.param.name); });

// Being muted swaps the microphone's glyph and adds no entry, so four flags give four indicators,
// and a status with nothing set still begins with the open microphone.
TEST(VoiceStatus, TheIndicatorsAreTheMicrophoneThenDeafenedCameraScreenWithTheirGlyphs) {
  VoiceStatus s;
  s.muted = true;
  s.deafened = true;
  s.video = true;
  s.screen = true;
  const std::vector<VoiceIndicator> shown = s.indicators();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].glyph, KLineGlyph::microphoneOff);
  EXPECT_EQ(shown[1].glyph, KLineGlyph::headphonesOff);
  EXPECT_EQ(shown[2].glyph, KLineGlyph::videoCamera);
  EXPECT_EQ(shown[3].glyph, KLineGlyph::screen);
  EXPECT_EQ(VoiceStatus{}.indicators().front().glyph, KLineGlyph::microphone);
}

struct SpeakingRow {
  const char* name;
  qint64 sinceMicros;  // now minus the activity
  bool muted;
  bool speaking;
};
void PrintTo(const SpeakingRow& r, std::ostream* os) { *os << r.name; }

class VoiceStatusSpeakingAt : public testing::TestWithParam<SpeakingRow> {};

// The ring covers ages from 0 up to but not including 4,000,000 microseconds: 3,999,999 still
// rings and 4,000,000 does not. An activity even one microsecond ahead of now gives no ring.
TEST_P(VoiceStatusSpeakingAt, RingsForJustUnderFourSeconds) {
  const qint64 now = 1'000'000'000'000;
  EXPECT_EQ(voiceSpeakingAt(true, GetParam().muted, false, now - GetParam().sinceMicros, now), GetParam().speaking);
}

INSTANTIATE_TEST_SUITE_P(Times, VoiceStatusSpeakingAt,
                         testing::Values(SpeakingRow{"justUnderFour", 3'999'999, false, true},
                                         SpeakingRow{"exactlyFour", 4'000'000, false, false},
                                         SpeakingRow{"inTheFuture", -1, false, false},
                                         SpeakingRow{"now", 0, false, true},
                                         SpeakingRow{"mutedNever", 1, true, false}),
                         [](const testing::TestParamInfo<SpeakingRow>& info) { return std::string(info.param.name); });

// The times 0 and 1 make the activity one microsecond old, well inside the ring, so in the first
// and last line only the flag can be what prevents it. The middle line has no activity time at
// all.
TEST(VoiceStatus, SpeakingAtNeedsTheFlagAndAnActivity) {
  EXPECT_FALSE(voiceSpeakingAt(false, false, false, 0, 1));
  EXPECT_FALSE(voiceSpeakingAt(true, false, false, std::nullopt, 1));
  EXPECT_FALSE(voiceSpeakingAt(true, false, true, 0, 1));
}

// Takes milliseconds since the epoch and keeps them in the text; without them an activity 3900 ms
// ago could not be told from one at a full second.
std::string iso(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

TEST(VoiceStatus, SpeakingUntilIsFourSecondsAfterTheActivityAndAFutureOneCountsAsNow) {
  const qint64 nowMs = 1'700'000'000'000;
  // The states carry their times as text in milliseconds, but the function takes and returns
  // microseconds.
  const qint64 now = nowMs * 1000;
  const std::vector<Json> states = {
      Json{{"user_id", "7"}, {"speaking", true}, {"activity_at", iso(nowMs - 1000)}},
      Json{{"user", {{"id", 42}}}, {"speaking", true}, {"activity_at", iso(nowMs + 10'000)}},
      Json{{"user_id", "8"}, {"speaking", true}, {"server_mute", true}, {"activity_at", iso(nowMs)}},
      Json{{"user_id", "9"}, {"speaking", true}, {"activity_at", iso(nowMs - 5000)}},
  };
  // Active one second ago, so three of the four seconds are left.
  EXPECT_EQ(voiceStateSpeakingUntil(states, QStringLiteral("7"), now), std::optional<qint64>(now + 3'000'000));
  // The activity lies ten seconds ahead but is taken as now, so the end is four seconds away and
  // not fourteen. This state also has its id as a number inside "user", and it still matches the
  // text "42".
  EXPECT_EQ(voiceStateSpeakingUntil(states, QStringLiteral("42"), now), std::optional<qint64>(now + 4'000'000));
  EXPECT_EQ(voiceStateSpeakingUntil(states, QStringLiteral("8"), now), std::nullopt);
  // Five seconds ago means the ring ended a second ago, and that gives no value, not a time in the
  // past.
  EXPECT_EQ(voiceStateSpeakingUntil(states, QStringLiteral("9"), now), std::nullopt);
  EXPECT_EQ(voiceStateSpeakingUntil(states, QStringLiteral("nobody"), now), std::nullopt);
}

struct ColumnRow {
  double width;
  int columns;
};
class VoicePreviewColumns : public testing::TestWithParam<ColumnRow> {};
// The bounds belong to the wider layout: 279 gives one column and 280 two, 899 gives two and 900
// three.
TEST_P(VoicePreviewColumns, ByTheGridWidth) { EXPECT_EQ(voicePreviewColumns(GetParam().width), GetParam().columns); }
INSTANTIATE_TEST_SUITE_P(Widths, VoicePreviewColumns,
                         testing::Values(ColumnRow{279, 1}, ColumnRow{280, 2}, ColumnRow{899, 2}, ColumnRow{900, 3}),
                         [](const testing::TestParamInfo<ColumnRow>& info) {
                           // These rows have no name of their own, so the width makes one, such as
                           // "w279". The cast drops the decimals, since a point is not allowed in
                           // a test name.
                           return "w" + std::to_string(int(info.param.width));
                         });

struct RingRow {
  const char* name;
  qint64 agoMs;
  bool serverMuted;
  bool ring;
};
void PrintTo(const RingRow& r, std::ostream* os) { *os << r.name; }
class VoicePreviewRings : public testing::TestWithParam<RingRow> {};
// Unlike voiceSpeakingAt, the preview lets an activity in the future ring: a negative agoMs of
// -10,000 puts it ten seconds ahead and still expects true.
TEST_P(VoicePreviewRings, CountWholeSecondsAndAFutureActivity) {
  const qint64 now = 1'700'000'000'000;
  Json state = {{"speaking", true}, {"activity_at", iso(now - GetParam().agoMs)}};
  // The key is added only for the muted row, so the others also show that a state without it
  // counts as not muted.
  if (GetParam().serverMuted) state["server_mute"] = true;
  EXPECT_EQ(voicePreviewSpeaking(state, now), GetParam().ring);
}
INSTANTIATE_TEST_SUITE_P(Rings, VoicePreviewRings,
                         testing::Values(RingRow{"threePointNine", 3900, false, true},
                                         RingRow{"fourPointZero", 4000, false, false},
                                         RingRow{"tenInTheFuture", -10'000, false, true},
                                         RingRow{"serverMuted", 100, true, false}),
                         [](const testing::TestParamInfo<RingRow>& info) { return std::string(info.param.name); });

TEST(VoicePreviewTimes, ClampToAYearAndToZeroAndNeedAParsableTime) {
  const qint64 now = 1'700'000'000'000;
  // 365 days of 24 hours in milliseconds, which is the 8760 hours that a stay of two years is cut
  // down to.
  const qint64 year = 31'536'000'000;
  EXPECT_EQ(voicePreviewTimeInRoom(Json{{"joined_at", iso(now - 2 * year)}}, now), std::optional<QString>("8760:00:00"));
  EXPECT_EQ(voicePreviewTimeInRoom(Json{{"joined_at", iso(now + 60'000)}}, now), std::optional<QString>("0:00:00"));
  // 3909 seconds are one hour, five minutes and nine seconds. The hours are not padded, the
  // minutes and seconds have two digits.
  EXPECT_EQ(voicePreviewTimeInRoom(Json{{"joined_at", iso(now - 3'909'000)}}, now), std::optional<QString>("1:05:09"));
  EXPECT_EQ(voicePreviewTimeInRoom(Json{{"joined_at", "yesterday"}}, now), std::nullopt);
  const Json unparsable = {{"joined_at", "soon"}, {"user", {{"display_name", "Ana"}}}};
  // A time that cannot be read is left out of the label, and the name and status remain.
  EXPECT_EQ(voicePreviewLabel(unparsable, now, &echo).toStdString(), "Ana, <voicePreviewMic>");
  const Json timed = {{"joined_at", iso(now - 42'000)}, {"user", {{"display_name", "Ana"}}}};
  // Only the time's key gets a real pattern here, which shows that {time} is replaced by the
  // formatted stay; the other keys stand for themselves.
  EXPECT_EQ(voicePreviewLabel(timed, now, [](const QString& k) {
              return k == QLatin1String("voicePreviewTime") ? QStringLiteral("in for {time}") : k;
            }).toStdString(),
            "Ana, voicePreviewMic, in for 0:00:42");
}

}  // namespace
}  // namespace kivora
