// The desktop's screens and windows on a private X server (Xvfb, no window
// manager: the test keeps _NET_CLIENT_LIST on the root as one would): the
// screen and another program's window come with 480 x 270 JPEG pictures of
// what they show; our own windows, untitled and unmapped ones stay out.
#include <gtest/gtest.h>

#include <QImage>
#include <QStandardPaths>
#include <QStringList>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "platform/linux/x11_desktop_sources.h"
#include "support/await.h"
#include "support/desktop/x_desktop.h"

// Xlib's macros (Status, None, Bool) break Qt's headers included after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kivora::test {
namespace {

// Each fixture owns a private X server and opens its own Xlib connection to it in SetUp. The tests
// draw a scene through that connection, then give listX11DesktopSources or x11ScreenAreas just the
// display name and compare the answer with what was drawn. The drawing helpers end in XSync, so
// the server has handled their requests before the listing looks at it. Results are read by
// position: the screens come first, then the windows. The last test needs no server and covers the
// empty answers.
constexpr unsigned long kRed = 0xff0000;

class X11DesktopSourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    display = XOpenDisplay(x.display().toLatin1().constData());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when display is still null and there is
    // no connection to close.
    if (display) XCloseDisplay(display);
  }
  // A null title leaves _NET_WM_NAME unset, and map = false leaves the window created but not
  // shown. The server fills the red background by itself, so no expose events have to be handled
  // for the window to have a picture.
  Window makeWindow(int x0, int y0, unsigned w, unsigned h, const char* title, bool map) {
    const Window win = XCreateSimpleWindow(display, DefaultRootWindow(display), x0, y0, w, h, 0, 0, kRed);
    if (title) {
      // The property has format 8, so its length counts bytes, without the closing NUL.
      XChangeProperty(display, win, XInternAtom(display, "_NET_WM_NAME", False),
                      XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title), static_cast<int>(strlen(title)));
    }
    if (map) XMapWindow(display, win);
    XSync(display, False);
    return win;
  }
  // Xlib reads format 32 data as an array of longs, even where a long has 64 bits. The pid is
  // therefore an unsigned long; the address of a pid_t would make Xlib read past it there.
  void setPid(Window win, unsigned long pid) {
    XChangeProperty(display, win, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSync(display, False);
  }
  void setClientList(const std::vector<Window>& windows) {
    // Format 32 again: Xlib expects longs here, one for each window id.
    std::vector<unsigned long> ids(windows.begin(), windows.end());
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), XA_WINDOW,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(ids.data()),
                    static_cast<int>(ids.size()));
    XSync(display, False);
  }
  static QImage jpeg(const QByteArray& bytes) { return QImage::fromData(bytes, "JPEG"); }
  // JPEG is lossy, so the tests accept a range around pure red instead of comparing with kRed.
  static bool reddish(QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 70 && qBlue(pixel) < 70; }

  // The server lives as long as the fixture object, so TearDown closes the connection while the
  // server is still running.
  PrivateXServer x{QSize(1280, 720)};
  Display* display = nullptr;
};

