// The X server's key state on a private Xvfb: a key or side button pressed
// through XTEST reads as down until it is released, whichever window has the
// focus, and the focus-only form follows this program's own key events.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QProcess>
#include <QWidget>
#include <QApplication>

#include "model/virtual_key.h"
#include "platform/focused_key_state_source.h"
#include "platform/linux/x11_key_state_source.h"
#include "support/desktop/x_desktop.h"

namespace kivora::test {
namespace {

struct KeyCase {
  const char* name;
  const char* label;  // the binding's name
  const char* down;   // xdotool's arguments that press it
  const char* up;
};

// The X server lets go of what an XTEST client holds once the client is
// gone: the press is held by an xdotool that lives on until its release.
struct HeldPress {
  QProcess xdotool;
  explicit HeldPress(const KeyCase& c) {
    QStringList arguments = QString::fromLatin1(c.down).split(QLatin1Char(' '));
    arguments << QStringLiteral("sleep") << QStringLiteral("1.5");
    arguments << QString::fromLatin1(c.up).split(QLatin1Char(' '));
    xdotool.start(QStringLiteral("xdotool"), arguments);
  }
  bool ended() { return xdotool.waitForFinished(5000); }
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class PushToTalkX11 : public testing::TestWithParam<KeyCase> {};

TEST_P(PushToTalkX11, ReadsTheWatchedKeyAsItIsPressedAndReleased) {
  PrivateXServer x;
  if (!x.ready() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "no Xvfb here";
  DisplayOverride display(x);
  std::unique_ptr<X11KeyStateSource> keys = X11KeyStateSource::open();
  ASSERT_NE(keys, nullptr);
  const int key = virtualKeyFor(QString::fromLatin1(GetParam().label));
  EXPECT_FALSE(keys->isDown(key));
  HeldPress press(GetParam());
  EXPECT_TRUE(waitUntil([&] { return keys->isDown(key); }, 1200));
  EXPECT_FALSE(keys->isDown(virtualKeyFor(QStringLiteral("F6")))) << "only the pressed key is down";
  ASSERT_TRUE(press.ended());
  EXPECT_TRUE(waitUntil([&] { return !keys->isDown(key); }, 2000));
}

INSTANTIATE_TEST_SUITE_P(Keys, PushToTalkX11,
                         testing::Values(KeyCase{"function_key", "F5", "keydown F5", "keyup F5"},
                                         KeyCase{"letter", "v", "keydown v", "keyup v"},
                                         KeyCase{"space", "SPACE", "keydown space", "keyup space"},
                                         KeyCase{"mouse4", "MOUSE4", "mousedown 8", "mouseup 8"},
                                         KeyCase{"mouse5", "MOUSE5", "mousedown 9", "mouseup 9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PushToTalkX11, WithoutADisplayThereIsNoServerToAsk) {
  const QByteArray previous = qgetenv("DISPLAY");
  qunsetenv("DISPLAY");
  EXPECT_EQ(X11KeyStateSource::open(), nullptr);
  if (!previous.isEmpty()) qputenv("DISPLAY", previous);
}

TEST(PushToTalkFocused, FollowsOurOwnKeyEventsAndForgetsThemWithTheFocus) {
  QWidget window;
  FocusedKeyStateSource keys(&window);
  const int f13 = virtualKeyFor(QStringLiteral("F13"));
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F13, Qt::NoModifier);
  QApplication::sendEvent(&window, &press);
  EXPECT_TRUE(keys.isDown(f13));
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_F13, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(&window, &repeat);
  EXPECT_TRUE(keys.isDown(f13)) << "an auto-repeat release is not the key going up";
  QEvent away(QEvent::WindowDeactivate);
  QApplication::sendEvent(&window, &away);
  EXPECT_FALSE(keys.isDown(f13));
  EXPECT_FALSE(keys.isDown(virtualKeyFor(QStringLiteral("TAB"))));
}

}  // namespace
}  // namespace kivora::test
