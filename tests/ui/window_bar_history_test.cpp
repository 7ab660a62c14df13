// The window bar's back and forward through the visited places, in the real
// window: the buttons follow what the history can do, and Alt+Left,
// Alt+Right and the mouse's own back and forward buttons take the same steps.
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/fixtures/state_fixture.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/brand/kivora_opening.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_icon.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/main_shell.h"
#include "ui/shell/root_view.h"
#include "ui/shell/window_bar.h"

namespace kivora::test {
namespace window_bar_history {
namespace {

// The whole app runs here on a signed-in state with a hand-driven clock, and history steps are
// taken by button, key and mouse. Each test visits two more places, steps back or forward, lets
// the app settle and compares the current page. The reduced motion setting is shared by the whole
// process, so it is switched on before the app is built and off again at the end.
class WindowBarHistory : public testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    root.initialize();
    root.signIn();
    app = std::make_unique<KivoraApp>(*root.state);
    app->resize(1280, 800);
    app->show();
    app->opening()->setPlaying(false);
    settle();
    // Qt matches a window's shortcuts only while that window is active, so the key steps depend on
    // this.
    app->activateWindow();
    QApplication::setActiveWindow(app.get());
    settle();
  }
  void TearDown() override {
    // The app goes first because it works on the state that root owns, and settling then runs the
    // deletions it left behind while that state still exists.
    app.reset();
    settle();
    KMotion::setUserReduceMotion(false);
  }
  // Handling one event can post another or schedule work on the clock, hence several rounds.
  // Deferred deletions are sent by hand because processEvents does not deliver them.
  void settle() {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      root.clock.flush();
    }
  }
  // Null when there is no main shell, so tests assert on it before using its buttons.
  WindowBar* bar() const {
    auto* shell = app->findChild<MainShell*>();
    return shell ? shell->windowBar() : nullptr;
  }
  NavigationArea& nav() const { return root.state->navigation(); }
  // Two places visited after the first.
  QString visit() {
    // Returns the starting page, since the tests don't assume which one it is. Afterwards "help"
    // is current, with "friends" one step back and the first page two.
    const QString first = nav().page();
    nav().open(QStringLiteral("friends"));
    settle();
    nav().open(QStringLiteral("help"));
    settle();
    return first;
  }
  void click(KIcon* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }
  // The events go to the native window and not to a widget, so they take Qt's normal path to
  // whatever lies at that point. It is the middle of the 1280 by 800 window, away from the bar.
  void mouseButton(Qt::MouseButton button) {
    QWindow* w = app->windowHandle();
    QTest::mousePress(w, button, {}, QPoint(640, 400));
    QTest::mouseRelease(w, button, {}, QPoint(640, 400));
    settle();
  }

  // Starts signed out because SetUp initializes and signs in itself. It is declared before the app
  // so that it is destroyed after it.
  StateFixture root{{.signedIn = false}};
  std::unique_ptr<KivoraApp> app;
};

TEST_F(WindowBarHistory, TheButtonsStepThroughTheVisitedPagesAndFollowWhatTheHistoryCanDo) {
  ASSERT_NE(bar(), nullptr);
  ASSERT_NE(bar()->backButton(), nullptr);
  ASSERT_NE(bar()->forwardButton(), nullptr);
  EXPECT_EQ(bar()->backButton()->toolTip(), root.state->t(QStringLiteral("back")));
  const QString first = visit();
  EXPECT_TRUE(bar()->backButton()->isEnabled());
  EXPECT_FALSE(bar()->forwardButton()->isEnabled());

  click(bar()->backButton());
  EXPECT_EQ(nav().page(), QStringLiteral("friends"));
  EXPECT_TRUE(bar()->forwardButton()->isEnabled());
  click(bar()->backButton());
  EXPECT_EQ(nav().page(), first);
  // Compared with the history itself and not with false, because signing in may have left places
  // before the first page.
  EXPECT_EQ(bar()->backButton()->isEnabled(), nav().canGoBack());
  click(bar()->forwardButton());
  EXPECT_EQ(nav().page(), QStringLiteral("friends"));
  click(bar()->forwardButton());
  EXPECT_EQ(nav().page(), QStringLiteral("help"));
  EXPECT_FALSE(bar()->forwardButton()->isEnabled());
  // A disabled button does nothing.
  click(bar()->forwardButton());
  EXPECT_EQ(nav().page(), QStringLiteral("help"));
}

TEST_F(WindowBarHistory, AltLeftAndAltRightTakeTheSameSteps) {
  ASSERT_NE(bar(), nullptr);
  visit();
  QTest::keyClick(app->windowHandle(), Qt::Key_Left, Qt::AltModifier);
  settle();
  EXPECT_EQ(nav().page(), QStringLiteral("friends"));
  QTest::keyClick(app->windowHandle(), Qt::Key_Right, Qt::AltModifier);
  settle();
  EXPECT_EQ(nav().page(), QStringLiteral("help"));
}

TEST_F(WindowBarHistory, TheMousesBackAndForwardButtonsAnywhereInTheWindowTakeTheSameSteps) {
  ASSERT_NE(bar(), nullptr);
  visit();
  mouseButton(Qt::BackButton);
  EXPECT_EQ(nav().page(), QStringLiteral("friends"));
  mouseButton(Qt::ForwardButton);
  EXPECT_EQ(nav().page(), QStringLiteral("help"));
}

// A bar made on its own has no history buttons at all, not disabled ones, so code that uses them
// has to allow for null.
TEST_F(WindowBarHistory, TheSignInPagesBarHasNoHistoryButtons) {
  WindowBar plain;
  EXPECT_EQ(plain.backButton(), nullptr);
  EXPECT_EQ(plain.forwardButton(), nullptr);
}

}  // namespace
}  // namespace window_bar_history
}  // namespace kivora::test
