// Small behaviours of the kit: a menu grows from 0.97 to its size as it
// opens, a presence mark's spoken label follows the language, a server name
// over several lines ends in an ellipsis, and the pending-decision banner is
// announced once it is on screen.
#include <QApplication>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "sidebar_scene.h"
#include "support/fakes/fake_app_context.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/official_badge.h"
#include "ui/kit/pending_decision_banner.h"
#include "ui/kit/presence_symbol.h"

namespace kivora::test {
namespace kit_details {
namespace {

class KitDetails : public SidebarScene {};

TEST_F(KitDetails, AMenuOpensFromAScaleOf097ToItsSize) {
  // The flag is shared by the process, so it is set here instead of relying on what ran before.
  // The growth checked below needs motion.
  KMotion::setUserReduceMotion(false);
  window->show();
  settleWidgets();
  KMenuBuilder builder = [](KMenuHost&) -> QWidget* { return new KMenuPanel({}); };
  // The menu's task is started without waiting for its result, as it stays open while the test
  // goes on.
  detach(showAnchoredMenuAny(window.get(), QRectF(300, 300, 40, 20), builder), "menu");
  settleWidgets();
  KMenuHost* host = KMenuHost::active();
  ASSERT_NE(host, nullptr);
  // The fake clock has not moved, so the menu is still at its starting scale even after the
  // widgets settled.
  EXPECT_DOUBLE_EQ(host->openingScale(), kMenuMetrics.enterScale);
  h->clock.advance(kMenuMetrics.openMs / 2);
  EXPECT_GT(host->openingScale(), kMenuMetrics.enterScale);
  EXPECT_LT(host->openingScale(), 1);
  h->clock.advance(kMenuMetrics.openMs);
  EXPECT_DOUBLE_EQ(host->openingScale(), 1);
  // Closes the menu so that it does not stay open beyond the test.
  host->dismiss();
  settleWidgets();
}

TEST(KitDetailsPresence, APresenceMarksLabelFollowsTheLanguage) {
  // Declared before the view, so it is destroyed after the view and the mark that uses it.
  FakeAppContext app;
  app.texts.insert(QStringLiteral("online"), QStringLiteral("Online"));
  QWidget view;
  KivoraContext::provide(&view, &app);
  auto* mark = new PresenceSymbol(QStringLiteral("online"), 12, std::nullopt, &view);
  EXPECT_EQ(mark->accessibleName(), QStringLiteral("Online"));
  app.lang = QStringLiteral("pt");
  app.texts.insert(QStringLiteral("online"), QStringLiteral("Disponível"));
  // Changing the fields tells nobody, so the test raises the signal itself. The same mark must
  // then read its text again.
  emit app.stateNotifier.notified();
  EXPECT_EQ(mark->accessibleName(), QStringLiteral("Disponível"));
}

TEST_F(KitDetails, AServerNameOverTwoLinesEndsInAnEllipsis) {
  KTextStyle style;
  style.size = 14;
  auto* name = new OfficialGuildName(QStringLiteral("The very long name of a server that does not fit in two lines"),
                                     QStringLiteral("Official"), true, style, 2, window.get());
  name->setGeometry(0, 0, 140, 60);
  window->show();
  settleWidgets();
  // shownName() joins the lines as they are laid out with newlines, so splitting it gives the
  // visible lines.
  const QStringList lines = name->shownName().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
  // At this width the name fits on one line, so the full text must return, without newline or
  // ellipsis.
  name->setGeometry(0, 0, 1000, 60);
  EXPECT_EQ(name->shownName(), QStringLiteral("The very long name of a server that does not fit in two lines"));
}

TEST_F(KitDetails, APendingDecisionIsAnnouncedWhenShownAndOnce) {
  // Created without a parent, so that being built and being shown can be told apart.
  auto* banner = new PendingDecisionBanner(QStringLiteral("Vote now"), [] {});
  EXPECT_EQ(banner->announcements(), 0) << "not before it is on screen";
  banner->setParent(window.get());
  window->show();
  // setParent() hides a widget, so showing the window alone would not bring up the banner.
  banner->show();
  settleWidgets();
  EXPECT_EQ(banner->announcements(), 1);
  // Coming back on screen is not a new decision, so the count stays at 1.
  banner->hide();
  banner->show();
  EXPECT_EQ(banner->announcements(), 1);
}

}  // namespace
}  // namespace kit_details
}  // namespace kivora::test
