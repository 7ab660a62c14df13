/*
 * Lists the screens and windows that can be captured, each with a JPEG thumbnail where its pixels
 * can be read. list() collects this program's windows on the interface thread, runs
 * listX11DesktopSources() on a pool thread and resumes when a queued call brings the sources back.
 * The listing takes screens from screensOf() and windows from windowsOf(), which
 * capturableWindows() filters, then passes each through grab() and thumbnailOf(). x11ScreenAreas()
 * shares screensOf(), so its order matches the numbers in the screen ids.
 */
#include "platform/linux/x11_desktop_sources.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include "model/async/value_signal.h"
#include "platform/desktop_source_rules.h"

namespace kivora {

namespace {

// A reply XCB allocated, freed with free().
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

// A null reply is fine: unique_ptr skips the deleter for it, and callers test for null to see that
// a request failed.
template <typename T>
XcbReply<T> own(T* reply) {
  return XcbReply<T>(reply, &std::free);
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  // The 1 means "only if it exists": a name nobody has interned gives XCB_ATOM_NONE instead of a
  // new atom.
  auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The longest window title read; anything past it is cut.
constexpr uint32_t kTitleWords = 256;
// Counted in 32-bit units, one per window id, so up to 4096 windows are read; the title limit
// above is 1024 bytes in the same unit.
constexpr uint32_t kClientListWords = 4096;

// A missing property, or one not made of 8-bit units, gives an empty string, which windowsOf()
// treats as no title.
QString textOf(xcb_get_property_reply_t* reply, bool utf8) {
  if (!reply || reply->format != 8) return QString();
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply));
  const int length = xcb_get_property_value_length(reply);
  return utf8 ? QString::fromUtf8(bytes, length) : QString::fromLatin1(bytes, length);
}

// The server assigns these numbers, so they are looked up again for each connection.
struct Atoms {
  xcb_atom_t clientList = XCB_ATOM_NONE;
  xcb_atom_t pid = XCB_ATOM_NONE;
  xcb_atom_t netName = XCB_ATOM_NONE;
  xcb_atom_t utf8 = XCB_ATOM_NONE;
};

// A drawable's pixels as an image, or null when the server refuses (a
// window that went, or one whose depth is not 24 or 32 bits).
QImage grab(xcb_connection_t* c, const xcb_setup_t* setup, xcb_drawable_t drawable, QRect area) {
  if (area.isEmpty()) return QImage();
  auto reply = own(xcb_get_image_reply(c,
                                       xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(area.x()),
                                                     static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                                                     static_cast<uint16_t>(area.height()), ~0u),
                                       nullptr));
  if (!reply || (reply->depth != 24 && reply->depth != 32) || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return QImage();
  const int length = xcb_get_image_data_length(reply.get());
  // Four bytes a pixel are expected: 100 × 50 pixels need a stride of 400 and 20000 bytes. A
  // server that packs depth 24 into three bytes sends 15000 and is refused below.
  const qsizetype stride = qsizetype(area.width()) * 4;
  // QImage does not check the size of memory it wraps, so this must come first. The copy() below
  // then detaches the pixels from the reply, which is freed on return.
  if (length < stride * area.height()) return QImage();
  // 32 bits a pixel, blue first: Qt's RGB32 on this byte order.
  return QImage(xcb_get_image_data(reply.get()), area.width(), area.height(), stride, QImage::Format_RGB32).copy();
}

QByteArray thumbnailOf(const QImage& picture, QSize box) {
  if (picture.isNull() || box.isEmpty()) return QByteArray();
  QImage canvas(box, QImage::Format_RGB32);
  // A new QImage holds undefined pixels; what the picture does not cover stays black.
  canvas.fill(Qt::black);
  {
    // The inner scope ends the painter before the canvas is encoded.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(thumbnailPlacement(picture.size(), box), picture);
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!canvas.save(&buffer, "JPEG", 75)) return QByteArray();
  return jpeg;
}

struct ListedScreen {
  QString name;
  QRect area;
};

std::vector<ListedScreen> screensOf(xcb_connection_t* c, const xcb_screen_t* screen) {
  std::vector<ListedScreen> out;
  // The 1 asks for active monitors only.
  auto monitors = own(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen->root, 1), nullptr));
  if (monitors) {
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
      const xcb_randr_monitor_info_t* m = it.data;
      QString name;
      if (auto atom = own(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, m->name), nullptr)))
        name = QString::fromLatin1(xcb_get_atom_name_name(atom.get()), xcb_get_atom_name_name_length(atom.get()));
      out.push_back({name, QRect(m->x, m->y, m->width, m->height)});
    }
  }
  // A server without RandR (or without monitors) is one screen.
  const QRect root(0, 0, screen->width_in_pixels, screen->height_in_pixels);
  if (out.empty()) out.push_back({QString(), root});
  // No entry is dropped here, since the index becomes the screen's id. On a root 1920 wide, a
  // monitor at x 1000 that is 1920 wide keeps 920 columns; one wholly outside keeps its place with
  // an empty area.
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].name.trimmed().isEmpty()) out[i].name = QStringLiteral("Screen %1").arg(i + 1);
    // Only what lies on the screen can be read.
    out[i].area = out[i].area.intersected(root);
  }
  return out;
}

