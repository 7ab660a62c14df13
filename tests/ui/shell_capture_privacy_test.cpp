// While a feedback capture masks private things, the signed-in window of the
// program hides the routed page unless it is one of a server's channels, and
// shows it again when the capture ends.
#include <QLabel>
#include <gtest/gtest.h>

#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "support/fixtures/state_fixture.h"
#include "ui/brand/kivora_opening.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/main_shell.h"
#include "ui/shell/root_view.h"

using namespace kivora;
using namespace kivora::test;

namespace shell_capture_privacy {
namespace {

struct Window {
  Window() {
    root.initialize();
    root.signIn();
    root.setGuilds({{"Lounge", {{"general", "text"}}}});
    root.setDms({QStringLiteral("ana")});
    app = std::make_unique<KivoraApp>(*root.state);
    app->resize(1280, 800);
    app->show();
    app->opening()->setPlaying(false);
    settle();
  }
  void settle() {
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      root.clock.flush();
    }
  }
  // The routed page's place: the page, or the text that stands for it.
  QWidget* page() {
    auto* shell = app->root()->page()->findChild<MainShell*>();
    if (!shell) shell = qobject_cast<MainShell*>(app->root()->page());
    EXPECT_NE(shell, nullptr);
    if (!shell) return nullptr;
    // The page it replaced may still wait for its deletion, hidden.
    for (QWidget* page : shell->findChildren<QWidget*>(QStringLiteral("shellPage")))
      if (!page->isHidden()) return page;
    return nullptr;
  }
  bool hidden() {
    auto* label = qobject_cast<QLabel*>(page());
    return label && label->text() == root.state->t(QStringLiteral("hiddenPreview"));
  }
  void capture(bool on) {
    root.state->desktop().setCapturePrivacy(on);
    settle();
  }

  StateFixture root{{.signedIn = false}};
  std::unique_ptr<KivoraApp> app;
};

TEST(ShellCapturePrivacy, ADirectMessageIsHiddenWhileTheCaptureRunsAndShownAfter) {
  Window w;
  w.root.openDm(0);
  w.root.notify();
  w.settle();
  ASSERT_NE(w.page(), nullptr);
  ASSERT_FALSE(w.hidden());
  w.capture(true);
  EXPECT_TRUE(w.root.state->desktop().capturePrivacy());
  EXPECT_TRUE(w.hidden()) << "a conversation outside a server is private";
  w.capture(false);
  EXPECT_FALSE(w.hidden()) << "the page comes back when the capture ends";
}

TEST(ShellCapturePrivacy, AServersOwnChannelStaysShown) {
  Window w;
  w.root.openGuildChannel(0, 0);
  w.root.notify();
  w.settle();
  w.capture(true);
  ASSERT_NE(w.page(), nullptr);
  EXPECT_FALSE(w.hidden());
}

TEST(ShellCapturePrivacy, TheSameValueAgainRebuildsNothing) {
  Window w;
  w.capture(true);
  const int before = w.root.notifications;
  w.capture(true);
  EXPECT_EQ(w.root.notifications, before);
}

}  // namespace
}  // namespace shell_capture_privacy