TEST_F(X11DesktopSourcesTest, ListsTheScreenAndAnotherProgramsWindowWithTheirPictures) {
  const Window shared = makeWindow(100, 100, 320, 240, "Shared Editor", true);
  // Each window after the shared one has a single reason to be left out: this one carries our pid,
  // the next has no title, the third is not mapped, and the last has a title and no pid but is
  // named in the list of own ids passed to the call.
  const Window ours = makeWindow(500, 100, 100, 100, "Kivora", true);
  setPid(ours, static_cast<unsigned long>(getpid()));
  const Window untitled = makeWindow(600, 100, 100, 100, nullptr, true);
  const Window unmapped = makeWindow(700, 100, 100, 100, "Hidden", false);
  const Window ownById = makeWindow(800, 100, 100, 100, "Our other window", true);
  setClientList({shared, ours, untitled, unmapped, ownById});

  const std::vector<DesktopCaptureSource> sources =
      listX11DesktopSources(x.display().toLatin1(), QSize(480, 270), getpid(), {ownById});
  // Fatal on purpose: the checks below index both entries.
  ASSERT_EQ(sources.size(), 2u);

  const DesktopCaptureSource& screen = sources[0];
  EXPECT_EQ(screen.id, QStringLiteral("screen:0"));
  EXPECT_EQ(screen.type, QStringLiteral("screen"));
  EXPECT_FALSE(screen.name.trimmed().isEmpty());
  ASSERT_GE(screen.thumbnail.size(), 3);
  // The JPEG start marker is FF D8. The casts matter because a plain char may be signed, and 0xFF
  // would then compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(screen.thumbnail[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(screen.thumbnail[1]), 0xD8);
  // 480 / 1280 and 270 / 720 are both 0.375, so the screen fills its picture without bands. The
  // shared window's centre, (260, 220), lands at about (97, 82).
  const QImage screenPicture = jpeg(screen.thumbnail);
  ASSERT_EQ(screenPicture.size(), QSize(480, 270));
  // The shared window's red, where it sits on the screen (scaled by 0.375).
  EXPECT_TRUE(reddish(screenPicture.pixel(97, 82))) << std::hex << screenPicture.pixel(97, 82);

  const DesktopCaptureSource& window = sources[1];
  // The id carries the X window id in decimal.
  EXPECT_EQ(window.id, QStringLiteral("window:%1").arg(shared));
  EXPECT_EQ(window.name, QStringLiteral("Shared Editor"));
  EXPECT_EQ(window.type, QStringLiteral("window"));
  const QImage windowPicture = jpeg(window.thumbnail);
  ASSERT_EQ(windowPicture.size(), QSize(480, 270));
  // 4:3 fitted into 16:9: red in the middle, black bands at the sides.
  EXPECT_TRUE(reddish(windowPicture.pixel(240, 135))) << std::hex << windowPicture.pixel(240, 135);
  // 320 x 240 grows by 1.125, the smaller of 1.5 and 1.125, to 360 x 270. That leaves 60 pixels on
  // each side, and x = 20 lies inside the left band.
  EXPECT_LT(qGray(windowPicture.pixel(20, 135)), 40);
}

TEST_F(X11DesktopSourcesTest, AWindowThatWentIsNoLongerListed) {
  const Window w = makeWindow(10, 10, 200, 100, "Short lived", true);
  setClientList({w});
  // The screen and the window: this shows that the window was listed before it is destroyed.
  ASSERT_EQ(listX11DesktopSources(x.display().toLatin1(), QSize(480, 270), getpid(), {}).size(), 2u);
  // Asking about a destroyed window raises an X error, and Xlib's default handler ends the process
  // on one. The second listing has to get past that as well as drop the entry.
  XDestroyWindow(display, w);
  XSync(display, False);
  // The stale client list still names it: the server's answer decides.
  const std::vector<DesktopCaptureSource> after =
      listX11DesktopSources(x.display().toLatin1(), QSize(480, 270), getpid(), {});
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].type, QStringLiteral("screen"));
}