// A connection to `display` and its screen; the connection is null (and
// nothing to free) when no X server answers.
struct XConnection {
  xcb_connection_t* c = nullptr;
  const xcb_screen_t* screen = nullptr;
  // A copy would disconnect the same connection twice.
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  explicit XConnection(const QByteArray& display) {
    int screenNumber = 0;
    // A null name makes XCB read $DISPLAY; screenNumber receives the screen that the name selects.
    c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (!c) return;
    // xcb_connect() returns an object even when it fails, and that object still has to be
    // disconnected.
    if (xcb_connection_has_error(c)) {
      close();
      return;
    }
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The walk stops at the end of the list, so a screen number the server does not have leaves
    // `rem` at 0.
    for (int i = 0; i < screenNumber && roots.rem; ++i) xcb_screen_next(&roots);
    if (!roots.rem) {
      close();
      return;
    }
    screen = roots.data;
  }
  ~XConnection() { close(); }
  // `screen` points into data the connection owns, so both are cleared together; the destructor's
  // later call then does nothing.
  void close() {
    if (c) xcb_disconnect(c);
    c = nullptr;
    screen = nullptr;
  }
};

std::vector<ListedWindow> windowsOf(xcb_connection_t* c, xcb_window_t root, const Atoms& atoms) {
  std::vector<ListedWindow> out;
  if (atoms.clientList == XCB_ATOM_NONE) return out;
  auto list = own(xcb_get_property_reply(
      c, xcb_get_property(c, 0, root, atoms.clientList, XCB_ATOM_WINDOW, 0, kClientListWords), nullptr));
  // A property that is not set answers with format 0, as under a window manager that keeps no
  // client list.
  if (!list || list->format != 32 || list->type != XCB_ATOM_WINDOW) return out;
  const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
  const int count = xcb_get_property_value_length(list.get()) / 4;
  // Every question goes out before the first answer is read.
  struct Asked {
    xcb_window_t id;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t pid, netName, name;
  };
  // Four requests go out per window. For 50 windows that is 200 requests sent together, where
  // waiting for each in turn would cost 200 round trips.
  std::vector<Asked> asked;
  for (int i = 0; i < count; ++i) {
    const xcb_window_t w = ids[i];
    asked.push_back({w, xcb_get_window_attributes(c, w),
                     xcb_get_property(c, 0, w, atoms.pid, XCB_ATOM_CARDINAL, 0, 1),
                     xcb_get_property(c, 0, w, atoms.netName, atoms.utf8, 0, kTitleWords),
                     xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, kTitleWords)});
  }
  for (const Asked& a : asked) {
    ListedWindow window;
    window.id = a.id;
    // A window closed in the meantime gives null replies and stays in the list with `viewable`
    // false. The other three replies are fetched regardless, since XCB would otherwise keep them
    // queued.
    auto attributes = own(xcb_get_window_attributes_reply(c, a.attributes, nullptr));
    window.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    auto pid = own(xcb_get_property_reply(c, a.pid, nullptr));
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
      window.pid = *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
    auto netName = own(xcb_get_property_reply(c, a.netName, nullptr));
    auto name = own(xcb_get_property_reply(c, a.name, nullptr));
    window.name = textOf(netName.get(), true);
    // WM_NAME was requested with any type, so its own type picks the decoding: UTF-8 for
    // UTF8_STRING, otherwise Latin-1.
    if (window.name.isEmpty()) window.name = textOf(name.get(), name && name->type == atoms.utf8);
    out.push_back(std::move(window));
  }
  return out;
}

}  // namespace

