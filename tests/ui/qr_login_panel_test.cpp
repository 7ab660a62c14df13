// The QR code as a camera meets it (read back by an independent decoder),
// and the sign-in panel offline: how the shell offers it on the sign-in page,
// when it starts, and what it shows when the service cannot be reached.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "state/session/session_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "support/qr_reader.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_qr_code.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/k_spinner.h"
#include "ui/qr/qr_login_panel.h"
#include "ui/shell/page_registry.h"
#include "ui/shell/root_branch.h"
#include "ui/shell/screen_deps.h"
#include "ui/sign_in/sign_in_link.h"

namespace kivora::test {
namespace {

struct CodeCase {
  const char* name;
  QString text;
  int size;
};

class QrLoginPanelCode : public testing::TestWithParam<CodeCase> {};

// The first dark run on the symbol's top row is the finder pattern's edge:
// seven modules.
int finderEdge(const QImage& image, int row, int* startX) {
  int x = 0;
  while (x < image.width() && qGray(image.pixel(x, row)) > 127) ++x;
  *startX = x;
  int run = 0;
  while (x + run < image.width() && qGray(image.pixel(x + run, row)) <= 127) ++run;
  return run;
}

TEST_P(QrLoginPanelCode, ReadsBackAtLevelMWithWholePixelModulesAndAQuietZone) {
  const CodeCase& c = GetParam();
  const QImage image = qrCodeImage(c.text, c.size);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(c.size, c.size));
  const std::optional<ReadQr> read = readQr(image);
  ASSERT_TRUE(read.has_value()) << "the decoder finds no code";
  EXPECT_EQ(read->text, c.text);
  EXPECT_EQ(read->level, QStringLiteral("M"));

  const QrModules modules = qrModules(c.text);
  ASSERT_GT(modules.width, 0);
  const int pixels = qrModulePixels(modules.width, c.size);
  ASSERT_GE(pixels, 1);
  EXPECT_LE(pixels * (modules.width + 2 * kQrQuietModules), c.size);
  EXPECT_GT((pixels + 1) * (modules.width + 2 * kQrQuietModules), c.size) << "the modules could be bigger";
  // Find the symbol's top-left corner: the first dark pixel row.
  int top = 0;
  for (; top < image.height(); ++top) {
    bool dark = false;
    for (int x = 0; x < image.width() && !dark; ++x) dark = qGray(image.pixel(x, top)) <= 127;
    if (dark) break;
  }
  int left = 0;
  EXPECT_EQ(finderEdge(image, top, &left), 7 * pixels) << "a module is a whole number of pixels";
  EXPECT_GE(top, kQrQuietModules * pixels) << "four light modules above";
  EXPECT_GE(left, kQrQuietModules * pixels) << "four light modules to the left";
  const int right = left + modules.width * pixels;
  const int bottom = top + modules.width * pixels;
  EXPECT_GE(c.size - right, kQrQuietModules * pixels);
  EXPECT_GE(c.size - bottom, kQrQuietModules * pixels);
  // Every pixel of a module has the module's colour; outside the symbol all
  // is light.
  for (int y = 0; y < c.size; ++y)
    for (int x = 0; x < c.size; ++x) {
      const bool inside = x >= left && x < right && y >= top && y < bottom;
      const bool expected = inside && modules.at((x - left) / pixels, (y - top) / pixels);
      ASSERT_EQ(qGray(image.pixel(x, y)) <= 127, expected) << "pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QrLoginPanelCode,
    testing::Values(CodeCase{"short", QStringLiteral("qr"), 220},
                    CodeCase{"signInLink",
                             QStringLiteral("kivora://login/Zx81kQ0aB_c9yTq2LmN3?key=pQ8sW1eR4tY7uI0oP3aS6dF9"), 220},
                    CodeCase{"accents", QStringLiteral("kivora://friend/100000000000000002?nome=João Ação"), 220},
                    CodeCase{"long", QString(300, QLatin1Char('k')), 220},
                    CodeCase{"oddSize", QStringLiteral("kivora://invite/lounge"), 237}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QrLoginPanelCode, GivesNoPictureForWhatCannotBeDrawn) {
  EXPECT_TRUE(qrCodeImage(QString(), 220).isNull()) << "an empty text";
  EXPECT_TRUE(qrCodeImage(QStringLiteral("kivora://login/abc?key=def"), 20).isNull()) << "too small a square";
  EXPECT_TRUE(qrCodeImage(QString(4000, QLatin1Char('x')), 220).isNull()) << "more than a code holds";
  EXPECT_EQ(qrModules(QString(4000, QLatin1Char('x'))).width, 0);
}

TEST(QrLoginPanelCode, TheCardHoldsTheCodeInsideItsLightFrame) {
  const QString text = QStringLiteral("kivora://login/abc?key=def");
  KQrCode card(text, 220, 8);
  EXPECT_EQ(card.size(), QSize(236, 236));
  const QImage shot = card.grab().toImage();
  const std::optional<ReadQr> read = readQr(shot);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->text, text);
  for (int i = 0; i < 8; ++i) {
    EXPECT_GT(qGray(shot.pixel(i, 118)), 127);
    EXPECT_GT(qGray(shot.pixel(118, 235 - i)), 127);
  }
}

// Signed out and offline: the REST client goes to a closed port.
class QrLoginPanelOffline : public testing::Test {
 protected:
  explicit QrLoginPanelOffline(StateFixtureOptions state = {.signedIn = false, .texts = true})
      : h{{.state = std::move(state)}} {}
  void SetUp() override { SignInPage::setQrPanelFactory({}); }
  void TearDown() override { SignInPage::setQrPanelFactory({}); }