// Two RandR monitors on one 960 x 480 X screen, as `xrandr --setmonitor`
// defines them: LEFT (640 x 480 at the origin, holding the screen's output)
// and RIGHT (320 x 240 beside it), painted red and blue.
class X11TwoMonitorsTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed (scripts/install-deps)";
    display = XOpenDisplay(x.display().toLatin1().constData());
    ASSERT_NE(display, nullptr);
    // The geometry reads as pixels/millimetres for width and height, then the offset. LEFT takes
    // the server's one output, so that output adds no monitor of its own beside the two defined
    // here.
    ASSERT_TRUE(xrandr({"--setmonitor", "LEFT", "640/169x480/127+0+0", "screen"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "RIGHT", "320/85x240/64+640+0", "none"}));
    paint(0, 0, 640, 480, kRed);
    // RIGHT is only 240 high; the part of the X screen below it belongs to neither monitor.
    paint(640, 0, 320, 240, kBlue);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  bool xrandr(QStringList arguments) const {
    // The second prepend lands in front of the first, so the command line begins with --display
    // and then the display's name.
    arguments.prepend(x.display());
    arguments.prepend(QStringLiteral("--display"));
    return runQuietly(QStringLiteral("xrandr"), arguments);
  }
  // The window is not returned or destroyed: it stays until TearDown closes the connection.
  void paint(int x0, int y0, unsigned w, unsigned h, unsigned long colour) {
    const Window win = XCreateSimpleWindow(display, DefaultRootWindow(display), x0, y0, w, h, 0, 0, colour);
    XMapWindow(display, win);
    XSync(display, False);
  }
  static QRgb centreOf(const QByteArray& jpeg) {
    const QImage picture = QImage::fromData(jpeg, "JPEG");
    // A picture that cannot be decoded gives 0, which fails both the red and the blue check
    // without reading a pixel from a null image.
    return picture.isNull() ? QRgb(0) : picture.pixel(picture.width() / 2, picture.height() / 2);
  }

  static constexpr unsigned long kBlue = 0x0000ff;
  PrivateXServer x{QSize(960, 480)};
  Display* display = nullptr;
};

TEST_F(X11TwoMonitorsTest, ListsEachMonitorWithItsNameAreaAndPicture) {
  // No client list is set in this fixture, so the two painted windows are not expected as sources
  // and both entries are monitors.
  const std::vector<DesktopCaptureSource> sources =
      listX11DesktopSources(x.display().toLatin1(), QSize(480, 270), getpid(), {});
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].id, QStringLiteral("screen:0"));
  EXPECT_EQ(sources[0].name, QStringLiteral("LEFT"));
  EXPECT_EQ(sources[1].id, QStringLiteral("screen:1"));
  EXPECT_EQ(sources[1].name, QStringLiteral("RIGHT"));
  EXPECT_EQ(x11ScreenAreas(x.display().toLatin1()),
            (std::optional<std::vector<QRect>>({QRect(0, 0, 640, 480), QRect(640, 0, 320, 240)})));
  const QRgb left = centreOf(sources[0].thumbnail);
  const QRgb right = centreOf(sources[1].thumbnail);
  EXPECT_TRUE(qRed(left) > 200 && qBlue(left) < 70) << std::hex << left;
  EXPECT_TRUE(qBlue(right) > 200 && qRed(right) < 70) << std::hex << right;
}

TEST_F(X11TwoMonitorsTest, TheAreasAreTheMonitorsAsTheServerHasThemNow) {
  const QByteArray name = x.display().toLatin1();
  // The monitor goes: its place is not kept from an earlier look.
  ASSERT_TRUE(xrandr({"--delmonitor", "RIGHT"}));
  EXPECT_EQ(x11ScreenAreas(name), (std::optional<std::vector<QRect>>({QRect(0, 0, 640, 480)})));
  // With no server to ask, the areas are nullopt and not an empty list, so a caller can tell the
  // two apart.
  EXPECT_EQ(x11ScreenAreas(QByteArrayLiteral(":4711")), std::nullopt);
}

TEST(X11DesktopSourcesWithoutDesktop, NoServerAndNoX11SessionListNothing) {
  EXPECT_TRUE(listX11DesktopSources(QByteArrayLiteral(":4711"), QSize(480, 270), getpid(), {}).empty());
  // The tests draw offscreen: no X11 platform, so nothing to capture.
  X11DesktopSources lister;
  // An unavailable lister must still complete list(), with an empty result.
  EXPECT_FALSE(lister.available());
  EXPECT_TRUE(await(lister.list(QSize(480, 270))).empty());
}

}  // namespace
}  // namespace kivora::test
