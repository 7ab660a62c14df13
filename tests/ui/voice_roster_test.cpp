// The people listed under a voice channel in the sidebar: the fold after
// five, the speaking ring and its one timer, the status icons and what a
// screen reader hears for each row.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <QTest>

#include "support/fixtures/widget_fixture.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/sidebar/sidebar_metrics.h"
#include "ui/sidebar/sidebar_rows.h"
#include "ui/voice/voice_status_icons.h"
#include "voice_screen.h"

namespace kivora {
namespace {

using test::VoiceScreen;

// Stands in for the translation: the angle brackets show which key was asked for and set
// translated words apart from plain names.
QString rosterEcho(const QString& key) { return QStringLiteral("<") + key + QStringLiteral(">"); }

// activityAt is in microseconds. With the defaults the entry never rings, since speakingAt wants
// both the flag and an activity time.
VoiceRosterEntry entry(const QString& id, std::optional<qint64> activityAt = std::nullopt, bool speaking = false) {
  VoiceRosterEntry e;
  e.id = id;
  e.name = QStringLiteral("name-") + id;
  e.user = Json{{"id", id.toStdString()}, {"display_name", e.name.toStdString()}};
  e.speaking = speaking;
  e.activityAt = activityAt;
  return e;
}

// The rosters are children of the screen's window and are deleted with it, so a test need not free
// them. The callback appends to opened, which therefore holds the ids in the order they were
// opened.
class VoiceRosterView : public testing::Test {
 protected:
  VoiceRoster* make(QList<VoiceRosterEntry> entries) {
    auto* roster = new VoiceRoster(
        std::move(entries), &rosterEcho, [this](const VoiceRosterEntry& e, QRectF) { opened << e.id; }, screen.window.get());
    // The height is taken once, from the entries given here. A test that later changes the entries
    // and clicks below the old rows has to resize the roster itself.
    roster->setGeometry(0, 0, 240, roster->sizeHint().height());
    roster->show();
    screen.frame();
    return roster;
  }
  // Microseconds, as the entries use, while clock().advance() counts milliseconds: an activity at
  // now - 3'000'000 lies 3 s back, and advance(1000) brings it to the limit of 4 s.
  qint64 nowMicros() const { return screen.v.h.clock.nowMicros(); }
  FakeClock& clock() { return screen.v.h.clock; }

