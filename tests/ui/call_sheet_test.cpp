// Call sheets and the adaptive call dialog: the handle, the sheet's form on
// the desktop and the phone theme, and which of popover, sheet or dialog a
// window gets.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/call/call_sheet.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"

namespace kivora::test {
namespace {

// Opens call sheets and the adaptive dialog inside the kit's test window and checks which form
// appears. The fixture asks for reduced motion, hands out a phone-themed area and builds dialog
// descriptions; a test opens something, calls settle() and then finds it through KMenuHost or
// KDialogHost. Results that arrive later are held in Pending, which is done once the popover or
// sheet has closed. The motion setting and the open menu are reached through statics, so TearDown
// puts them back for the next test.
class CallSheetTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    KMotion::setUserReduceMotion(true);
  }
  void TearDown() override {
    if (KMenuHost::active()) KMenuHost::active()->dismiss();
    // The hosts are looked up through the window, so they are closed and settled before the base
    // TearDown runs.
    for (KDialogHost* d : KDialogHost::openIn(window.get())) d->close(std::nullopt);
    settle();
    KMotion::setUserReduceMotion(false);
    KitTest::TearDown();
  }
  QWidget* phoneArea() {
    auto* phone = new QWidget(window.get());
    // The phone theme is set on this widget and not on the window. What is built with it as parent
    // takes the phone form, so a test picks the form by the parent it passes.
    KivoraTheme::setFor(phone, &kivoraTheme(Brightness::dark, QStringLiteral("en"), true));
    // The rectangle is copied once, so a test that resizes the window must do so before calling
    // this.
    phone->setGeometry(window->rect());
    phone->show();
    return phone;
  }
  // Returns a builder rather than a finished spec, so the widgets are made when the dialog asks
  // for them. The flags are captured by value because the builder can run after this function has
  // returned. The callback it is handed is ignored.
  static CallDialogBuilder description(bool withActions, bool plainTitle = true) {
    return [withActions, plainTitle](std::function<void()>) {
      CallDialogSpec spec;
      if (plainTitle)
        spec.titleText = QStringLiteral("Output");
      else
        spec.title = new QPushButton(QStringLiteral("Fancy title"));
      auto* body = new QLabel(QStringLiteral("Body"));
      body->setObjectName(QStringLiteral("dialog-body"));
      spec.content = body;
      if (withActions) spec.actions = {new QPushButton(QStringLiteral("OK"))};
      return spec;
    };
  }
};

TEST_F(CallSheetTest, DesktopHandleIsAMutedBarThatIgnoresPresses) {
  int closes = 0;
  auto* handle = new SheetHandle([&closes] { ++closes; }, window.get());
  handle->resize(200, handle->sizeHint().height());
  handle->show();
  EXPECT_FALSE(handle->phone());
  EXPECT_FALSE(handle->actionable());
  EXPECT_EQ(handle->sizeHint(), QSize(36, 24));
  EXPECT_NEAR(handle->barColor().alphaF(), 0.5, 0.01);
  QTest::mouseClick(handle, Qt::LeftButton);
  // A handle that cannot be acted on must leave the keyboard alone as well as the mouse, so both
  // are tried before the count is read.
  QTest::keyClick(handle, Qt::Key_Space);
  EXPECT_EQ(closes, 0);
}

TEST_F(CallSheetTest, PhoneHandleClosesAndIsNamedClose) {
  int closes = 0;
  auto* handle = new SheetHandle([&closes] { ++closes; }, phoneArea());
  handle->resize(200, handle->sizeHint().height());
  handle->show();
  EXPECT_TRUE(handle->actionable());
  EXPECT_EQ(handle->accessibleName(), state.t(QStringLiteral("close")));
  QTest::mouseClick(handle, Qt::LeftButton);
  EXPECT_EQ(closes, 1);
}

TEST_F(CallSheetTest, DesktopSheetHasHandleTitleTrailingAndClose) {
  bool closed = false;
  auto* trailing = new QLabel(QStringLiteral("x"));
  auto* sheet = new CallSheet({QString(), new QLabel(QStringLiteral("c")), nullptr, trailing, 0.5, true},
                              [&closed] { closed = true; }, window.get());
  ASSERT_NE(sheet->handle(), nullptr);
  // The label is there even though the title is an empty string, so callers can rely on it for a
  // desktop sheet.
  ASSERT_NE(sheet->titleLabel(), nullptr);
  // Beside an empty title the trailing view still shows.
  EXPECT_EQ(trailing->parentWidget(), sheet);
  ASSERT_NE(sheet->closeButton(), nullptr);
  sheet->show();
  settle();
  QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
  EXPECT_TRUE(closed);
}

