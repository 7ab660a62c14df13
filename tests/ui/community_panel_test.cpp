// The community panel: an anchored card above its control from the desktop
// width, the phone layout's bottom sheet below it; and its placeholder texts.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/community_panel.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"

namespace kivora::test {
namespace {

// ---- communityText -------------------------------------------------------------

struct TextCase {
  // Becomes the test's name through the lambda at the end of the suite, so it must be unique and
  // hold only letters, digits or underscores.
  const char* name;
  QString text;
  // A list of pairs and not a map, because the entries are applied one after another and their
  // order changes the result.
  QList<std::pair<QString, QString>> values;
  QString expected;
};

class CommunityTextCases : public testing::TestWithParam<TextCase> {};

TEST_P(CommunityTextCases, FillsTheNamedPlaceholdersInTheListsOrder) {
  const TextCase& c = GetParam();
  const QString key = QStringLiteral("someKey");
  // Any other key gives "?", so a lookup under the wrong key shows up in the result.
  const auto t = [&c, &key](const QString& k) { return k == key ? c.text : QStringLiteral("?"); };
  EXPECT_EQ(communityText(t, key, c.values), c.expected);
}

// Each entry makes one pass over the text as the earlier ones left it. With a then b, "[{a}]"
// becomes "[<{b}>]" and then "[<x>]". The other way round, a finds nothing in "[{b}]", b then puts
// in "<{a}>", and no pass goes back for it.
INSTANTIATE_TEST_SUITE_P(
    Texts, CommunityTextCases,
    testing::Values(
        TextCase{"BothOccurrences",
                 QStringLiteral("{n} of {n}"),
                 {{QStringLiteral("n"), QString::number(3)}},
                 QStringLiteral("3 of 3")},
        TextCase{"TwoEntries",
                 QStringLiteral("{votes} · {time}"),
                 {{QStringLiteral("votes"), QStringLiteral("2 votes")}, {QStringLiteral("time"), QStringLiteral("1h")}},
                 QStringLiteral("2 votes · 1h")},
        TextCase{"ALaterEntryFillsAnEarlierValue",
                 QStringLiteral("[{a}]"),
                 {{QStringLiteral("a"), QStringLiteral("<{b}>")}, {QStringLiteral("b"), QStringLiteral("x")}},
                 QStringLiteral("[<x>]")},
        TextCase{"AnEarlierEntryDoesNotFillALaterValue",
                 QStringLiteral("[{b}]"),
                 {{QStringLiteral("a"), QStringLiteral("x")}, {QStringLiteral("b"), QStringLiteral("<{a}>")}},
                 QStringLiteral("[<{a}>]")},
        TextCase{"APlaceholderWithoutEntryStays",
                 QStringLiteral("{n} and {m}"),
                 {{QStringLiteral("n"), QStringLiteral("1")}},
                 QStringLiteral("1 and {m}")},
        TextCase{"AnEntryWithoutPlaceholderChangesNothing",
                 QStringLiteral("plain"),
                 {{QStringLiteral("n"), QStringLiteral("1")}},
                 QStringLiteral("plain")},
        TextCase{"NoEntries", QStringLiteral("{n}"), {}, QStringLiteral("{n}")}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(CommunityText, WithoutTextsTheKeyIsTheText) {
  // With an empty lookup the key serves as the template and its placeholders are still filled.
  EXPECT_EQ(communityText({}, QStringLiteral("{n} left"), {{QStringLiteral("n"), QStringLiteral("4")}}),
            QStringLiteral("4 left"));
}

// ---- the panel ------------------------------------------------------------------

class CommunityPanelView : public KitTest {
 protected:
  // Every test starts from a window whose opener has the focus. The base set-up goes first, as the
  // rest uses the inherited window and state.
  void SetUp() override {
    KitTest::SetUp();
    // The panel is given the key panelTitle; finding "Announcements" in its title shows that the
    // key was looked up.
    state.texts.insert(QStringLiteral("panelTitle"), QStringLiteral("Announcements"));
    auto* column = new QVBoxLayout(window.get());
    // The stretch pushes the opener to the bottom, which leaves room above it for the anchored
    // panel.
    column->addStretch(1);
    opener = new QLineEdit(window.get());
    opener->setObjectName(QStringLiteral("opener"));
    column->addWidget(opener);
    // QApplication reports a focus widget only for an active window, so this has to come before
    // setFocus.
    window->activateWindow();
    settle();
    opener->setFocus(Qt::OtherFocusReason);
    // Giving the focus back can be tested only if the opener had it before the panel opened.
    ASSERT_EQ(QApplication::focusWidget(), opener);
  }

  // Opens the panel from the opener with content of `contentHeight`; the
  // content's field and its closing function are kept.
  void open(int contentHeight = 120) {
    CommunityPanelBuilder builder = [this, contentHeight](CommunityPanelClose close) -> QWidget* {
      auto* content = new QWidget;
      content->setObjectName(QStringLiteral("panel-content"));
      auto* v = new QVBoxLayout(content);
      // Without margins of its own the content starts right at the panel's padding, so the field's
      // x can be compared with that padding.
      v->setContentsMargins(0, 0, 0, 0);
      field = new QLineEdit(content);
      field->setObjectName(QStringLiteral("panel-field"));
      v->addWidget(field);
      auto* filler = new QWidget(content);
      filler->setFixedHeight(contentHeight);
      v->addWidget(filler);
      // Kept so that a test can close the panel the way its content would, with a value of its
      // choice.
      closer = close;
      return content;
    };
    // The coroutine captures nothing and takes all it needs as parameters, which are copied into
    // its frame. Captures would live in `run`, which is gone when open() returns, while the
    // coroutine waits until the panel closes. `out` points to the fixture's `result`.
    auto run = [](QWidget* at, CommunityPanelBuilder b,
                  std::optional<std::optional<std::any>>* out) -> QCoro::Task<void> {
      QCoro::Task<std::optional<std::any>> shown = showCommunityPanel(at, std::move(b), QStringLiteral("panelTitle"));
      std::optional<std::any> result = co_await std::move(shown);
      *out = std::move(result);
    };
    detach(run(opener, std::move(builder), &result), "community panel under test");
    settle();
  }

  KDialogHost* sheetHost() {
    const QList<KDialogHost*> open = KDialogHost::openIn(window.get());
    return open.isEmpty() ? nullptr : open.last();
  }
  // Null when no dialog is open or the open one holds no sheet, so the tests assert it before use.
  KMobileSheet* sheet() {
    KDialogHost* host = sheetHost();
    return host ? host->findChild<KMobileSheet*>() : nullptr;
  }
  // The slide follows the fake clock and stands still until that is advanced; 50 ms past the
  // transition puts the sheet at its final place.
  void finishMotion() {
    state.fakeClock.advance(kDialogMetrics.sheetTransitionMs + 50);
    settle();
  }

  QLineEdit* opener = nullptr;
  // Belongs to the panel's content, so it turns null by itself when the panel is deleted.
  QPointer<QLineEdit> field;
  CommunityPanelClose closer;
  // Two levels tell three cases apart: an empty outer optional means the panel has not finished,
  // an empty inner one that it was dismissed, and a filled inner one holds the value it was closed
  // with.
  std::optional<std::optional<std::any>> result;
};

TEST_F(CommunityPanelView, AWindow899WideOpensTheBottomSheetInsideTheWindow) {
  // One pixel below the 900 at which the anchored panel takes over, so the pair of tests fixes the
  // boundary from both sides.
  window->resize(899, 800);
  settle();
  open();
  EXPECT_EQ(KMenuHost::active(), nullptr) << "no anchored panel";
  KDialogHost* host = sheetHost();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->placement(), KDialogPlacement::bottomSheet);
  EXPECT_EQ(host->parentWidget(), window.get()) << "a layer of the window, not a window of its own";
  EXPECT_FALSE(host->isWindow());
  ASSERT_NE(sheet(), nullptr);
  EXPECT_EQ(sheet()->titleLabel()->text(), QStringLiteral("Announcements"));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(sheet()->isAncestorOf(field));
  finishMotion();
  const QRect at = sheet()->geometry();
  // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence the
  // + 1.
  EXPECT_EQ(at.bottom() + 1, window->height()) << "along the bottom edge";
  EXPECT_EQ(at.width(), std::min(899, kDialogMetrics.sheetMaxWidth));
  // Centred, with the same whole-number halving as the layout, so an odd remainder gives the same
  // pixel.
  EXPECT_EQ(at.left(), (899 - at.width()) / 2);
  // The content sits 16 in from the sheet's sides.
  EXPECT_EQ(field->mapTo(sheet(), QPoint(0, 0)).x(), kCommunityPanelMetrics.padding);
}

TEST_F(CommunityPanelView, APhoneWideWindowsSheetTakesTheWholeWidth) {
  window->resize(390, 800);
  settle();
  open();
  finishMotion();
  ASSERT_NE(sheet(), nullptr);
  // At 390 the sheet starts at x 0 and spans the window, so no side gap is left; its height is
  // read back and not prescribed.
  EXPECT_EQ(sheet()->geometry(), QRect(0, 800 - sheet()->height(), 390, sheet()->height()));
}

TEST_F(CommunityPanelView, TheSheetSlidesUpFromBelowTheBottomEdge) {
  window->resize(600, 800);
  settle();
  open();
  ASSERT_NE(sheet(), nullptr);
  const int start = sheet()->y();
  // The window's bottom edge is at 800; the two pixels allow for a slide that has just begun.
  EXPECT_GE(start, 800 - 2) << "it starts at the bottom edge";
  // After a third of the time the sheet must be strictly between its start and its resting place,
  // so a jump to either end fails.
  state.fakeClock.advance(kDialogMetrics.sheetTransitionMs / 3);
  settle();
  const int middle = sheet()->y();
  EXPECT_LT(middle, start);
  EXPECT_GT(middle, 800 - sheet()->height());
  finishMotion();
  EXPECT_EQ(sheet()->y(), 800 - sheet()->height());
}

TEST_F(CommunityPanelView, TheSheetTakesTheKeyboardAndEscapeDismissesItAndGivesTheFocusBack) {
  window->resize(600, 800);
  settle();
  open();
  finishMotion();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), field.data()) << "the content's first control has the focus";
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_TRUE(sheetHost()->isAncestorOf(QApplication::focusWidget())) << "Tab stays inside the sheet";
  // Sent to whichever widget has the focus now, since Tab may have moved it away from the field.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  ASSERT_TRUE(result.has_value());
  // The result is there before the sheet has slid out. The host disappears and the opener has the
  // focus again only after the motion, so those checks follow finishMotion().
  EXPECT_FALSE(result->has_value()) << "dismissed: no value";
  finishMotion();
  EXPECT_TRUE(KDialogHost::openIn(window.get()).isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), opener)
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
}

