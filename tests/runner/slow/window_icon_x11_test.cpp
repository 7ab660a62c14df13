// Another program's window icon on a private X server: a window carrying
// several _NET_WM_ICON sizes (xprop, from x11-utils, reads the property as
// the reference), a window without one, a vanished window, and a property
// past its bound.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <vector>

#include "platform/linux/window_icon.h"
#include "support/desktop/x_desktop.h"

// Xlib's macros (Status, None, Bool) break Qt's headers included after them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kivora::test {
namespace {

// Puts icon pictures on windows of a private X server and checks what windowIconPng makes of them.
// iconCardinals builds one picture as _NET_WM_ICON lays it out (width, height, then a pixel per
// cardinal), setIcon writes pictures to a window, and windowIconPng reads them back over the same
// connection. The fixture opens that connection after the server is up and closes it before the
// server member goes. An empty result stands for "no icon" in each refused case, so those checks
// do not tell the causes apart.
std::vector<unsigned long> iconCardinals(unsigned long side, unsigned long argb) {
  std::vector<unsigned long> out{side, side};
  out.insert(out.end(), side * side, argb);
  return out;
}

class WindowIconX11 : public testing::Test {
 protected:
  void SetUp() override {
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    display = XOpenDisplay(x.display().toLatin1().constData());
    ASSERT_NE(display, nullptr);
  }
  // Runs after a skipped or failed SetUp too, when display may still be null.
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  // The window is never mapped, as a property needs only an existing window. XSync waits until the
  // server has handled the request, so that xprop, a client of its own, finds the window.
  Window makeWindow() {
    const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XSync(display, False);
    return w;
  }
  void setIcon(Window w, const std::vector<unsigned long>& cardinals) {
    // With format 32 Xlib takes an array of long, even where a long has 64 bits, and the count is
    // in elements, not bytes. A vector of 32-bit integers would be misread here.
    XChangeProperty(display, w, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(cardinals.data()), static_cast<int>(cardinals.size()));
    XSync(display, False);
  }
  QString xprop(Window w) {
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-display"), x.display(), QStringLiteral("-id"),
                                      QString::number(w), QStringLiteral("_NET_WM_ICON")});
    if (!p.waitForFinished(10000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
  }

  PrivateXServer x{QSize(800, 600)};
  Display* display = nullptr;
};

TEST_F(WindowIconX11, TheIconNearest32PixelsComesAsPng) {
  const Window w = makeWindow();
  std::vector<unsigned long> icons = iconCardinals(16, 0xffff0000);
  // One property holds all the pictures back to back. Each has its own colour, so the blue pixel
  // checked below shows that the 32 x 32 pixels were read and not a neighbour's.
  for (unsigned long v : iconCardinals(32, 0xff0000ff)) icons.push_back(v);
  for (unsigned long v : iconCardinals(48, 0xff00ff00)) icons.push_back(v);
  setIcon(w, icons);
  const QString reference = xprop(w);
  // xprop is only a second opinion: where it is not installed its output is empty and the test
  // goes on without it.
  if (!reference.isEmpty()) {
    EXPECT_TRUE(reference.contains(QStringLiteral("Icon (16 x 16)"))) << reference.left(200).toStdString();
    EXPECT_TRUE(reference.contains(QStringLiteral("Icon (32 x 32)")));
    EXPECT_TRUE(reference.contains(QStringLiteral("Icon (48 x 48)")));
  }
  const QByteArray png = windowIconPng(QString::number(w), display);
  ASSERT_FALSE(png.isEmpty());
  const QImage image = QImage::fromData(png, "PNG");
  EXPECT_EQ(image.size(), QSize(32, 32));
  EXPECT_EQ(image.pixel(10, 10), 0xff0000ffu);
}

TEST_F(WindowIconX11, NoIconNoWindowOrTooMuchGivesNothing) {
  const Window bare = makeWindow();
  EXPECT_TRUE(windowIconPng(QString::number(bare), display).isEmpty());
  const Window gone = makeWindow();
  XDestroyWindow(display, gone);
  XSync(display, False);
  // Xlib's default handler ends the process on an error such as a bad window, so coming back with
  // an empty result is part of what is checked.
  EXPECT_TRUE(windowIconPng(QString::number(gone), display).isEmpty());
  EXPECT_TRUE(windowIconPng(QStringLiteral("12ab"), display).isEmpty());
  // More than 1 MiB of property: not read at all.
  const Window big = makeWindow();
  // 2 + 600 * 600 cardinals of 4 bytes are 1440008 bytes, past the 1048576 of 1 MiB.
  setIcon(big, iconCardinals(600, 0xff112233));
  EXPECT_TRUE(windowIconPng(QString::number(big), display).isEmpty());
}

TEST_F(WindowIconX11, APngPast256KiBGivesNothing) {
  // 300 x 300 pixels of noise do not compress below the bound.
  std::vector<unsigned long> icon{300, 300};
  // A fixed seed gives the same noise on each run. At 3 colour bytes a pixel it comes to 270000
  // bytes, just past 262144, while the property (360008 bytes) stays under 1 MiB, so a smaller
  // side would no longer reach the PNG's bound.
  quint32 v = 12345;
  for (int i = 0; i < 300 * 300; ++i) {
    v = v * 1103515245u + 12345u;
    icon.push_back(0xff000000ul | (v & 0xffffff));
  }
  const Window w = makeWindow();
  setIcon(w, icon);
  EXPECT_TRUE(windowIconPng(QString::number(w), display).isEmpty());
}

}  // namespace
}  // namespace kivora::test