  VoiceScreen screen;
  QStringList opened;
};

// The window includes the moment of the activity and excludes its end: 3,999,999 microseconds
// later still rings, 4,000,000 does not. An activity in the future does not ring either.
TEST(VoiceRoster, SpeakingAtIsTheFourSecondWindowAfterTheActivity) {
  const qint64 now = 1'700'000'000'000'000;
  EXPECT_TRUE(entry("a", now - 3'999'999, true).speakingAt(now));
  EXPECT_FALSE(entry("a", now - 4'000'000, true).speakingAt(now)) << "exactly 4 s";
  EXPECT_FALSE(entry("a", now + 1, true).speakingAt(now)) << "an activity after the time";
  EXPECT_TRUE(entry("a", now, true).speakingAt(now));
  EXPECT_FALSE(entry("a", now - 1, false).speakingAt(now)) << "not speaking";
  EXPECT_FALSE(entry("a", std::nullopt, true).speakingAt(now)) << "no activity time";
  // One microsecond after the activity the entry would ring, so only the muted flag, and below it
  // the deafened one, can be what stops it.
  VoiceRosterEntry muted = entry("a", now - 1, true);
  muted.muted = true;
  EXPECT_FALSE(muted.speakingAt(now));
  VoiceRosterEntry deafened = entry("a", now - 1, true);
  deafened.deafened = true;
  EXPECT_FALSE(deafened.speakingAt(now));
}

// The two states differ in shape to cover the fallbacks: the first has no display name and takes
// the username, the second has no user_id and takes the id inside user. A server mute counts as
// muted just as a self deafen counts as deafened.
TEST(VoiceRoster, EntriesReadTheStatusAndTheActivityOfEachState) {
  const QList<VoiceRosterEntry> entries =
      voiceRosterEntries({Json{{"user_id", "1"},
                               {"user", {{"id", "1"}, {"username", "ana"}}},
                               {"server_mute", true},
                               {"golive", false},
                               {"speaking", true},
                               {"activity_at", "2026-12-18T07:00:00.250Z"}},
                          Json{{"user", {{"id", "2"}, {"display_name", "Bo"}}}, {"self_deaf", true}, {"video", true}}});
  ASSERT_EQ(entries.size(), 2);
  EXPECT_EQ(entries[0].name, QStringLiteral("ana"));
  EXPECT_TRUE(entries[0].muted);
  EXPECT_TRUE(entries[0].live) << "present counts, whatever the value";
  EXPECT_TRUE(entries[0].speaking);
  ASSERT_TRUE(entries[0].activityAt.has_value());
  // The remainder within the second: .250 s must come out as 250,000, which proves both the unit
  // and that the fraction is not lost in parsing.
  EXPECT_EQ(*entries[0].activityAt % 1'000'000, 250'000);
  EXPECT_EQ(entries[1].id, QStringLiteral("2"));
  EXPECT_TRUE(entries[1].deafened);
  EXPECT_TRUE(entries[1].camera);
  EXPECT_FALSE(entries[1].activityAt.has_value());
}

TEST_F(VoiceRosterView, FiveRowsShowNoFoldSixShowTheMoreLineThatUnfoldsAndFolds) {
  QList<VoiceRosterEntry> five;
  for (int i = 0; i < 5; ++i) five << entry(QString::number(i));
  VoiceRoster* roster = make(five);
  EXPECT_EQ(roster->shownNames().size(), 5);
  EXPECT_TRUE(roster->moreText().isEmpty());

  QList<VoiceRosterEntry> six = five;
  six << entry(QStringLiteral("5"));
  roster->setEntries(six);
  EXPECT_EQ(roster->shownNames().size(), 5);
  EXPECT_EQ(roster->moreText(), QStringLiteral("<voiceRosterMore>")) << "the key, as the rosterEcho gives it";
  EXPECT_EQ(roster->findChild<QWidget*>(QStringLiteral("voice-roster-5")), nullptr) << "the sixth has no row yet";

  // The roster is still as tall as five rows without a fold line. It has to grow first, or the
  // click below would land outside it.
  roster->resize(240, roster->sizeHint().height());
  // The fold line lies under the five visible entries, so its middle is five entry heights plus
  // half of its own height.
  const int foldY = 5 * kVoiceRosterMetrics.entryHeight + kVoiceRosterMetrics.moreHeight / 2;
  QTest::mouseClick(roster, Qt::LeftButton, {}, QPoint(kVoiceRosterMetrics.moreIndent + 4, foldY));
  EXPECT_TRUE(roster->expanded());
  EXPECT_EQ(roster->shownNames().size(), 6);
  EXPECT_EQ(roster->moreText(), QStringLiteral("<voiceRosterCollapse>"));
  EXPECT_NE(roster->findChild<QWidget*>(QStringLiteral("voice-roster-5")), nullptr);
}

TEST_F(VoiceRosterView, TheMoreLineCountsTheHiddenPeople) {
  QList<VoiceRosterEntry> eight;
  for (int i = 0; i < 8; ++i) eight << entry(QString::number(i));
  // Built directly instead of through make(), because the text needs a placeholder to fill in.
  // Eight people less the five shown give 3. The callback is empty since nothing is clicked.
  auto* roster = new VoiceRoster(
      eight,
      [](const QString& key) { return key == QLatin1String("voiceRosterMore") ? QStringLiteral("{count} more") : key; },
      {}, screen.window.get());
  EXPECT_EQ(roster->moreText(), QStringLiteral("3 more"));
}

TEST_F(VoiceRosterView, EachRowIsOneButtonNamedByItsDescriptionThatOpensThePerson) {
  VoiceRosterEntry ana = entry(QStringLiteral("1"));
  ana.muted = true;
  ana.live = true;
  VoiceRosterEntry bo = entry(QStringLiteral("2"));
  bo.camera = true;
  VoiceRoster* roster = make({ana, bo});
  auto* row = roster->findChild<QWidget*>(QStringLiteral("voice-roster-1"));
  ASSERT_NE(row, nullptr);
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(row);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::Button);
  // The microphone is always told in the label: muted for the first person, and for the second the
  // plain microphone, although the icons leave that one out.
  EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("name-1, <voiceStatusMuted>, <voiceStatusLive>"));
  EXPECT_EQ(node->childCount(), 0) << "the icons are told by the row's label";
  auto* second = roster->findChild<QWidget*>(QStringLiteral("voice-roster-2"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->accessibleName(), QStringLiteral("name-2, <voicePreviewMic>, <voiceStatusCamera>"));

  // One row is opened with the mouse and the other with Return, and both must reach the same
  // callback, in this order.
  QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(4, 4));
  second->setFocus();
  QTest::keyClick(second, Qt::Key_Return);
  EXPECT_EQ(opened, (QStringList{"1", "2"}));
}

TEST_F(VoiceRosterView, StatusIconsHideThePlainMicrophoneAndShowTheRest) {
  VoiceRosterEntry plain = entry(QStringLiteral("1"));
  VoiceRosterEntry busy = entry(QStringLiteral("2"));
  busy.muted = true;
  busy.deafened = true;
  busy.screenShare = true;
  VoiceRoster* roster = make({plain, busy});
  // findChildren follows the order of the children, so icons[0] belongs to the plain entry only as
  // long as the rows are created in the order of the entries.
  const QList<VoiceStatusIcons*> icons = roster->findChildren<VoiceStatusIcons*>();
  ASSERT_EQ(icons.size(), 2);
  EXPECT_TRUE(icons[0]->shownKeys().isEmpty()) << "an open microphone shows nothing";
  EXPECT_EQ(icons[1]->shownKeys(), (QStringList{"voiceStatusMuted", "voiceStatusDeafened", "voiceStatusScreen"}));
}

TEST_F(VoiceRosterView, OneTimerForTheEarliestRingEachRebuildDropsTheExpiredRing) {
  const qint64 now = nowMicros();
  // The first activity was 3 s ago and has 1 s left; the second was 1 s ago and has 3 s. The timer
  // must aim at the first, then be armed again for the 2 s that remain of the second.
  VoiceRoster* roster = make({entry("a", now - 3'000'000, true), entry("b", now - 1'000'000, true)});
  EXPECT_EQ(roster->shownSpeaking(), (QList<bool>{true, true}));
  EXPECT_TRUE(roster->timerArmed());
  // The clock may hold timers of other parts of the screen, so the count is compared with itself
  // later and not with a fixed number.
  const int pending = clock().pendingTimers();

  clock().advance(999);
  EXPECT_EQ(roster->shownSpeaking(), (QList<bool>{true, true})) << "not yet";
  clock().advance(1);
  EXPECT_EQ(roster->shownSpeaking(), (QList<bool>{false, true})) << "the one who spoke 3 s ago fades after 1 s";
  EXPECT_TRUE(roster->timerArmed());
  EXPECT_EQ(clock().pendingTimers(), pending) << "one timer, re-armed, not a second";

  clock().advance(2000);
  EXPECT_EQ(roster->shownSpeaking(), (QList<bool>{false, false})) << "2 s later the other";
  EXPECT_FALSE(roster->timerArmed()) << "nobody speaks: no timer";
}

TEST_F(VoiceRosterView, NoSpeakersArmNoTimerNorDoHiddenRows) {
  const qint64 now = nowMicros();
  QList<VoiceRosterEntry> entries;
  for (int i = 0; i < 5; ++i) entries << entry(QString::number(i));
  // The speaker comes sixth, one past the fold, and is the only one with an activity. A timer
  // armed now could only be for a row nobody sees.
  entries << entry(QStringLiteral("hidden"), now - 100'000, true);
  VoiceRoster* roster = make(entries);
  EXPECT_FALSE(roster->timerArmed()) << "the speaker beyond the fold arms nothing";
  roster->setExpanded(true);
  EXPECT_TRUE(roster->timerArmed()) << "shown now, it does";
  EXPECT_EQ(roster->shownSpeaking().last(), true);

  VoiceRosterEntry mutedSpeaker = entry(QStringLiteral("m"), now - 100'000, true);
  mutedSpeaker.muted = true;
  // The roster is still unfolded here, so the single entry is visible and its mute alone keeps the
  // timer off.
  roster->setEntries({mutedSpeaker});
  EXPECT_FALSE(roster->timerArmed());
  EXPECT_EQ(roster->shownSpeaking(), (QList<bool>{false})) << "muted never rings";
}

TEST_F(VoiceRosterView, DisposingTheRosterCancelsItsTimer) {
  const qint64 now = nowMicros();
  QPointer<VoiceRoster> roster = make({entry("a", now - 500'000, true)});
  ASSERT_TRUE(roster->timerArmed());
  const int armed = clock().pendingTimers();
  delete roster.data();
  // Exactly one timer fewer: the roster takes its own with it and leaves the others. The clock
  // then runs past the 3.5 s that were left, when a forgotten timer would call into the deleted
  // roster.
  EXPECT_EQ(clock().pendingTimers(), armed - 1);
  clock().advance(5000);
  EXPECT_TRUE(roster.isNull());
}

TEST_F(VoiceRosterView, TheRingIsPaintedInTheOnlineGreenOnlyWhileSpeaking) {
  const qint64 now = nowMicros();
  VoiceRoster* roster = make({entry("a", now - 500'000, true), entry("b")});
  const KVoiceRosterMetrics& m = kVoiceRosterMetrics;
  const QImage shot = roster->grab().toImage();
  const QColor green = KivoraSurfaces::of(roster).online;
  // The avatar is centred in the height of its row, so half of what is left over lies above it.
  const int avatarTop = (m.entryHeight - int(m.avatar)) / 2;
  // The ring's left edge, halfway down the avatar.
  const QPoint ringA(m.indent + int(m.ringWidth / 2), avatarTop + int(m.avatar / 2));
  // The same point one row lower, on an entry that never spoke. It shows that the green belongs to
  // the ring and not to the avatar or the background.
  const QPoint ringB(ringA.x(), ringA.y() + m.entryHeight);
  // rgb() leaves the alpha out of the comparison. The image is in device pixels, so these layout
  // coordinates hit the ring at a device pixel ratio of 1.
  EXPECT_EQ(shot.pixelColor(ringA).rgb(), green.rgb());
  EXPECT_NE(shot.pixelColor(ringB).rgb(), green.rgb());
}

}  // namespace
}  // namespace kivora
