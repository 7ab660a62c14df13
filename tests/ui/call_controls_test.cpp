// The phone call view's pieces and the call microphone: the noise mark and
// its menu, the drag-up tray, the per-person volume and the soundboard
// opener, through the deps the shell makes from the state.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/call/call_deps.h"
#include "ui/call/call_fonts.h"
#include "ui/call/call_sheet.h"
#include "ui/call/expandable_call_tray.h"
#include "ui/call/noise_indicator.h"
#include "ui/call/noise_mic_control.h"
#include "ui/call/person_volume.h"
#include "ui/call/soundboard_opener.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora::test {
namespace {

// Drives the call controls through one fixture that owns an app state. The deps are made from that
// state before a test body runs, and widgets built from them go into the fixture's window. Tests
// then change the noise service, send mouse and key events or advance the test clock, and read the
// widgets back. Menus and sheets are looked for after fx.settle(), while the tray's animation
// moves with fx.root.clock. Menus and dialogs live outside the widget that opened them, so
// teardown closes what is still open before the fixture goes.
struct VolumeLabelCase {
  double volume;
  const char* label;
};

class PersonVolumeLabel : public testing::TestWithParam<VolumeLabelCase> {};

TEST_P(PersonVolumeLabel, WholePercentHalvesAway) {
  EXPECT_EQ(personVolumeLabel(GetParam().volume), QString::fromLatin1(GetParam().label));
}

// 0.125 is exactly 12.5 percent and must read 13, where rounding halves to even would give 12. In
// the same way 0.005 is half a percent and must read 1, not 0.
INSTANTIATE_TEST_SUITE_P(Labels, PersonVolumeLabel,
                         testing::Values(VolumeLabelCase{1.234, "123%"}, VolumeLabelCase{0.005, "1%"},
                                         VolumeLabelCase{2.0, "200%"}, VolumeLabelCase{0.0, "0%"},
                                         VolumeLabelCase{0.125, "13%"}));

class CallControlsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The reduce-motion choice is set through a static call and so outlasts a test. Starting from
    // off keeps the animation test independent of the tray test that turns it on.
    KMotion::setUserReduceMotion(false);
    deps = callDeps(*fx.root.state);
  }
  void TearDown() override {
    // An open menu or dialog would still be found by the next look at KMenuHost::active() or
    // openIn(). Both are asked to close first, then settle() lets the closing and whatever waits
    // on it finish.
    if (KMenuHost::active()) KMenuHost::active()->dismiss();
    for (KDialogHost* d : KDialogHost::openIn(fx.window.get())) d->close(std::nullopt);
    fx.settle();
    KMotion::setUserReduceMotion(false);
  }
  // Wraps a plain button in the noise control and shows it on a page of its own. The tests set
  // noise->chosen before calling this, so the control starts in that mode. The page becomes the
  // control's parent and owns it, so callers must not delete the returned pointer.
  NoiseMicControl* micControl() {
    auto* mic = new QPushButton(QStringLiteral("mic"));
    // The fixed 48 px gives the geometry checks a known button: the options button beside it is
    // expected to be 48 high as well.
    mic->setFixedSize(48, 48);
    auto* control = new NoiseMicControl(noiseMicDeps(deps), mic);
    auto* page = new QWidget;
    control->setParent(page);
    // The page has no layout, so the control has to be placed and given its size by hand.
    control->move(40, 200);
    control->resize(control->sizeHint());
    fx.show(page);
    return control;
  }

  // Declared before deps so that it is built first and destroyed last: deps are made from its
  // state and must not outlive it.
  WidgetFixture fx;
  CallDeps deps;
};

