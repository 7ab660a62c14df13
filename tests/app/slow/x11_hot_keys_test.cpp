// System-wide hot keys on a real X server (a private Xvfb): a grabbed
// combination reaches its callback whatever the lock keys, a combination
// another client holds is refused, and giving the keys back frees them.
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "platform/linux/x11_hot_key_registrar.h"
#include "support/await.h"
#include "support/desktop/x_desktop.h"

using namespace kivora;
using kivora::test::await;
using kivora::test::DisplayOverride;
using kivora::test::PrivateXServer;
using kivora::test::runQuietly;
using kivora::test::waitUntil;

namespace {

// A private X server that is this process's display while it lives: the
// registrar opens the default display. The combinations are typed through
// xdotool, so without it there is nothing to test either.
struct HotKeyDesktop {
  // The server and the typing tool are both required; the tests skip themselves when either is
  // missing.
  bool ready() const { return server.ready() && !QStandardPaths::findExecutable("xdotool").isEmpty(); }
  bool type(const QString& keys) const { return server.type(keys); }

  // The order of these two members matters. The display override is built from the server and so
  // comes second, and being destroyed first it ends before the server does.
  PrivateXServer server{QSize(640, 480)};
  DisplayOverride display{server};
};

struct PressRow {
  const char* name;
  HotKey keys;
  // What xdotool types (a lock key held makes no difference).
  const char* typed;
  bool fires;
};

void PrintTo(const PressRow& row, std::ostream* os) { *os << row.name; }

class X11HotKeysTest : public testing::TestWithParam<PressRow> {};

TEST_P(X11HotKeysTest, AGrabbedCombinationReachesItsCallback) {
  const PressRow& row = GetParam();
  HotKeyDesktop x;
  if (!x.ready()) GTEST_SKIP() << "no Xvfb here";
  // Must come after the desktop above, since the registrar opens whichever display is the default
  // at that moment.
  auto keys = X11HotKeyRegistrar::open();
  ASSERT_NE(keys, nullptr);
  int fired = 0;
  ASSERT_TRUE(await(keys->registerHotKey("one", row.keys, [&fired] { ++fired; })));
  ASSERT_TRUE(x.type(QString::fromLatin1(row.typed)));
  if (row.fires) {
    EXPECT_TRUE(waitUntil([&] { return fired == 1; }, 3000));
  } else {
    // Nothing should happen here, so the result is ignored: the wait only gives a wrong callback
    // 300 ms to arrive before the count is checked.
    waitUntil([&] { return fired > 0; }, 300);
    EXPECT_EQ(fired, 0);
  }
}

// X treats Caps Lock and Num Lock as modifiers, and a key grab matches its modifiers exactly, so a
// grab of the bare combination alone would miss these presses. The lock rows press the lock key
// again at the end to switch it off. The last row leaves out Shift and must not fire.
INSTANTIATE_TEST_SUITE_P(
    Presses, X11HotKeysTest,
    testing::Values(
        PressRow{"CtrlShiftM", {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M}, "ctrl+shift+m", true},
        PressRow{"CtrlAlt3", {Qt::ControlModifier | Qt::AltModifier, Qt::Key_3}, "ctrl+alt+3", true},
        PressRow{"WithCapsLockOn",
                 {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D},
                 "Caps_Lock ctrl+shift+d Caps_Lock",
                 true},
        PressRow{"WithNumLockOn",
                 {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D},
                 "Num_Lock ctrl+shift+d Num_Lock",
                 true},
        PressRow{"OtherModifiersDoNotFire", {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M}, "ctrl+m", false}),
    [](const testing::TestParamInfo<PressRow>& info) { return std::string(info.param.name); });

TEST(X11HotKeysTest, AHeldCombinationIsRefusedUntilItsHolderGivesItBack) {
  HotKeyDesktop x;
  if (!x.ready()) GTEST_SKIP() << "no Xvfb here";
  auto holder = X11HotKeyRegistrar::open();
  // Two registrars stand for two clients of the same server; X refuses a key grab that another
  // client already holds.
  auto other = X11HotKeyRegistrar::open();
  ASSERT_TRUE(holder && other);
  const HotKey mute{Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M};
  ASSERT_TRUE(await(holder->registerHotKey("a", mute, [] {})));
  EXPECT_FALSE(await(other->registerHotKey("b", mute, [] {})));
  // A refusal takes nothing: the holder still gets the key.
  int held = 0;
  // The first registration had an empty callback, so the holder gives it back and takes the same
  // key again with one that counts.
  await(holder->unregisterAll());
  ASSERT_TRUE(await(holder->registerHotKey("a", mute, [&held] { ++held; })));
  ASSERT_TRUE(x.type("ctrl+shift+m"));
  EXPECT_TRUE(waitUntil([&] { return held == 1; }, 3000));

  await(holder->unregisterAll());
  int taken = 0;
  EXPECT_TRUE(await(other->registerHotKey("b", mute, [&taken] { ++taken; })));
  ASSERT_TRUE(x.type("ctrl+shift+m"));
  EXPECT_TRUE(waitUntil([&] { return taken == 1; }, 3000));
  // The second press reached only the new holder; the old callback must not run after
  // unregisterAll.
  EXPECT_EQ(held, 1);
}

TEST(X11HotKeysTest, KeysOutsideLettersAndDigitsAreRefused) {
  HotKeyDesktop x;
  if (!x.ready()) GTEST_SKIP() << "no Xvfb here";
  auto keys = X11HotKeyRegistrar::open();
  ASSERT_NE(keys, nullptr);
  // No other client holds this key, so the refusal is about its kind. The same registrar still
  // takes a letter afterwards.
  EXPECT_FALSE(await(keys->registerHotKey("f1", {Qt::ControlModifier, Qt::Key_F1}, [] {})));
  EXPECT_TRUE(await(keys->registerHotKey("z", {Qt::ControlModifier | Qt::AltModifier, Qt::Key_Z}, [] {})));
}

TEST(X11HotKeysTest, ALetterIsTheSameKeyWhateverTheLayout) {
  HotKeyDesktop x;
  if (!x.ready()) GTEST_SKIP() << "no Xvfb here";
  // The French layout swaps A and Q: the key left of S types "q" there.
  ASSERT_TRUE(runQuietly("setxkbmap", {"-display", QString::fromLatin1(qgetenv("DISPLAY")), "fr"}));
  auto keys = X11HotKeyRegistrar::open();
  ASSERT_NE(keys, nullptr);
  int fired = 0;
  ASSERT_TRUE(
      await(keys->registerHotKey("a", {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A}, [&fired] { ++fired; })));
  // On the French layout this presses the key that types "a", which sits where Q is on a US
  // keyboard. The grab is on the key at the US place of A, so nothing may fire.
  ASSERT_TRUE(x.type("ctrl+shift+a"));
  waitUntil([&] { return fired > 0; }, 300);
  EXPECT_EQ(fired, 0) << "the grab followed the layout's letter";
  // Typing "q" presses the key at the US place of A, the one that was grabbed, so the callback
  // runs once.
  ASSERT_TRUE(x.type("ctrl+shift+q"));
  EXPECT_TRUE(waitUntil([&] { return fired == 1; }, 3000)) << "the key at A's place did not fire";
}

struct SessionRow {
  const char* name;
  const char* sessionType;
  const char* waylandDisplay;
  bool supported;
};

void PrintTo(const SessionRow& row, std::ostream* os) { *os << row.name; }

class SystemHotKeysSessionTest : public testing::TestWithParam<SessionRow> {};

TEST_P(SystemHotKeysSessionTest, AWaylandSessionHasNoSystemWideKeysEvenWithXWayland) {
  const SessionRow& row = GetParam();
  // An X server is there in each row, as it would be under XWayland, so a refusal can only come
  // from the two session variables.
  HotKeyDesktop x;
  if (!x.ready()) GTEST_SKIP() << "no Xvfb here";
  const QByteArray savedType = qgetenv("XDG_SESSION_TYPE");
  const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
  qputenv("XDG_SESSION_TYPE", row.sessionType);
  qputenv("WAYLAND_DISPLAY", row.waylandDisplay);
  auto keys = systemHotKeys();
  // The variables are put back before anything is asserted, so a failing row does not pass its
  // session on to the next test. The answers below must therefore rest on what was read when the
  // object was made.
  qputenv("XDG_SESSION_TYPE", savedType);
  qputenv("WAYLAND_DISPLAY", savedWayland);
  EXPECT_EQ(keys->supported(), row.supported);
  EXPECT_EQ(await(keys->registerHotKey("m", {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M}, [] {})),
            row.supported);
}

// Either variable alone marks a Wayland session, and the type is matched whatever its case. Empty
// values count as no Wayland, so an unnamed session still gets its keys.
INSTANTIATE_TEST_SUITE_P(Sessions, SystemHotKeysSessionTest,
                         testing::Values(SessionRow{"X11", "x11", "", true}, SessionRow{"Unnamed", "", "", true},
                                         SessionRow{"WaylandType", "wayland", "", false},
                                         SessionRow{"WaylandDisplay", "", "wayland-0", false},
                                         SessionRow{"WaylandTypeUpperCase", "Wayland", "", false}),
                         [](const testing::TestParamInfo<SessionRow>& info) { return std::string(info.param.name); });

TEST(SystemHotKeysTest, WithoutADisplayEveryRegistrationIsRefused) {
  const QByteArray saved = qgetenv("DISPLAY");
  qunsetenv("DISPLAY");
  auto keys = systemHotKeys();
  // Restored only if it held something, since setting an empty value would not be the same as
  // leaving it unset.
  if (!saved.isEmpty()) qputenv("DISPLAY", saved);
  // Even without a display an object comes back, and callers can ask it and register without a
  // null check; it answers each with false.
  EXPECT_FALSE(keys->supported());
  EXPECT_FALSE(await(keys->registerHotKey("m", {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_M}, [] {})));
}

}  // namespace
