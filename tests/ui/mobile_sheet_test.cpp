// The phone layout's bottom sheet under the mouse, offscreen: one asked to
// open at a share of the window opens at it whatever its body asks for; a
// drag on its grip grows it, up to 95 % of the window's height; a drag down
// shrinks it to 30 %, and past that, let go, it is dismissed. A sheet that
// opened lower than 30 % keeps its own height as the floor.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

#include "model/async/detach.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/k_motion.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"

namespace kivora::test {
namespace {

constexpr QSize kPhone(390, 844);

class MobileSheetDrag : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    KMotion::setUserReduceMotion(true);
    window->resize(kPhone);
    settle();
  }
  void TearDown() override {
    for (KDialogHost* d : KDialogHost::openIn(window.get())) d->close(std::nullopt);
    settle();
    KMotion::setUserReduceMotion(false);
    KitTest::TearDown();
  }
  // Opens a sheet of `rows` short rows; `closedWith` tells how it ended.
  KMobileSheet* open(std::optional<double> initialSize, int rows = 2) {
    KMobileSheetBuilder body = [rows](KDialogHost&) -> QWidget* {
      auto* list = new QWidget;
      auto* v = new QVBoxLayout(list);
      for (int i = 0; i < rows; ++i) v->addWidget(new QLabel(QStringLiteral("row %1").arg(i)));
      return list;
    };
    detach(run(showMobileSheet(window.get(), QStringLiteral("Attach"), std::move(body), initialSize)), "sheet");
    settle();
    return window->findChild<KMobileSheet*>();
  }
  QCoro::Task<void> run(QCoro::Task<std::optional<std::any>> shown) {
    std::optional<std::any> r = co_await std::move(shown);
    closed = true;
    closedWithValue = r.has_value();
  }
  // Drags the sheet by its grip from where it is by `dy` pixels (negative:
  // up) in a few steps, as a hand does; `release` lets go at the end.
  void drag(KMobileSheet* sheet, int dy, bool release = true) {
    const QPoint grip = sheet->mapTo(window.get(), QPoint(sheet->width() / 2, 6));
    QTest::mousePress(sheet, Qt::LeftButton, {}, sheet->mapFrom(window.get(), grip));
    constexpr int steps = 6;
    for (int i = 1; i <= steps; ++i) {
      const QPoint at = grip + QPoint(0, dy * i / steps);
      QTest::mouseMove(sheet, sheet->mapFrom(window.get(), at));
    }
    if (release) QTest::mouseRelease(sheet, Qt::LeftButton, {}, sheet->mapFrom(window.get(), grip + QPoint(0, dy)));
    settle();
  }
  static int share(double s) { return int(std::lround(kPhone.height() * s)); }

  bool closed = false;
  bool closedWithValue = false;
};

TEST_F(MobileSheetDrag, OpensAtTheShareItWasAskedFor) {
  KMobileSheet* sheet = open(0.35);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->height(), share(0.35)) << "not the height of its two rows";
  EXPECT_EQ(sheet->geometry().bottom(), window->height() - 1) << "along the bottom edge";
}

TEST_F(MobileSheetDrag, WithoutAShareItIsAsTallAsItsBody) {
  KMobileSheet* sheet = open(std::nullopt);
  ASSERT_TRUE(sheet);
  EXPECT_LT(sheet->height(), share(0.30));
  EXPECT_EQ(sheet->height(), sheet->sizeHint().height());
}

TEST_F(MobileSheetDrag, DraggingUpGrowsItUpToNinetyFivePerCent) {
  KMobileSheet* sheet = open(0.35);
  ASSERT_TRUE(sheet);
  drag(sheet, -200);
  EXPECT_EQ(sheet->height(), share(0.35) + 200);
  EXPECT_EQ(sheet->geometry().bottom(), window->height() - 1);
  drag(sheet, -800);
  EXPECT_EQ(sheet->height(), share(0.95)) << "no taller than 95 %";
  EXPECT_FALSE(closed);
}

TEST_F(MobileSheetDrag, DraggingDownShrinksItToThirtyPerCentAndStaysOpen) {
  KMobileSheet* sheet = open(0.78);
  ASSERT_TRUE(sheet);
  drag(sheet, 200);
  EXPECT_EQ(sheet->height(), share(0.78) - 200);
  EXPECT_FALSE(closed);
  // Down to the floor exactly: still open, at 30 %.
  drag(sheet, sheet->height() - share(0.30));
  EXPECT_EQ(sheet->height(), share(0.30));
  EXPECT_FALSE(closed);
}

TEST_F(MobileSheetDrag, PulledBelowThirtyPerCentItFollowsTheHandAndLetGoIsDismissed) {
  KMobileSheet* sheet = open(0.35);
  ASSERT_TRUE(sheet);
  const int floor = share(0.30);
  const int pulled = (share(0.35) - floor) + 80;
  const QPoint grip = sheet->mapTo(window.get(), QPoint(sheet->width() / 2, 6));
  drag(sheet, pulled, false);
  EXPECT_EQ(sheet->height(), floor);
  EXPECT_EQ(sheet->geometry().top(), window->height() - floor + 80) << "the sheet slides down under the hand";
  EXPECT_FALSE(closed) << "not before it is let go";
  QTest::mouseRelease(sheet, Qt::LeftButton, {}, sheet->mapFrom(window.get(), grip + QPoint(0, pulled)));
  settle();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(closedWithValue) << "dismissed, with no value";
}

TEST_F(MobileSheetDrag, PulledBelowAndBroughtBackUpItStaysOpen) {
  KMobileSheet* sheet = open(0.35);
  ASSERT_TRUE(sheet);
  const QPoint grip = sheet->mapTo(window.get(), QPoint(sheet->width() / 2, 6));
  QTest::mousePress(sheet, Qt::LeftButton, {}, sheet->mapFrom(window.get(), grip));
  QTest::mouseMove(sheet, sheet->mapFrom(window.get(), grip + QPoint(0, 200)));
  QTest::mouseMove(sheet, sheet->mapFrom(window.get(), grip + QPoint(0, 10)));
  QTest::mouseRelease(sheet, Qt::LeftButton, {}, sheet->mapFrom(window.get(), grip + QPoint(0, 10)));
  settle();
  EXPECT_FALSE(closed);
  EXPECT_EQ(sheet->height(), share(0.35) - 10);
  EXPECT_EQ(sheet->geometry().bottom(), window->height() - 1) << "back on the bottom edge";
}

TEST_F(MobileSheetDrag, ALowSheetKeepsItsOwnHeightAsTheFloor) {
  KMobileSheet* sheet = open(std::nullopt, 1);
  ASSERT_TRUE(sheet);
  const int opened = sheet->height();
  ASSERT_LT(opened, share(0.30));
  drag(sheet, 2);
  EXPECT_FALSE(closed) << "a twitch does not dismiss it";
  EXPECT_EQ(sheet->height(), opened);
  drag(sheet, 60);
  EXPECT_TRUE(closed) << "a real pull down does";
}

}  // namespace
}  // namespace kivora::test