TEST_F(CallControlsTest, NoiseMarkShowsOnlyWhileSuppressionIsOn) {
  fx.root.noise->chosen = QStringLiteral("off");
  NoiseMicControl* control = micControl();
  auto* mark = qobject_cast<NoiseIndicator*>(control->indicator());
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(mark->compact());
  EXPECT_FALSE(mark->isVisible());
  fx.root.noise->chosen = QStringLiteral("standard");
  // Assigning chosen tells nobody, so the test sends the change signal itself. Without it the mark
  // would have no cause to look at the mode again.
  emit fx.root.noise->notified();
  EXPECT_TRUE(mark->isVisible());
  EXPECT_EQ(mark->toolTip(), fx.t("noiseSuppressionOn"));
  EXPECT_EQ(mark->size(), QSize(13, 13));
  // It sits 1 px inside the button's top-right corner and lets presses
  // through.
  const QRect button = control->child()->geometry();
  // QRect::right() is the last pixel inside the rectangle, left + width - 1. With a 48 px button
  // at x 0, right() is 47, so the 13 px mark ends at 46 and covers x 34 to 46.
  EXPECT_EQ(mark->geometry().top(), button.top() + 1);
  EXPECT_EQ(mark->geometry().right(), button.right() - 1);
  EXPECT_TRUE(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The neural filter replaces suppression: the mark goes.
  fx.root.noise->setNeural(true);
  EXPECT_FALSE(mark->isVisible());
}

TEST_F(CallControlsTest, LabelledMarkCarriesItsText) {
  fx.root.noise->chosen = QStringLiteral("strong");
  // The last argument turns the compact form off. The compact mark is 13 px wide, so a wider size
  // hint shows that the text has been given room.
  NoiseIndicator mark(deps.texts, deps.noise, false);
  EXPECT_EQ(mark.label(), fx.t("noiseSuppressionOn"));
  EXPECT_GT(mark.sizeHint().width(), 13);
}

TEST_F(CallControlsTest, OptionsButtonOpensTheNoiseMenuAndChoosesAMode) {
  fx.root.noise->chosen = QStringLiteral("standard");
  NoiseMicControl* control = micControl();
  KIcon* options = control->optionsButton();
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->objectName(), QStringLiteral("microphone-noise-options"));
  EXPECT_EQ(options->tooltipKey(), QStringLiteral("noiseSuppression"));
  // Beside the button, narrow and as tall as a touch target.
  EXPECT_EQ(options->geometry().left(), control->child()->geometry().right() + 1);
  EXPECT_EQ(options->size(), QSize(28, 48));
  EXPECT_EQ(options->icon().lineGlyph(), KLineGlyph::chevronDown);
  EXPECT_TRUE(options->isEnabled());
  QTest::mouseClick(options, Qt::LeftButton);
  // The menu is looked up after the event loop has settled, and through KMenuHost::active()
  // because it isn't a child of the control.
  fx.settle();
  KMenuHost* menu = KMenuHost::active();
  ASSERT_NE(menu, nullptr);
  QStringList shown;
  KMenuItem* strong = nullptr;
  // findChildren() returns the rows in child order, so the list compared below fixes the order of
  // the menu as well as its content.
  for (KMenuItem* row : menu->findChildren<KMenuItem*>()) {
    shown << row->objectName();
    if (row->objectName() == QStringLiteral("noise-strong")) strong = row;
  }
  EXPECT_EQ(shown, QStringList({"noise-off", "noise-standard", "noise-strong", "noise-automatic",
                                "noise-isolation"}));
  ASSERT_NE(strong, nullptr);
  QTest::mouseClick(strong, Qt::LeftButton);
  fx.settle();
  // The list holds the modes asked of the service, so this also shows that one click sends a
  // single request.
  EXPECT_EQ(fx.root.noise->modes, QStringList{QStringLiteral("strong")});
  EXPECT_EQ(KMenuHost::active(), nullptr);
  // The mic button itself still takes its own press.
  int pressed = 0;
  QObject::connect(qobject_cast<QPushButton*>(control->child()), &QPushButton::clicked, [&pressed] { ++pressed; });
  QTest::mouseClick(control->child(), Qt::LeftButton, {}, QPoint(10, 20));
  EXPECT_EQ(pressed, 1);
}

