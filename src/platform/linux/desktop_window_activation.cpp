#include "platform/linux/desktop_window_activation.h"

#include <QGuiApplication>
#include <algorithm>
#include <QWidget>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kivora {

namespace activation {

Route routeFor(const QString& platformName) {
  if (platformName == QLatin1String("xcb")) return Route::X11;
  if (platformName.startsWith(QLatin1String("wayland"))) return Route::Wayland;
  return Route::Plain;
}

std::optional<ActivationId> chooseId(Route route, const QList<ActivationId>& ids) {
  if (route == Route::Plain || ids.isEmpty()) return std::nullopt;
  const ActivationId::Kind preferred =
      route == Route::X11 ? ActivationId::Kind::StartupId : ActivationId::Kind::ActivationToken;
  for (const ActivationId& id : ids)
    if (id.kind == preferred) return id;
  return ids.first();
}

std::optional<quint32> startupTime(QByteArrayView startupId) {
  static constexpr QByteArrayView marker("_TIME");
  const qsizetype at = startupId.lastIndexOf(marker);
  if (at < 0) return std::nullopt;
  const QByteArrayView digits = startupId.sliced(at + marker.size());
  if (digits.isEmpty() || digits.size() > 10) return std::nullopt;
  quint64 value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<quint64>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<quint32>(value);
}

QList<QByteArray> startupRemovalPieces(QByteArrayView id) {
  // The message ends with its NUL, which the receiver looks for; the ids
  // that travel hold no space, quote or backslash, so none is escaped.
  QByteArray message = QByteArrayLiteral("remove: ID=") + id.toByteArray();
  message.append('\0');
  QList<QByteArray> pieces;
  for (qsizetype at = 0; at < message.size(); at += 20) {
    QByteArray piece = message.mid(at, 20);
    piece.append(QByteArray(20 - piece.size(), '\0'));
    pieces.push_back(piece);
  }
  return pieces;
}

}  // namespace activation

namespace {

Display* qtDisplay() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->display() : nullptr;
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

// The window that carries the user time: Qt keeps it on a window of its own
// that _NET_WM_USER_TIME_WINDOW names, which window managers then read.
Window userTimeWindowOf(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  Window found = window;
  if (XGetWindowProperty(display, window, atom(display, "_NET_WM_USER_TIME_WINDOW"), 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    if (type == XA_WINDOW && format == 32 && count == 1) found = *reinterpret_cast<Window*>(data);
    XFree(data);
  }
  return found;
}

void endLaunchFeedback(Display* display, Window window, QByteArrayView id) {
  const Window root = DefaultRootWindow(display);
  bool first = true;
  for (const QByteArray& piece : activation::startupRemovalPieces(id)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(display, first ? "_NET_STARTUP_INFO_BEGIN" : "_NET_STARTUP_INFO");
    event.xclient.format = 8;
    std::copy(piece.cbegin(), piece.cend(), event.xclient.data.b);
    XSendEvent(display, root, False, PropertyChangeMask, &event);
    first = false;
  }
}

void activateOnX11(QWidget& widget, const ActivationId& id) {
  Display* display = qtDisplay();
  if (!display) return;
  const Window window = static_cast<Window>(widget.winId());
  const QByteArray& value = id.value;
  XChangeProperty(display, window, atom(display, "_NET_STARTUP_ID"), atom(display, "UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value.constData()), static_cast<int>(value.size()));
  const std::optional<quint32> time =
      id.kind == ActivationId::Kind::StartupId ? activation::startupTime(value) : std::nullopt;
  if (time) {
    // The window manager compares this with the user's last action in the
    // window that has the focus now: the launch was the later one.
    const long userTime = static_cast<long>(*time);
    XChangeProperty(display, userTimeWindowOf(display, window), atom(display, "_NET_WM_USER_TIME"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&userTime), 1);
  }
  if (id.kind == ActivationId::Kind::StartupId) endLaunchFeedback(display, window, value);
  // Qt asks with the time of the last event it saw, which is older than the
  // launch; this request carries the launch's own time.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // from an application
  event.xclient.data.l[1] = time ? static_cast<long>(*time) : CurrentTime;
  event.xclient.data.l[2] = None;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

}  // namespace

void DesktopWindowActivation::activate(QWidget& window, const QList<ActivationId>& ids) {
  window.raise();
  const activation::Route route = activation::routeFor(QGuiApplication::platformName());
  const std::optional<ActivationId> id = activation::chooseId(route, ids);
  if (!id) {
    window.activateWindow();
    return;
  }
  switch (route) {
    case activation::Route::X11:
      window.activateWindow();
      activateOnX11(window, *id);
      return;
    case activation::Route::Wayland:
      // Qt's Wayland platform hands this token to the compositor with the
      // window's next activation request, and forgets it then.
      qputenv("XDG_ACTIVATION_TOKEN", id->value);
      if (QWindow* handle = window.windowHandle()) handle->requestActivate();
      return;
    case activation::Route::Plain:
      window.activateWindow();
      return;
  }
}

}  // namespace kivora