std::vector<DesktopCaptureSource> listX11DesktopSources(const QByteArray& display, QSize thumbnail, qint64 ownPid,
                                                        const std::set<quint64>& ownWindows) {
  std::vector<DesktopCaptureSource> out;
  XConnection x(display);
  if (!x.screen) return out;
  xcb_connection_t* c = x.c;
  const xcb_setup_t* setup = xcb_get_setup(c);
  const xcb_screen_t* screen = x.screen;
  Atoms atoms;
  atoms.clientList = internAtom(c, "_NET_CLIENT_LIST");
  atoms.pid = internAtom(c, "_NET_WM_PID");
  atoms.netName = internAtom(c, "_NET_WM_NAME");
  atoms.utf8 = internAtom(c, "UTF8_STRING");

  const std::vector<ListedScreen> screens = screensOf(c, screen);
  for (size_t i = 0; i < screens.size(); ++i) {
    DesktopCaptureSource source;
    source.id = screenCaptureSourceId(static_cast<int>(i));
    source.name = screens[i].name;
    source.type = QStringLiteral("screen");
    source.thumbnail = thumbnailOf(grab(c, setup, screen->root, screens[i].area), thumbnail);
    out.push_back(std::move(source));
  }
  for (const ListedWindow& window : capturableWindows(windowsOf(c, screen->root, atoms), ownPid, ownWindows)) {
    DesktopCaptureSource source;
    source.id = windowCaptureSourceId(window.id);
    source.name = window.name;
    source.type = QStringLiteral("window");
    const auto w = static_cast<xcb_window_t>(window.id);
    // The window may have closed since it was listed; it then keeps its entry but gets no
    // thumbnail. Its area starts at 0, 0 because coordinates are relative to the drawable, here
    // the window itself.
    if (auto geometry = own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr)))
      source.thumbnail = thumbnailOf(grab(c, setup, w, QRect(0, 0, geometry->width, geometry->height)), thumbnail);
    out.push_back(std::move(source));
  }
  return out;
}

std::optional<std::vector<QRect>> x11ScreenAreas(const QByteArray& display) {
  XConnection x(display);
  // nullopt means no server answered; otherwise there is at least one area, as screensOf() falls
  // back to the whole root.
  if (!x.screen) return std::nullopt;
  std::vector<QRect> areas;
  for (const ListedScreen& screen : screensOf(x.c, x.screen)) areas.push_back(screen.area);
  return areas;
}

namespace {

// Held by both the coroutine and the pool task, so it outlives whichever ends first. Both fields
// are touched on the interface thread alone, which is why there is no lock.
struct ListingResult {
  ValueSignal<int> done;
  std::vector<DesktopCaptureSource> sources;
};

}  // namespace

bool X11DesktopSources::available() const {
  return QGuiApplication::platformName() == QLatin1String("xcb") &&
         desktopCaptureAvailable(QGuiApplication::platformName(), qEnvironmentVariable("XDG_SESSION_TYPE"),
                                 qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
}

QCoro::Task<std::vector<DesktopCaptureSource>> X11DesktopSources::list(QSize thumbnail) {
  if (!available()) co_return std::vector<DesktopCaptureSource>{};
  // This program's windows, read here: only the interface thread may.
  std::set<quint64> own;
  for (QWindow* window : QGuiApplication::allWindows()) {
    // winId() would create a native window for a QWindow that has none yet, so only those with a
    // handle are asked.
    if (window->handle()) own.insert(static_cast<quint64>(window->winId()));
  }
  const qint64 pid = QCoreApplication::applicationPid();
  auto result = std::make_shared<ListingResult>();
  // Captured by value: the task must not refer to the coroutine's frame, which may be gone before
  // it runs.
  QThreadPool::globalInstance()->start([result, thumbnail, pid, own] {
    std::vector<DesktopCaptureSource> sources = listX11DesktopSources(QByteArray(), thumbnail, pid, own);
    // Back on the interface thread, where the awaiting coroutine lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [result, sources = std::move(sources)]() mutable {
          // Stored before step(), whose signal resumes the coroutine that reads them.
          result->sources = std::move(sources);
          result->done.step();
        },
        Qt::QueuedConnection);
  });
  // With list() called on the interface thread, the queued call cannot run before this line
  // suspends, so the signal is not missed.
  co_await qCoro(&result->done, &ValueSignalBase::changed);
  co_return std::move(result->sources);
}

}  // namespace kivora