TEST_F(CallControlsTest, TrayStartsCollapsedAndToggles) {
  // With reduced motion a toggle takes effect at once, so sizes can be compared straight after the
  // call without advancing the clock.
  KMotion::setUserReduceMotion(true);
  auto* view = new QWidget;
  QScrollArea* handed = nullptr;
  std::function<void()> toggleOf;
  // Tray sizes are fractions of the view's height. The collapsed tray is 116 px, so for 800 px the
  // fraction is 116 / 800 = 0.145.
  const double collapsed = collapsedCallTraySize(800);
  EXPECT_DOUBLE_EQ(collapsed, 116.0 / 800);
  auto* tray = new ExpandableCallTray(
      collapsed,
      [&handed, &toggleOf](QWidget*, QScrollArea* scroll, std::function<void()> toggle) -> QWidget* {
        // The builder receives the tray's own scroll area and a toggle callback. Both are kept in
        // locals so that the test can use them as the controls inside the tray would.
        handed = scroll;
        toggleOf = std::move(toggle);
        auto* body = new QLabel(QStringLiteral("controls"));
        body->setObjectName(QStringLiteral("tray-body"));
        return body;
      },
      view);
  fx.show(view);
  EXPECT_EQ(tray->objectName(), QStringLiteral("mobile-call-controls"));
  EXPECT_EQ(handed, tray->scrollArea());
  EXPECT_DOUBLE_EQ(tray->size(), collapsed);
  // The fraction turned back into pixels: 0.145 of the shown view's height is 116 when that view
  // is 800 high. A different window size in the fixture would change this number.
  EXPECT_EQ(tray->height(), 116);
  EXPECT_EQ(tray->geometry().bottom(), view->height() - 1);
  ASSERT_TRUE(toggleOf);
  toggleOf();
  EXPECT_DOUBLE_EQ(tray->size(), 0.84);
  // Halfway open counts as open, so toggling from 0.5 collapses the tray instead of opening it
  // further.
  tray->jumpTo(0.5);
  tray->toggle();
  EXPECT_DOUBLE_EQ(tray->size(), collapsed);
  // Sizes out of range stay within the tray's own.
  tray->jumpTo(2);
  EXPECT_DOUBLE_EQ(tray->size(), 0.84);
  tray->jumpTo(0);
  EXPECT_DOUBLE_EQ(tray->size(), collapsed);
}

TEST_F(CallControlsTest, TrayAnimatesOnTheClockAndSnapsAfterADrag) {
  auto* view = new QWidget;
  // An empty builder is accepted: the tray then works without a body.
  auto* tray = new ExpandableCallTray(0.2, {}, view);
  fx.show(view);
  tray->toggle();
  EXPECT_TRUE(tray->animating());
  // Toggling merely starts the animation. The size stays at 0.2 until the clock moves, and 1000 on
  // the clock is enough to reach 0.84.
  EXPECT_DOUBLE_EQ(tray->size(), 0.2);
  fx.root.clock.advance(1000);
  EXPECT_FALSE(tray->animating());
  EXPECT_DOUBLE_EQ(tray->size(), 0.84);
  // Dragged down to a little above half, it settles at half.
  const QPoint top(tray->width() / 2, 5);
  QTest::mousePress(tray, Qt::LeftButton, {}, top);
  // The move is built by hand so that it carries the held left button, which a move event reports
  // in buttons() and not in button(). Going down by 0.30 of the view's height takes the tray from
  // 0.84 to 0.54; the tolerance below covers whole pixels.
  QMouseEvent move(QEvent::MouseMove, QPointF(top.x(), top.y() + 0.30 * view->height()),
                   tray->mapToGlobal(QPointF(top.x(), top.y() + 0.30 * view->height())), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tray, &move);
  EXPECT_NEAR(tray->size(), 0.54, 0.01);
  // Positions are local to the tray. Its top edge has followed the pointer down, so (x, 5) is
  // again the point that was grabbed.
  QTest::mouseRelease(tray, Qt::LeftButton, {}, QPoint(top.x(), top.y()));
  fx.root.clock.advance(1000);
  EXPECT_DOUBLE_EQ(tray->size(), 0.5);
  // The nearest of the stops 0.2, 0.5 and 0.84 wins. 0.3 is 0.1 from the lowest and 0.2 from the
  // middle; 0.7 is 0.14 from the highest and 0.2 from the middle.
  EXPECT_DOUBLE_EQ(tray->snapped(0.3), 0.2);
  EXPECT_DOUBLE_EQ(tray->snapped(0.7), 0.84);
}