TEST_F(CommunityPanelView, TheSheetIsADialogNamedByItsTitleToScreenReaders) {
  window->resize(600, 800);
  settle();
  open();
  ASSERT_NE(sheet(), nullptr);
  // Asks for the interface a screen reader would use, so the role and name are checked as they are
  // exposed and not as widget properties.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(sheet());
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->role(), QAccessible::Dialog);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Announcements"));
}

TEST_F(CommunityPanelView, TheContentClosesTheSheetWithAValue) {
  window->resize(600, 800);
  settle();
  open();
  ASSERT_TRUE(closer);
  closer(std::any(7));
  settle();
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  // The first star opens the outer optional, the second the inner one. any_cast needs the exact
  // type that was stored, here int from the literal 7.
  EXPECT_EQ(std::any_cast<int>(**result), 7);
}

TEST_F(CommunityPanelView, ATapOnTheBarrierDismissesTheSheet) {
  window->resize(600, 800);
  settle();
  open();
  finishMotion();
  // 20 pixels below the top of an 800 high window is well above the short sheet, so the click
  // falls on the barrier.
  QTest::mouseClick(sheetHost(), Qt::LeftButton, {}, QPoint(300, 20));
  settle();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

TEST_F(CommunityPanelView, ContentTallerThanTheSheetScrollsInsideIt) {
  window->resize(600, 800);
  settle();
  // 2000 is more than the whole window, so the height limit has to take effect and the rest has to
  // scroll.
  open(2000);
  finishMotion();
  ASSERT_NE(sheet(), nullptr);
  EXPECT_LE(sheet()->height(), int(800 * kDialogMetrics.sheetMaxHeightShare));
  auto* scroll = sheet()->findChild<QScrollArea*>(QStringLiteral("community-panel-scroll"));
  ASSERT_NE(scroll, nullptr);
  // A maximum above 0 means that the overflow ended up in the scroll area and was not cut off.
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  EXPECT_TRUE(sheet()->titleLabel()->isVisible());
  // isVisible() stays true for a widget pushed out of its parent's area, so the position is
  // checked as well.
  EXPECT_GE(sheet()->titleLabel()->y(), 0);
}

TEST_F(CommunityPanelView, AWindow900WideOpensTheAnchoredPanelAboveTheControl) {
  window->resize(900, 800);
  settle();
  open();
  EXPECT_TRUE(KDialogHost::openIn(window.get()).isEmpty()) << "no sheet";
  KMenuHost* menu = KMenuHost::active();
  ASSERT_NE(menu, nullptr);
  QWidget* panel = menu->panel(0);
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->objectName(), QStringLiteral("community-panel"));
  EXPECT_EQ(panel->width(), kCommunityPanelMetrics.maxWidth);
  // Both rectangles are mapped to the window first, because positions in different parents cannot
  // be compared.
  const QRect control(opener->mapTo(window.get(), QPoint(0, 0)), opener->size());
  const QRect shown(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
  EXPECT_LE(shown.bottom(), control.top()) << "above the control";
  auto* title = panel->findChild<QLabel*>(QStringLiteral("community-panel-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Announcements"));
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(panel->isAncestorOf(field));
  EXPECT_EQ(field->mapTo(panel, QPoint(0, 0)).x(), kCommunityPanelMetrics.padding);
  // Closing by value has to work through the menu host just as through the sheet, here with a
  // QString in place of an int.
  closer(std::any(QStringLiteral("done")));
  settle();
  // The second check runs only if the first holds, so an unfinished panel fails here and is never
  // dereferenced.
  ASSERT_TRUE(result.has_value() && result->has_value());
  EXPECT_EQ(std::any_cast<QString>(**result), QStringLiteral("done"));
}

TEST_F(CommunityPanelView, AnAnchoredPanelTallerThanItsShareScrollsUnderItsTitle) {
  window->resize(1200, 800);
  settle();
  open(2000);
  KMenuHost* menu = KMenuHost::active();
  ASSERT_NE(menu, nullptr);
  QWidget* panel = menu->panel(0);
  ASSERT_NE(panel, nullptr);
  EXPECT_LE(panel->height(), int(800 * kCommunityPanelMetrics.heightShare));
  // The lower bound rules out a panel that meets the limit by shrinking to little more than its
  // title.
  EXPECT_GT(panel->height(), 200);
  auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("community-panel-scroll"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  auto* title = panel->findChild<QLabel*>(QStringLiteral("community-panel-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->isVisible());
  // The title lies wholly above the scroll area, so it stays in place while the content moves.
  EXPECT_LT(title->geometry().bottom(), scroll->geometry().top());
  // Dismissing the menu ends the wait with an empty inner optional, the same answer Escape gives
  // on the sheet.
  menu->dismiss();
  settle();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

}  // namespace
}  // namespace kivora::test
