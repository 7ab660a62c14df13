/*
 * Drives the mascot, its scene badge and the opening sequence on a fake clock, so bursts, rests,
 * fades and stage limits are reached by advancing time instead of waiting for it. The helpers for
 * the mascot and the opening show the widget, settle its events and flush the clock before a test
 * reads any state. The opening moves from house to kivora to done, through the vignette's end, a
 * time limit or a skip, and its child must stay hidden until done. Reduced motion is a static
 * setting, so it is switched on before the widget is built and put back by the test.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include "support/fixtures/widget_fixture.h"
#include "ui/brand/kivora_mascot.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/brand/kivora_opening.h"
#include "ui/brand/vinheta_da_casa.h"

namespace kivora {
namespace {

using test::KitTest;

class MascotTest : public KitTest {
 protected:
  // Returns a mascot that has been shown and settled, so with motion allowed its first burst is
  // already running when the test starts to advance the clock.
  KivoraMascot* shownMascot(const QString& mood = QStringLiteral("happy")) {
    auto* m = new KivoraMascot(90, mood, true, window.get());
    m->move(10, 10);
    m->show();
    settle();
    state.fakeClock.flush();
    return m;
  }
};

TEST_F(MascotTest, BurstsThenRestsThenBurstsAgain) {
  KivoraMascot* m = shownMascot();
  ASSERT_TRUE(m->onScreen());
  EXPECT_TRUE(m->running());
  state.fakeClock.advance(KivoraMascot::burstMs / 2);
  EXPECT_TRUE(m->running());
  EXPECT_GT(m->hop(), 0);
  // Together with the first half this reaches about 20 ms past the end of the burst, enough to be
  // in the rest but far from its end.
  state.fakeClock.advance(KivoraMascot::burstMs / 2 + 20);
  EXPECT_FALSE(m->running());
  EXPECT_TRUE(m->pausePending());
  // At rest the picture is upright in its place.
  EXPECT_NEAR(m->tiltRadians(), 0, 1e-9);
  EXPECT_NEAR(m->hop(), 0, 1e-9);
  // The rest began up to 20 ms earlier, so this stops 80 to 100 ms before it is over; the next 200
  // ms carry the clock past it and into a new burst.
  state.fakeClock.advance(KivoraMascot::pauseMs - 100);
  EXPECT_FALSE(m->running());
  state.fakeClock.advance(200);
  EXPECT_TRUE(m->running());
  EXPECT_FALSE(m->pausePending());
}

TEST_F(MascotTest, StopsAtOnceWhenTheApplicationIsNotResumedAndRestartsOnResume) {
  KivoraMascot* m = shownMascot();
  state.fakeClock.advance(1000);
  ASSERT_TRUE(m->running());
  m->setApplicationResumed(false);
  EXPECT_FALSE(m->running());
  // Stopping puts the animation back to its start instead of freezing it in the middle of a hop.
  EXPECT_DOUBLE_EQ(m->value(), 0);
  // A long stretch of time shows that no timer left from the burst starts the mascot again; only
  // the resume below does.
  state.fakeClock.advance(20000);
  EXPECT_FALSE(m->running());
  m->setApplicationResumed(true);
  EXPECT_TRUE(m->running());
}

TEST_F(MascotTest, HidingStopsAndCancelsThePause) {
  KivoraMascot* m = shownMascot();
  state.fakeClock.advance(KivoraMascot::burstMs + 20);
  ASSERT_TRUE(m->pausePending());
  // Hidden during the rest, when nothing moves but a pause is pending, which is the timer that
  // would otherwise start the next burst unseen.
  m->hide();
  EXPECT_FALSE(m->pausePending());
  EXPECT_FALSE(m->running());
  // Twice the pause, so a timer that survived the hiding would have fired by now. The cast makes
  // the multiplication run in 64 bits.
  state.fakeClock.advance(qint64(KivoraMascot::pauseMs) * 2);
  EXPECT_FALSE(m->running());
}

TEST_F(MascotTest, ReducedMotionNeverMoves) {
  // Set before the mascot is made, so it is shown with the setting already in force and never gets
  // a first burst.
  KMotion::setUserReduceMotion(true);
  KivoraMascot* m = shownMascot();
  state.fakeClock.advance(KivoraMascot::burstMs / 2);
  EXPECT_FALSE(m->running());
  EXPECT_DOUBLE_EQ(m->hop(), 0);
  KMotion::setUserReduceMotion(false);
}

struct MoodCase {
  const char* mood;
  double amplitude;
};

// The amplitude is a static function of the mood's name, so these cases need neither a window nor
// a clock.
class MascotMoodTest : public testing::TestWithParam<MoodCase> {};

TEST_P(MascotMoodTest, AmplitudeFollowsTheMood) {
  EXPECT_DOUBLE_EQ(KivoraMascot::amplitude(QString::fromLatin1(GetParam().mood)), GetParam().amplitude);
}

INSTANTIATE_TEST_SUITE_P(Moods, MascotMoodTest,
                         testing::Values(MoodCase{"sleeping", 0.35}, MoodCase{"excited", 1.25},
                                         MoodCase{"thinking", 1.0}, MoodCase{"happy", 1.0}, MoodCase{"grumpy", 1.0}));

class MascotSceneTest : public KitTest {
 protected:
  // What a widget draws, over a transparent ground.
  static QImage drawn(QWidget* w) {
    // The image starts fully transparent and the window background is left out of the render
    // flags, so pixels that nobody paints keep alpha 0 and can be told from ink.
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  }
  // `glyph` drawn as the badge draws its icon: same size, colour and window.
  QImage reference(KLineGlyph glyph, const KAdaptiveIcon* like) {
    // Size, icon size and window are taken to match the badge, because QImage equality compares
    // dimensions as well as pixels and any difference there would hide the one that matters, the
    // glyph.
    auto* icon = new KAdaptiveIcon(lineIcon(glyph), like->iconSize(), std::nullopt, {}, window.get());
    icon->setColorRole([](const KivoraTheme& t) { return t.colors.primary; });
    icon->setGeometry(QRect(QPoint(0, 0), like->size()));
    icon->show();
    QImage img = drawn(icon);
    delete icon;
    return img;
  }
};

TEST_F(MascotSceneTest, SceneGlyphsAndTheDefault) {
  struct Row {
    const char* scene;
    uint glyph;
    // The call icons are painted, not taken from the font.
    std::optional<CallGlyphKind> painted;
  };
  const QColor primary = KivoraTheme::of(window.get()).colors.primary;
  // The first two scenes must resolve to painted call icons, the third to a glyph without one. The
  // third also stands for the default, so it is exempt from the comparison with sparkle below.
  for (const Row& row :
       {Row{"no-one-in-voice", 0xE933u, CallGlyphKind::microphone}, Row{"no-friends", 0xE955u, CallGlyphKind::invite},
        Row{"somewhere-else", 0xE94Fu, std::nullopt}}) {
    SCOPED_TRACE(row.scene);
    auto* scene = new KivoraMascotScene(QString::fromLatin1(row.scene), QStringLiteral("thinking"), 140, window.get());
    scene->show();
    settle();
    auto* badge = scene->findChild<KAdaptiveIcon*>();
    ASSERT_NE(badge, nullptr);
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->icon().codePoint(), row.glyph);
    const KAdaptiveIcon::Resolved resolved = KAdaptiveIcon::resolve(badge->icon(), badge);
    // Asserted, not merely expected, because the next step dereferences both optionals and relies
    // on their being filled together.
    ASSERT_EQ(resolved.painted.has_value(), row.painted.has_value());
    if (row.painted) {
      EXPECT_EQ(resolved.painted->kind, *row.painted);
    }

    // The badge shows that glyph and no other, in the primary colour.
    const QImage shown = drawn(badge);
    EXPECT_EQ(shown, reference(static_cast<KLineGlyph>(row.glyph), badge));
    if (row.glyph != 0xE94Fu) {
      EXPECT_NE(shown, reference(KLineGlyph::sparkle, badge));
    }
    // Counts the pixels that are at least half opaque and how many of them are primary. Fainter
    // edge pixels are skipped, since undoing the premultiplied alpha rounds their channels too
    // coarsely; the tolerance of 8 absorbs what rounding remains.
    int inked = 0;
    int inPrimary = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QColor c = shown.pixelColor(x, y);
        if (c.alpha() < 128) continue;
        ++inked;
        if (qAbs(c.red() - primary.red()) <= 8 && qAbs(c.green() - primary.green()) <= 8 &&
            qAbs(c.blue() - primary.blue()) <= 8)
          ++inPrimary;
      }
    // Without this check an empty picture would pass the next one, as 0 equals 0.
    EXPECT_GT(inked, 0);
    EXPECT_EQ(inPrimary, inked);
    delete scene;
  }
}

class OpeningTest : public KitTest {
 protected:
  // Builds the opening over a fresh child label and sizes it before showing it, so the first frame
  // is drawn at the window's full size.
  KivoraOpening* opening(bool enabled) {
    child = new QLabel(QStringLiteral("app"));
    auto* o = new KivoraOpening(enabled, child, window.get());
    o->setGeometry(window->rect());
    o->show();
    settle();
    // The first frame has been drawn once the event loop turned.
    o->repaint();
    state.fakeClock.flush();
    return o;
  }
  // Runs the clock until the logo shows; the time it took.
  int untilLogo(KivoraOpening* o) {
    // Steps of 10 ms let the vignette reach its own end and give the time to within 10 ms. If the
    // house stage never ends, the loop still stops, at the first multiple of 10 above
    // houseLimitMs.
    int waited = 0;
    while (o->stage() == KivoraOpening::Stage::house && waited <= KivoraOpening::houseLimitMs) {
      state.fakeClock.advance(10);
      waited += 10;
    }
    return waited;
  }
  // Set by opening() and null before it; tests read its visibility to tell whether the application
  // is on show.
  QLabel* child = nullptr;
};

TEST_F(OpeningTest, DisabledShowsTheChildAtOnceWithoutTimers) {
  KivoraOpening* o = opening(false);
  EXPECT_EQ(o->stage(), KivoraOpening::Stage::done);
  EXPECT_TRUE(child->isVisible());
  EXPECT_FALSE(o->timerActive());
}

TEST_F(OpeningTest, VignetteThatNeverEndsGivesWayToTheLogoAfterFourSeconds) {
  KivoraOpening* o = opening(true);
  ASSERT_EQ(o->stage(), KivoraOpening::Stage::house);
  EXPECT_FALSE(child->isVisible());
  // A vignette that goes away never reports its end: the limit alone moves on.
  ASSERT_NE(o->vignette(), nullptr);
  delete o->vignette();
  // Checks both sides of the limit: 10 ms short of it the house stage must still hold, and exactly
  // on it the logo must come.
  state.fakeClock.advance(KivoraOpening::houseLimitMs - 10);
  EXPECT_EQ(o->stage(), KivoraOpening::Stage::house);
  state.fakeClock.advance(10);
  EXPECT_EQ(o->stage(), KivoraOpening::Stage::kivora);
  // The logo's time is counted from the moment its stage began, so done comes at houseLimitMs plus
  // brandDurationMs in all.
  state.fakeClock.advance(KivoraOpening::brandDurationMs - 10);
  EXPECT_EQ(o->stage(), KivoraOpening::Stage::kivora);
  state.fakeClock.advance(10);
  EXPECT_EQ(o->stage(), KivoraOpening::Stage::done);
  EXPECT_TRUE(child->isVisible());
  EXPECT_FALSE(o->timerActive());
}

TEST_F(OpeningTest, AVignetteThatEndsMovesToTheLogoBeforeTheLimit) {
  KivoraOpening* o = opening(true);
  ASSERT_NE(o->vignette(), nullptr);
  const int waited = untilLogo(o);
  EXPECT_EQ(o->stage(), KivoraOpening::Stage::kivora);
  // Strictly less, so the limit cannot be what moved the stage on.
  EXPECT_LT(waited, KivoraOpening::houseLimitMs);
}

TEST_F(OpeningTest, LogoFadesInOverItsDuration) {
  KivoraOpening* o = opening(true);
  untilLogo(o);
  ASSERT_EQ(o->stage(), KivoraOpening::Stage::kivora);
  // Half way through the fade any value between 0.2 and 0.8 will do, so the test does not fix the
  // curve. The further full fade time goes well past the end, where the progress must stay at
  // exactly 1.
  state.fakeClock.advance(KivoraOpening::brandFadeMs / 2);
  EXPECT_GT(o->brandProgress(), 0.2);
  EXPECT_LT(o->brandProgress(), 0.8);
  state.fakeClock.advance(KivoraOpening::brandFadeMs);
  EXPECT_DOUBLE_EQ(o->brandProgress(), 1.0);
}

TEST_F(OpeningTest, ReducedMotionShowsTheLogoWithoutFading) {
  KMotion::setUserReduceMotion(true);
  KivoraOpening* o = opening(true);
  untilLogo(o);
  ASSERT_EQ(o->stage(), KivoraOpening::Stage::kivora);
  // Read without advancing the clock after the logo appears, so the progress must be complete from
  // the start of the stage.
  EXPECT_DOUBLE_EQ(o->brandProgress(), 1.0);
  KMotion::setUserReduceMotion(false);
}

// The ways tried to leave the opening. compactCall is not an input event but a call to
// setPlaying(false).
enum class Skip { click, escape, escapeWithShift, otherKey, compactCall };

struct SkipCase {
  const char* name;
  Skip how;
  bool duringLogo;
  bool skips;
};

// Adds the parameter through WithParamInterface because OpeningTest already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class OpeningSkipTest : public OpeningTest, public testing::WithParamInterface<SkipCase> {
 protected:
  // Sends the events straight to the widget, so the result does not depend on keyboard focus.
  // sendEvent returns after handling and takes no ownership, which is why the events can live on
  // the stack.
  static void key(QWidget* w, int k, Qt::KeyboardModifiers m) {
    QKeyEvent press(QEvent::KeyPress, k, m);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, m);
    QCoreApplication::sendEvent(w, &release);
  }
};

TEST_P(OpeningSkipTest, SkipsStraightToTheApplication) {
  const SkipCase& c = GetParam();
  KivoraOpening* o = opening(true);
  if (c.duringLogo)
    untilLogo(o);
  else
    state.fakeClock.advance(500);
  const KivoraOpening::Stage before = o->stage();
  // Makes sure the skip is tried in the intended stage; otherwise an opening that had already
  // finished would pass as skipped.
  ASSERT_EQ(before, c.duringLogo ? KivoraOpening::Stage::kivora : KivoraOpening::Stage::house);
  switch (c.how) {
    case Skip::click:
      QTest::mouseClick(o, Qt::LeftButton, Qt::NoModifier, o->rect().center());
      break;
    case Skip::escape:
      key(o, Qt::Key_Escape, Qt::NoModifier);
      break;
    case Skip::escapeWithShift:
      key(o, Qt::Key_Escape, Qt::ShiftModifier);
      break;
    case Skip::otherKey:
      key(o, Qt::Key_Space, Qt::NoModifier);
      break;
    case Skip::compactCall:
      o->setPlaying(false);
      break;
  }
  if (c.skips) {
    EXPECT_EQ(o->stage(), KivoraOpening::Stage::done);
    EXPECT_TRUE(child->isVisible());
    EXPECT_FALSE(o->timerActive());
    // Nothing comes back later: done is final.
    state.fakeClock.advance(10000);
    EXPECT_EQ(o->stage(), KivoraOpening::Stage::done);
  } else {
    // A key that must not skip leaves the stage as it was. No time passes between the two
    // readings, so the stage cannot have moved on by itself.
    EXPECT_EQ(o->stage(), before);
    EXPECT_FALSE(child->isVisible());
  }
}

// Click, plain Escape and setPlaying(false) are tried in both stages; Escape with Shift and the
// space key, which must do nothing, in the house stage alone.
INSTANTIATE_TEST_SUITE_P(Ways, OpeningSkipTest,
                         testing::Values(SkipCase{"clickDuringVignette", Skip::click, false, true},
                                         SkipCase{"escapeDuringVignette", Skip::escape, false, true},
                                         SkipCase{"escapeDuringLogo", Skip::escape, true, true},
                                         SkipCase{"clickDuringLogo", Skip::click, true, true},
                                         SkipCase{"compactCallWindow", Skip::compactCall, false, true},
                                         SkipCase{"compactCallWindowDuringLogo", Skip::compactCall, true, true},
                                         SkipCase{"escapeWithModifierDoesNot", Skip::escapeWithShift, false, false},
                                         SkipCase{"otherKeyDoesNot", Skip::otherKey, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora
