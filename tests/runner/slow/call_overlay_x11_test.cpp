// The call overlay window on a desktop of its own (a private X server), over
// a plain window: its place and size at the top right for 0, 1, 6 and 8
// people and at a scale of 1.5, stacked above, never taking the focus, and a
// click on it reaching the window beneath.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cmath>

#include "runner/engine_window.h"
#include "runner/call_overlay_window.h"
#include "support/desktop/x_desktop.h"

namespace kivora::test {
namespace {

struct OverlayCase {
  const char* name;
  int people;
  double scale;
};

class CallOverlayWindowX11 : public testing::TestWithParam<OverlayCase> {
 protected:
  void SetUp() override {
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
  }
  void TearDown() override {
    if (probe.state() != QProcess::NotRunning) {
      probe.closeWriteChannel();
      if (!probe.waitForFinished(5000)) probe.kill();
      probe.waitForFinished(2000);
    }
  }
  bool said(const QByteArray& word) {
    return waitUntil(
        [&] {
          output += probe.readAllStandardOutput();
          return output.contains(word);
        },
        8000);
  }
  // What xprop says of a window's properties.
  QString xprop(unsigned long window, const QStringList& names) {
    QProcess p;
    p.start(QStringLiteral("xprop"),
            QStringList{QStringLiteral("-display"), x.display(), QStringLiteral("-id"), QString::number(window)} +
                names);
    if (!p.waitForFinished(5000)) return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput());
  }

  PrivateXServer x;
  QProcess probe;
  QByteArray output;
};

TEST_P(CallOverlayWindowX11, StaysAboveAtTheTopRightTakesNoFocusAndLetsClicksThrough) {
  const OverlayCase c = GetParam();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("DISPLAY"), x.display());
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(c.scale));
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(KIVORA_OVERLAY_PROBE_BIN), QStringList{QString::number(c.people)});
  ASSERT_TRUE(probe.waitForStarted(5000));
  ASSERT_TRUE(said("shown")) << probe.readAllStandardError().toStdString();

  const int rows = std::min(c.people, CallOverlayWindow::kMaxPeople);
  const QSize expected(static_cast<int>(std::lround(CallOverlayWindow::kWidth * c.scale)),
                       static_cast<int>(std::lround(CallOverlayWindow::heightFor(rows) * c.scale)));
  std::optional<XWindowFacts> overlay;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const XWindowFacts& w : x.windowsOf(probe.processId()))
          if (w.topLevel && w.viewable && w.geometry.size() == expected) overlay = w;
        return overlay.has_value();
      },
      5000))
      << "no window of " << expected.width() << " x " << expected.height();
  // 20 physical pixels in from the screen's top right (no panel here); at a
  // fractional scale a window stands on whole logical pixels, so within one
  // physical pixel of it.
  const int slack = c.scale == std::floor(c.scale) ? 0 : 1;
  EXPECT_LE(std::abs(overlay->geometry.right() - (1920 - 1 - CallOverlayWindow::kMarginPhysical)), slack);
  EXPECT_LE(std::abs(overlay->geometry.top() - CallOverlayWindow::kMarginPhysical), slack);

  const QString state = xprop(overlay->id, {QStringLiteral("_NET_WM_STATE"), QStringLiteral("WM_HINTS")});
  EXPECT_TRUE(state.contains(QLatin1String("_NET_WM_STATE_ABOVE"))) << state.toStdString();
  EXPECT_TRUE(state.contains(QLatin1String("Client accepts input or input focus: False"))) << state.toStdString();

  // A click on its middle lands on the window beneath, and the focus never
  // moves to the overlay.
  ASSERT_TRUE(x.click(overlay->geometry.center()));
  EXPECT_TRUE(said("pressed")) << "the click stayed on the overlay";
  QProcess focused;
  QProcessEnvironment xenv;
  xenv.insert(QStringLiteral("DISPLAY"), x.display());
  focused.setProcessEnvironment(xenv);
  focused.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("getwindowfocus")});
  ASSERT_TRUE(focused.waitForFinished(5000));
  const unsigned long id = QString::fromLatin1(focused.readAllStandardOutput()).trimmed().toULong();
  EXPECT_NE(id, overlay->id);
}

INSTANTIATE_TEST_SUITE_P(People, CallOverlayWindowX11,
                         testing::Values(OverlayCase{"none", 0, 1.0}, OverlayCase{"one", 1, 1.0},
                                         OverlayCase{"six", 6, 1.0}, OverlayCase{"eight", 8, 1.0},
                                         OverlayCase{"sixAtOneAndAHalf", 6, 1.5}),
                         [](const testing::TestParamInfo<OverlayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivora::test