TEST_F(CallControlsTest, PersonVolumeKeepsItsValueAndReportsEachChange) {
  std::vector<std::pair<QString, double>> changes;
  auto* volume = new PersonVolume(
      QStringLiteral("u7"), 1.234, [&changes](QString id, double v) { changes.emplace_back(id, v); },
      QStringLiteral("Ana"));
  fx.show(volume);
  EXPECT_EQ(volume->objectName(), QStringLiteral("volume-u7"));
  EXPECT_EQ(volume->label(), QStringLiteral("123%"));
  // The label rounds to whole percent but the value behind it doesn't: 1.234 is kept until
  // somebody changes it.
  EXPECT_DOUBLE_EQ(volume->volume(), 1.234);
  EXPECT_EQ(volume->slider()->accessibleName(), QStringLiteral("Ana"));
  volume->slider()->setFocus();
  // End takes a slider to its maximum, here a volume of 2.0. A single key press must give a single
  // report.
  QTest::keyClick(volume->slider(), Qt::Key_End);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].first, QStringLiteral("u7"));
  EXPECT_DOUBLE_EQ(changes[0].second, 2.0);
  EXPECT_EQ(volume->findChild<QLabel*>()->text(), QStringLiteral("200%"));
  // Setting the volume from code takes the same path as the slider: the label changes and the
  // callback is told.
  volume->change(0.005);
  EXPECT_EQ(volume->label(), QStringLiteral("1%"));
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_DOUBLE_EQ(changes[1].second, 0.005);
}

TEST_F(CallControlsTest, SoundboardOpensAsACallSheetAfterTheFont) {
  auto* page = new QWidget;
  fx.show(page);
  // The task lasts as long as the sheet is open, so it is kept in a Pending and not waited for.
  // The page is passed as a QPointer because it may be destroyed while the font is loading.
  Pending<void> first(showSoundboard(QPointer<QWidget>(page), deps.neighbours, deps.texts));
  fx.settle();
  ASSERT_FALSE(first.failed());
  EXPECT_TRUE(callEmojiFontLoaded());
  auto* sheet = fx.window->findChild<CallSheet*>(QStringLiteral("soundboard-sheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->title(), fx.t("soundboard"));
  auto* empty = sheet->findChild<QLabel*>(QStringLiteral("soundboard-empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), fx.t("soundboardEmpty"));
  EXPECT_FALSE(first.done());
  // Closing without a result is what lets the waiting task finish.
  for (KDialogHost* d : KDialogHost::openIn(fx.window.get())) d->close(std::nullopt);
  fx.settle();
  EXPECT_TRUE(first.done());
  EXPECT_EQ(callEmojiFontLoads(), 1);
  // A context gone before the sheet would open opens none.
  QPointer<QWidget> gone;
  // With a null context the task still completes, but no dialog appears and the font isn't loaded
  // a second time.
  Pending<void> second(showSoundboard(gone, deps.neighbours, deps.texts));
  fx.settle();
  EXPECT_TRUE(second.done());
  EXPECT_TRUE(KDialogHost::openIn(fx.window.get()).isEmpty());
  EXPECT_EQ(callEmojiFontLoads(), 1);
}

}  // namespace
}  // namespace kivora::test
