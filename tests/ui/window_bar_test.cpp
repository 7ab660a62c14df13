// The window's own title bar over a recording window manager (the test
// X server has no window manager of its own): what a signed-out and a
// signed-in user see on it, the inbox badge, a press and move handing the
// window to the system, a double click toggling the maximised state through
// the action runner, and the three window buttons.
#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "platform/fake/fake_window_manager.h"
#include "support/await.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/count_badge.h"
#include "ui/kit/k_icon.h"
#include "ui/shell/window_bar.h"

namespace kivora::test {
namespace {

// Each test builds its bar over the same recording manager and then reads manager.calls() to learn
// what reached the window system.
class WindowBarView : public KitTest {
 protected:
  // Overwrites deps.window with the fake, so a test may pass {} and still get a working bar. No
  // layout places the bar here, hence the geometry by hand, and settle() runs before the caller
  // looks at it.
  WindowBar* bar(WindowBarDeps deps) {
    deps.window = &manager;
    auto* b = new WindowBar(std::move(deps), window.get());
    b->setGeometry(0, 0, window->width(), WindowBar::kHeight);
    b->show();
    settle();
    return b;
  }
  // Sends the event straight to one widget, whatever lies above it. As Qt reports it, a move names
  // no button of its own, and `held` is what is still down after the event: the left button for a
  // press, none for its release.
  static void mouse(QWidget* to, QEvent::Type type, QPoint local, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(to->mapToGlobal(local)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(to, &e);
  }

  FakeWindowManager manager;
  qint64 invitations = 0;
  // Only says that something changed: the number to show comes from the invitationCount callback.
  ValueSignal<int> invitationsChanged{0};
};

TEST_F(WindowBarView, SignedOutShowsTheDragAreaAndTheThreeWindowButtonsOnly) {
  WindowBar* b = bar({});
  EXPECT_EQ(b->inboxButton(), nullptr);
  EXPECT_EQ(b->helpButton(), nullptr);
  ASSERT_NE(b->minimizeButton(), nullptr);
  ASSERT_NE(b->maximizeButton(), nullptr);
  ASSERT_NE(b->closeButton(), nullptr);
  EXPECT_EQ(b->findChildren<KIcon*>().size(), 3);
  // A literal rather than kHeight, which bar() itself uses, so a changed constant fails here.
  EXPECT_EQ(b->height(), 34);
}

TEST_F(WindowBarView, TheInboxBadgeShowsTheInvitationsAndNoneAtZero) {
  WindowBarDeps deps;
  deps.signedIn = true;
  deps.invitationCount = [this] { return invitations; };
  deps.invitationNotifier = &invitationsChanged;
  WindowBar* b = bar(std::move(deps));
  ASSERT_NE(b->inboxButton(), nullptr);
  ASSERT_NE(b->helpButton(), nullptr);
  EXPECT_EQ(b->inboxButton()->objectName(), QStringLiteral("learning-inbox-anchor"));
  ASSERT_NE(b->inboxBadge(), nullptr);
  EXPECT_FALSE(b->inboxBadge()->isVisible());
  // The count changes before the signal fires, and the two differ: a badge reading the signal
  // would show 1, while the callback's 150 gives "99+".
  invitations = 150;
  invitationsChanged.set(1);
  settle();
  EXPECT_TRUE(b->inboxBadge()->isVisible());
  EXPECT_EQ(b->inboxBadge()->text(), QStringLiteral("99+"));
  EXPECT_TRUE(b->inboxBadge()->alert());
  invitations = 0;
  invitationsChanged.set(2);
  settle();
  EXPECT_FALSE(b->inboxBadge()->isVisible());
}

TEST_F(WindowBarView, PressAndMoveHandsTheWindowToTheSystemAndAClickAloneDoesNot) {
  WindowBar* b = bar({});
  QWidget* area = b->dragArea();
  // A press and release on one point, with no move between them, must leave the window where it
  // is.
  mouse(area, QEvent::MouseButtonPress, QPoint(40, 10), Qt::LeftButton);
  mouse(area, QEvent::MouseButtonRelease, QPoint(40, 10), Qt::NoButton);
  EXPECT_FALSE(manager.calls().contains(QStringLiteral("startSystemMove")));
  mouse(area, QEvent::MouseButtonPress, QPoint(40, 10), Qt::LeftButton);
  // The moves lie 4 and then 20 pixels to the right of the press; whichever of them starts the
  // drag, the pair may make one call only.
  mouse(area, QEvent::MouseMove, QPoint(44, 12), Qt::LeftButton);
  mouse(area, QEvent::MouseMove, QPoint(60, 12), Qt::LeftButton);
  EXPECT_EQ(manager.calls().count(QStringLiteral("startSystemMove")), 1) << "one move per press";
}

TEST_F(WindowBarView, ADoubleClickMaximisesANormalWindowAndRestoresAMaximisedOne) {
  WindowBar* b = bar({});
  QWidget* area = b->dragArea();
  mouse(area, QEvent::MouseButtonDblClick, QPoint(40, 10), Qt::LeftButton);
  // The change does not arrive within the event, so the test waits; the second double click needs
  // the maximised state to restore from.
  ASSERT_TRUE(waitUntil([&] { return manager.isMaximized(); }, 2000));
  mouse(area, QEvent::MouseButtonDblClick, QPoint(40, 10), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !manager.isMaximized(); }, 2000));
  // The whole list is compared, so a double click that also started a system move would fail.
  EXPECT_EQ(manager.calls(), (QStringList{"maximize", "unmaximize"}));
  // The button does the same, and keeps its tooltip in both states.
  const QString tip = b->maximizeButton()->toolTip();
  EXPECT_FALSE(tip.isEmpty());
  b->maximizeButton()->click();
  ASSERT_TRUE(waitUntil([&] { return manager.isMaximized(); }, 2000));
  EXPECT_EQ(b->maximizeButton()->toolTip(), tip);
}

TEST_F(WindowBarView, MinimiseAndCloseGoThroughTheWindowManager) {
  WindowBar* b = bar({});
  int minimised = 0;
  QObject::connect(&manager, &WindowManager::minimized, [&] { ++minimised; });
  b->minimizeButton()->click();
  // Checked with no wait, unlike maximising: the click itself must reach the manager.
  EXPECT_TRUE(manager.isMinimized());
  EXPECT_EQ(minimised, 1) << "the desktop's answer is what hides the window from the state";
  b->closeButton()->click();
  EXPECT_EQ(manager.calls().mid(0, 2), (QStringList{"minimize", "close"}));
}

}  // namespace
}  // namespace kivora::test