TEST_F(CallSheetTest, PhoneSheetLeavesHandleAndTitleToTheFrame) {
  auto* sheet = new CallSheet({QStringLiteral("T"), new QLabel(QStringLiteral("c")), nullptr, nullptr, 0.5, true},
                              [] {}, phoneArea());
  EXPECT_TRUE(sheet->phone());
  EXPECT_EQ(sheet->handle(), nullptr);
  // showClose adds nothing on the phone: the frame's handle closes it.
  EXPECT_EQ(sheet->closeButton(), nullptr);
}

TEST_F(CallSheetTest, ShowCallSheetOnThePhoneUsesThePhoneFrame) {
  QWidget* phone = phoneArea();
  // The sheet closes through the host it is built in. Its title and its height share of 0.6 are
  // handed outwards: the title ends up on the frame's label and the share on the host.
  Pending<std::optional<std::any>> shown(showCallSheet(phone, [](KDialogHost& host) {
    return new CallSheet({QStringLiteral("Sounds"), new QLabel(QStringLiteral("c")), nullptr, nullptr, 0.6, false},
                         [&host] { host.close(std::nullopt); }, &host);
  }));
  settle();
  const QList<KDialogHost*> open = KDialogHost::openIn(window.get());
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open[0]->placement(), KDialogPlacement::bottomSheet);
  EXPECT_EQ(open[0]->sheetShare(), 0.6);
  auto* frame = qobject_cast<KMobileSheet*>(open[0]->content());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->titleLabel()->text(), QStringLiteral("Sounds"));
  // A value given to close() becomes the awaited result, while nullopt, as the sheet's own close
  // callback passes, carries none. The cast below must name int, the type of the stored 7, since
  // any_cast throws on any other.
  open[0]->close(std::any(7));
  settle();
  ASSERT_TRUE(shown.done());
  EXPECT_EQ(std::any_cast<int>(*shown.get()), 7);
}

TEST_F(CallSheetTest, WideWindowGetsAPopoverWithoutDividerWhenNoActions) {
  Pending<void> shown(adaptiveCallDialog(window.get(), description(false)));
  settle();
  ASSERT_NE(KMenuHost::active(), nullptr);
  auto* panel = KMenuHost::active()->findChild<KMenuPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->findChildren<KMenuDivider*>().size(), 0);
  EXPECT_NE(panel->findChild<QLabel*>(QStringLiteral("dialog-body")), nullptr);
  // Dismissing the popover is what completes the void result; there is no value to return.
  KMenuHost::active()->dismiss();
  settle();
  EXPECT_TRUE(shown.done());
}

TEST_F(CallSheetTest, PopoverWithActionsHasADivider) {
  Pending<void> shown(adaptiveCallDialog(window.get(), description(true)));
  settle();
  ASSERT_NE(KMenuHost::active(), nullptr);
  EXPECT_EQ(KMenuHost::active()->findChildren<KMenuDivider*>().size(), 1);
}

TEST_F(CallSheetTest, NarrowDesktopGetsThePlainDialog) {
  // The window is narrowed and settled first, so the dialog opens at the new width. Without the
  // phone theme a narrow window still gets a centred dialog and not a bottom sheet.
  narrow();
  settle();
  Pending<void> shown(adaptiveCallDialog(window.get(), description(true)));
  settle();
  EXPECT_EQ(KMenuHost::active(), nullptr);
  const QList<KDialogHost*> open = KDialogHost::openIn(window.get());
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open[0]->placement(), KDialogPlacement::centred);
}

TEST_F(CallSheetTest, PhoneThemeGetsASheetDroppingAFancyTitle) {
  window->resize(390, 844);
  QWidget* phone = phoneArea();
  Pending<void> shown(adaptiveCallDialog(phone, description(false, false)));
  settle();
  const QList<KDialogHost*> open = KDialogHost::openIn(window.get());
  ASSERT_EQ(open.size(), 1);
  EXPECT_EQ(open[0]->placement(), KDialogPlacement::bottomSheet);
  auto* frame = qobject_cast<KMobileSheet*>(open[0]->content());
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->titleLabel()->text().isEmpty());
  // With no actions in this description, its one QPushButton would be the fancy title. Finding
  // none anywhere in the frame shows that the widget title was dropped, not moved elsewhere.
  EXPECT_EQ(frame->findChild<QPushButton*>(), nullptr);
  auto* sheet = frame->findChild<CallSheet*>();
  ASSERT_NE(sheet, nullptr);
  // An empty action area still sits under the content.
  ASSERT_NE(sheet->actions(), nullptr);
  // The description names no height, so 0.85 is what the adaptive dialog itself gives the sheet.
  EXPECT_DOUBLE_EQ(sheet->heightFactor(), 0.85);
}

}  // namespace
}  // namespace kivora::test
