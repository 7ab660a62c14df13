// The places of the signed-in window that other screens fill: without their
// screens they take no room and the call dock hands the shell through; with
// screens in them, the invitation banners lead the notices in their order,
// the voice strip sits under the sidebar, the footer floats over the side
// block's bottom, the call dock holds the whole shell, and a live page drops
// the strip and the footer with the sidebar.
#include <QBoxLayout>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/fixtures/state_fixture.h"
#include "ui/brand/kivora_opening.h"
#include "ui/footer/user_footer.h"
#include "ui/shell/social_invitation_banner.h"
#include "ui/kit/k_icon.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/main_shell.h"
#include "ui/shell/root_view.h"
#include "ui/shell/shell_metrics.h"
#include "ui/shell/shell_notices.h"
#include "ui/shell/shell_slots.h"
#include "ui/updates/client_update_strip.h"

using namespace kivora;
using namespace kivora::test;

namespace shell_slots {
namespace {

struct ShellHarness {
  ShellHarness() {
    root.initialize();
    root.signIn();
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
  MainShell* shell() {
    return app->root()->page()->findChild<MainShell*>() ? app->root()->page()->findChild<MainShell*>()
                                                        : qobject_cast<MainShell*>(app->root()->page());
  }
  StateFixture root{{.signedIn = false}};
  std::unique_ptr<KivoraApp> app;
};

QWidget* banner(const char* name, int height, QWidget* parent) {
  auto* view = new QLabel(QString::fromLatin1(name), parent);
  view->setObjectName(QString::fromLatin1(name));
  view->setFixedHeight(height);
  return view;
}

TEST(MainShellLayoutSlots, WithoutTheirScreensTheSlotsTakeNoRoom) {
  ShellHarness h;
  auto* shell = qobject_cast<MainShell*>(h.app->root()->page());
  ASSERT_NE(shell, nullptr) << "without a dock the page is the shell itself";
  ASSERT_NE(shell->voiceConnection(), nullptr) << "the voice connection strip has its screen";
  EXPECT_TRUE(shell->voiceConnection()->isHidden()) << "out of voice it takes no room";
  EXPECT_EQ(shell->userFooter(), shell->footer()) << "the user's own panel is the footer";
  // The invitation banner is the one slot with its screen; with nothing
  // announced it takes no room either.
  const QList<QWidget*> views = shell->notices()->slotViews();
  ASSERT_EQ(views.size(), 1);
  EXPECT_NE(qobject_cast<SocialInvitationBanner*>(views[0]), nullptr);
  EXPECT_TRUE(views[0]->isHidden());
}

// A shell that lays its window out again (another page, a server opened)
// does not bring back an update strip that has nothing to offer.
TEST(MainShellLayoutSlots, TheUpdateStripStaysHiddenWhileTheClientIsCurrentAcrossLayouts) {
  ShellHarness h;
  MainShell* shell = h.shell();
  ASSERT_NE(shell, nullptr);
  auto* strip = shell->findChild<ClientUpdateStrip*>();
  ASSERT_NE(strip, nullptr);
  ASSERT_NE(h.root.state->session().clientVersion().status, ClientVersionStatus::outdated);
  EXPECT_FALSE(strip->isVisible());
  for (const char* page : {"home", "liveStudio", "home"}) {
    h.root.state->navigation().open(QString::fromLatin1(page));
    h.root.notify();
    h.settle();
    EXPECT_FALSE(strip->isVisible()) << page;
  }
}

// An invitation announced by a notification shows in the invitation slot of
// the program's own shell, opens on a press and can be closed.
TEST(MainShellLayoutSlots, TheInvitationBannerAnnouncesOpensAndCloses) {
  ShellHarness h;
  MainShell* shell = h.shell();
  ASSERT_NE(shell, nullptr);
  auto* banner = shell->findChild<SocialInvitationBanner*>();
  ASSERT_NE(banner, nullptr);
  const Json note = {{"kind", "invite"}, {"invite_id", "contact-7"}, {"author", {{"id", "2"}, {"username", "ana"}}}};
  test::await(h.root.state->desktop().deliverNotification(note, false));
  h.settle();
  ASSERT_TRUE(banner->isVisible()) << "announced at the top of the window";
  EXPECT_TRUE(shell->notices()->isVisible());
  EXPECT_EQ(banner->inviteId(), QStringLiteral("contact-7"));
  EXPECT_TRUE(banner->text().contains(QStringLiteral("ana"))) << banner->text().toStdString();
  QTest::mouseClick(banner->closeButton(), Qt::LeftButton);
  h.settle();
  EXPECT_FALSE(banner->isVisible()) << "closed";
  EXPECT_FALSE(h.root.state->community().invitationBanner().has_value());

  const Json second = {{"kind", "invite"}, {"invite_id", "contact-8"}, {"author", {{"id", "3"}}}};
  test::await(h.root.state->desktop().deliverNotification(second, false));
  h.settle();
  ASSERT_TRUE(banner->isVisible());
  EXPECT_TRUE(banner->text().contains(QStringLiteral("Kivora"))) << "a sender without a name";
  banner->setFocus();
  QTest::keyClick(banner, Qt::Key_Return);
  h.settle();
  EXPECT_EQ(h.root.state->navigation().page(), QStringLiteral("invitations"));
  EXPECT_EQ(h.root.state->community().openInvitation(), std::optional<QString>(QStringLiteral("contact-8")));
  EXPECT_FALSE(banner->isVisible()) << "opening it hides the banner";
}

TEST(MainShellLayoutSlots, TheInvitationBannersLeadTheNoticesInTheirOrder) {
  ScopedShellSlot invitation(ShellSlot::invitationBanner,
                             [](KivoraState&, QWidget* parent) { return banner("invitation", 40, parent); });
  ScopedShellSlot cohost(ShellSlot::cohostBanner,
                         [](KivoraState&, QWidget* parent) { return banner("cohost", 30, parent); });
  ShellHarness h;
  MainShell* shell = h.shell();
  ASSERT_NE(shell, nullptr);
  kivora::ShellNotices* notices = shell->notices();
  const QList<QWidget*> views = notices->slotViews();
  ASSERT_EQ(views.size(), 2);
  EXPECT_EQ(views[0]->objectName(), QStringLiteral("invitation"));
  EXPECT_EQ(views[1]->objectName(), QStringLiteral("cohost"));
  EXPECT_TRUE(notices->isVisible());
  EXPECT_LT(views[0]->geometry().top(), views[1]->geometry().top());
  // The notices sit under the title bar, above the row.
  EXPECT_LE(notices->geometry().bottom(), shell->row()->geometry().top());
  // A rebuild of the notices' own parts keeps the banners.
  h.root.state->navigation().open(QStringLiteral("home"));
  h.root.notify();
  h.settle();
  EXPECT_EQ(notices->slotViews(), views);
  // The banners hide themselves; with nothing else pending the notices go.
  views[0]->hide();
  views[1]->hide();
  h.settle();
  const SessionArea& session = h.root.state->session();
  EXPECT_EQ(notices->isVisible(), session.persistencePending() || session.bootstrapPending())
      << "without a banner only a pending setup keeps the notices";
  views[1]->show();
  h.settle();
  EXPECT_TRUE(notices->isVisible());
}

TEST(MainShellLayoutSlots, TheVoiceStripSitsUnderTheSidebarAndTheFooterFloatsOverTheBottom) {
  ScopedShellSlot voice(ShellSlot::voiceConnection,
                        [](KivoraState&, QWidget* parent) { return banner("voice", 52, parent); });
  ScopedShellSlot footer(ShellSlot::userFooter,
                         [](KivoraState&, QWidget* parent) { return banner("footer", 56, parent); });
  ShellHarness h;
  MainShell* shell = h.shell();
  ASSERT_NE(shell, nullptr);
  QWidget* strip = shell->voiceConnection();
  QWidget* floating = shell->userFooter();
  ASSERT_NE(strip, nullptr);
  ASSERT_NE(floating, nullptr);
  ASSERT_TRUE(strip->isVisible());
  ASSERT_TRUE(floating->isVisible());
  QWidget* column = strip->parentWidget();
  QWidget* sidebar = column->findChild<QWidget*>(QStringLiteral("sidebarSlot"));
  ASSERT_NE(sidebar, nullptr);
  EXPECT_GE(strip->geometry().top(), sidebar->geometry().bottom()) << "the strip is under the sidebar";
  EXPECT_EQ(column->height() - strip->geometry().bottom() - 1, qRound(kShellMetrics.footerRoom))
      << "the footer's room stays under the strip";
  QWidget* side = floating->parentWidget();
  const int inset = kShellMetrics.footerInset;
  EXPECT_EQ(floating->geometry().left(), inset);
  EXPECT_EQ(side->width() - floating->geometry().right() - 1, inset);
  EXPECT_EQ(side->height() - floating->geometry().bottom() - 1, inset);

  h.root.state->navigation().open(QStringLiteral("liveStudio"));
  h.root.notify();
  h.settle();
  EXPECT_FALSE(strip->isVisible()) << "a live page shows the rail alone";
  EXPECT_FALSE(floating->isVisible());
  h.root.state->navigation().open(QStringLiteral("home"));
  h.root.notify();
  h.settle();
  EXPECT_TRUE(strip->isVisible());
  EXPECT_TRUE(floating->isVisible());
}

TEST(MainShellLayoutSlots, TheCallDockHoldsTheWholeShell) {
  ScopedCallDock dock([](KivoraState&, QWidget* column, QWidget* parent) -> QWidget* {
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("call-dock"));
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(column);
    return holder;
  });
  ShellHarness h;
  QWidget* page = h.app->root()->page();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->objectName(), QStringLiteral("call-dock"));
  MainShell* shell = page->findChild<MainShell*>();
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->parentWidget(), page);
  EXPECT_TRUE(shell->isVisible());
  EXPECT_EQ(shell->size(), page->size());
}

}  // namespace
}  // namespace shell_slots