  QrLoginPanel* showPanel() {
    auto* panel = new QrLoginPanel(
        qrPanelDeps(*h.root.state), [this] { ++closes; }, h.window.get());
    h.show(panel);
    return panel;
  }
  QLabel* shown(QWidget* root, const char* name) {
    auto* label = root->findChild<QLabel*>(QString::fromLatin1(name));
    return label && label->isVisibleTo(root) ? label : nullptr;
  }

  WidgetFixture h;
  int closes = 0;
};

// Signed out, and the service holds the request for a code, so the panel
// waits on it for as long as the test looks. (A closed port refuses at once:
// on a busy machine the refusal came in before the spinner was looked at.)
struct HeldQrStart {
  HeldQrStart() { rest.hold("POST", QStringLiteral("/auth/qr/start")); }
  FakeRest rest;
};
class QrLoginPanelWaiting : private HeldQrStart, public QrLoginPanelOffline {
 protected:
  QrLoginPanelWaiting() : QrLoginPanelOffline({.signedIn = false, .texts = true, .apiBase = rest.apiBase()}) {}
};

TEST_F(QrLoginPanelWaiting, StartsAfterTheFirstFrameAndShowsASpinnerMeanwhile) {
  QrLoginPanel* panel = showPanel();
  EXPECT_EQ(panel->generation(), 0) << "nothing is asked before the first frame";
  h.root.clock.flush();
  EXPECT_EQ(panel->generation(), 1);
  h.settle();
  auto* spinner = panel->findChild<KSpinner*>(QStringLiteral("qr-login-spinner"));
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isVisibleTo(panel));
  EXPECT_EQ(shown(panel, "qr-login-title")->text(), h.root.state->t(QStringLiteral("qrLoginDesktop")));
}

TEST_F(QrLoginPanelOffline, AFailedStartShowsUnavailableAndRetryAsksForANewCode) {
  QrLoginPanel* panel = showPanel();
  h.root.clock.flush();
  ASSERT_TRUE(waitUntil([&] { return panel->error().has_value(); }, 10000));
  EXPECT_EQ(*panel->error(), QStringLiteral("qrUnavailable"));
  h.settle();
  ASSERT_NE(shown(panel, "qr-login-error"), nullptr);
  EXPECT_EQ(shown(panel, "qr-login-error")->text(), h.root.state->t(QStringLiteral("qrUnavailable")));
  EXPECT_FALSE(panel->pollScheduled());
  KButton* retry = buttonWithKey(panel, QStringLiteral("retry"));
  ASSERT_NE(retry, nullptr);
  QTest::mouseClick(retry, Qt::LeftButton);
  EXPECT_EQ(panel->generation(), 2);
  EXPECT_FALSE(panel->error().has_value()) << "the spinner shows again while the new code is asked for";
  // Looked at before the event loop runs: offline the new start fails again
  // within a turn or two, and the error would be back.
  EXPECT_EQ(shown(panel, "qr-login-error"), nullptr);
  ASSERT_TRUE(waitUntil([&] { return panel->error().has_value(); }, 10000));
  EXPECT_EQ(*panel->error(), QStringLiteral("qrUnavailable"));
  EXPECT_EQ(closes, 0);
}

TEST_F(QrLoginPanelOffline, AClosedPanelStartsNothing) {
  QrLoginPanel* panel = showPanel();
  panel->hide();
  h.root.clock.flush();
  EXPECT_EQ(panel->generation(), 0) << "hidden before its first frame ran";
}

TEST_F(QrLoginPanelOffline, TheShellRegistersThePanelAndTheSignInPageOffersIt) {
  QWidget* bare = makeShellPage(RootBranch::signIn, *h.root.state, h.window.get());
  h.show(bare);
  SignInLink* link = nullptr;
  for (SignInLink* l : bare->findChildren<SignInLink*>())
    if (l->labelKey() == QLatin1String("qrLoginDesktop") && l->isVisibleTo(bare)) link = l;
  ASSERT_NE(link, nullptr) << "the shell's registration shows the link";
  QTest::mouseClick(link, Qt::LeftButton);
  h.settle();
  const QList<KDialogHost*> open = KDialogHost::openIn(h.window.get());
  ASSERT_EQ(open.size(), 1);
  auto* panel = open.first()->findChild<QrLoginPanel*>();
  ASSERT_NE(panel, nullptr);
  QWidget* card = open.first()->content();
  ASSERT_NE(card, nullptr);
  // The first frame starts the panel; the dialog's entrance runs its course.
  h.root.clock.advance(KDialogHost::transitionMs);
  h.settle();
  EXPECT_EQ(card->width(), 300) << "the panel sits in a 300-pixel dialog";
  EXPECT_EQ(panel->width(), 300 - kDialogMetrics.padding.left() - kDialogMetrics.padding.right());
  // The offline start fails: the dialog grows to hold the failure and "retry".
  ASSERT_TRUE(waitUntil([&] { return panel->error().has_value(); }, 10000));
  h.settle();
  KButton* retry = buttonWithKey(panel, QStringLiteral("retry"));
  ASSERT_NE(retry, nullptr);
  const QRect retryInCard(retry->mapTo(card, QPoint(0, 0)), retry->size());
  EXPECT_TRUE(card->rect().contains(retryInCard)) << "the retry button lies inside the card";
}

}  // namespace
}  // namespace kivora::test
