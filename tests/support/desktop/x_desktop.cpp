/*
 * Starts an X server and a tray as child processes, then examines and drives the windows of
 * programs running there. Each query opens its own short-lived connection by display name, so the
 * test keeps no X state between questions and a closed window simply drops out of the next answer.
 * RootMessages is the exception: it holds one connection open, because the server delivers events
 * just to clients that selected them beforehand. The server has to be ready before a tray, a
 * display override or a listener is built on it; the first two check this themselves and otherwise
 * do nothing.
 */
#include "support/desktop/x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/prctl.h>

namespace kivora::test {

namespace {

// The X server and the tray end with the test process, also when it dies.
void endWithTheTest(QProcess& process) {
  // The modifier runs in the child between fork and exec, so it has to be set before start(). The
  // death signal survives the exec. Linux ties it to the thread that forked, so starting the
  // process from a short-lived thread would kill it when that thread ends.
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Lets a query return early from several places without leaking its connection to the server.
struct DisplayCloser {
  void operator()(Display* d) const {
    if (d) XCloseDisplay(d);
  }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// The program's windows come and go while the test walks the tree; a window
// that went away in between answers BadWindow, which must not end the test
// (Xlib's own handler exits the process).
int ignoreXError(Display*, XErrorEvent*) { return 0; }

DisplayHandle openDisplay(const QString& name) {
  // Xlib keeps one error handler for the whole process, so this one stays in force after the
  // handle is closed and also covers other Xlib code in the test process.
  XSetErrorHandler(&ignoreXError);
  return DisplayHandle(XOpenDisplay(name.toLocal8Bit().constData()));
}

// Reads a property that holds exactly one 32-bit item of type `wanted`. A missing property,
// another type, an empty list or a window that has gone all give nullopt.
std::optional<unsigned long> longProperty(Display* d, Window w, Atom property, Atom wanted) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 1, False, wanted, &type, &format, &count, &after, &data) != Success ||
      !data)
    return std::nullopt;
  std::optional<unsigned long> value;
  // Xlib hands format 32 data over as an array of C longs, even where a long has 64 bits, so the
  // cast must be to unsigned long and not to a 32-bit type.
  if (type == wanted && format == 32 && count == 1) value = *reinterpret_cast<unsigned long*>(data);
  XFree(data);
  return value;
}

std::optional<unsigned long> cardinal(Display* d, Window w, Atom property) {
  return longProperty(d, w, property, XA_CARDINAL);
}

bool hasProperty(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // A length of one unit is enough here: the value is thrown away, and a property that does not
  // exist is reported by type None while the call itself succeeds.
  if (XGetWindowProperty(d, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) !=
      Success)
    return false;
  if (data) XFree(data);
  return type != None;
}

// Visits a window before its children, depth first. The starting window has no parent to report
// and is not passed to `visit`, so a walk from the root yields just the windows below it.
void walk(Display* d, Window w, const std::function<void(Window, Window)>& visit, Window parent = None) {
  if (parent != None) visit(w, parent);
  Window root = None;
  Window up = None;
  Window* children = nullptr;
  unsigned int count = 0;
  // Fails when the window was destroyed since its parent listed it; that branch is skipped and the
  // walk goes on with its siblings.
  if (!XQueryTree(d, w, &root, &up, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) walk(d, children[i], visit, w);
  if (children) XFree(children);
}

}  // namespace

bool runQuietly(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, arguments);
  // On a timeout the QProcess destructor kills the program, so a hanging one does not outlive this
  // call.
  if (!p.waitForFinished(5000)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

PrivateXServer::PrivateXServer(QSize screen) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) return;
  endWithTheTest(server_);
  // The server picks a free display itself and writes its number to our end
  // of its output, so tests running side by side never share one; -noreset
  // keeps it from starting over when the last client leaves.
  server_.start("Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0",
                         QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten", "tcp"});
  if (!server_.waitForStarted(5000)) return;
  QByteArray number;
  QDeadlineTimer deadline(15000);
  // The number can arrive in pieces, so reading goes on until the newline: "1" followed by "07\n"
  // must become display :107, not :1. The loop also ends when the server exits early.
  while (!number.contains('\n') && !deadline.hasExpired() && server_.state() == QProcess::Running) {
    // A negative timeout would make Qt wait without limit, and 0 would not wait at all, hence the
    // floor of 1 ms.
    server_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    number += server_.readAllStandardOutput();
  }
  bool ok = false;
  const int display = number.trimmed().toInt(&ok);
  if (!ok) return;
  display_ = QStringLiteral(":%1").arg(display);
  // A printed number alone is not taken as proof that clients are served; xdpyinfo has to connect
  // and end well.
  ready_ = waitUntil([this] { return runQuietly("xdpyinfo", {"-display", display_}); }, 5000);
}

PrivateXServer::~PrivateXServer() {
  server_.kill();
  server_.waitForFinished(3000);
}

QList<XWindowFacts> PrivateXServer::windowsOf(qint64 pid) const {
  QList<XWindowFacts> out;
  DisplayHandle d = openDisplay(display_);
  if (!d) return out;
  Display* dpy = d.get();
  const Window root = DefaultRootWindow(dpy);
  const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
  const Atom xembed = XInternAtom(dpy, "_XEMBED_INFO", False);
  walk(dpy, root, [&](Window w, Window parent) {
    // Clients set _NET_WM_PID themselves, so a window without it is left out even if it belongs to
    // the process.
    const std::optional<unsigned long> owner = cardinal(dpy, w, pidAtom);
    if (!owner || static_cast<qint64>(*owner) != pid) return;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(dpy, w, &attributes)) return;
    int x = 0;
    int y = 0;
    Window child = None;
    // The attributes give a position relative to the parent. Translating the window's own (0, 0)
    // to the root gives screen coordinates for embedded windows too, which click() needs.
    if (!XTranslateCoordinates(dpy, w, root, 0, 0, &x, &y, &child)) return;
    XWindowFacts facts;
    facts.id = w;
    facts.topLevel = parent == root;
    // IsViewable requires the ancestors to be mapped as well, so a mapped icon inside a hidden
    // panel does not count.
    facts.viewable = attributes.map_state == IsViewable;
    facts.embeddable = hasProperty(dpy, w, xembed);
    facts.geometry = QRect(x, y, attributes.width, attributes.height);
    char* name = nullptr;
    if (XFetchName(dpy, w, &name) && name) {
      facts.name = QString::fromLocal8Bit(name);
      XFree(name);
    }
    out.push_back(facts);
  });
  return out;
}

// Hidden windows compete too, so a main window that was closed to the tray is still found; check
// `viewable` where that matters. An 800x600 window (480000) beats a 1x1 helper, and on a tie the
// first one in tree order stays.
std::optional<XWindowFacts> PrivateXServer::mainWindowOf(qint64 pid) const {
  std::optional<XWindowFacts> best;
  for (const XWindowFacts& w : windowsOf(pid)) {
    if (!w.topLevel) continue;
    const auto area = [](const QRect& r) { return qint64(r.width()) * r.height(); };
    if (!best || area(w.geometry) > area(best->geometry)) best = w;
  }
  return best;
}

// Embedding is what tells the icon from the program's other windows, since those can carry the
// same XEmbed mark while sitting directly under the root.
std::optional<XWindowFacts> PrivateXServer::trayIconOf(qint64 pid) const {
  for (const XWindowFacts& w : windowsOf(pid))
    if (w.embeddable && !w.topLevel && w.viewable) return w;
  return std::nullopt;
}

bool PrivateXServer::hasSystemTray() const {
  DisplayHandle d = openDisplay(display_);
  if (!d) return false;
  const Atom selection = XInternAtom(d.get(), "_NET_SYSTEM_TRAY_S0", False);
  return XGetSelectionOwner(d.get(), selection) != None;
}

std::optional<QByteArray> PrivateXServer::textProperty(unsigned long window, const char* name) const {
  DisplayHandle d = openDisplay(display_);
  if (!d) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The length counts 32-bit units, so 4096 reads up to 16384 bytes; a longer text is cut there.
  if (XGetWindowProperty(d.get(), window, XInternAtom(d.get(), name, False), 0, 4096, False, AnyPropertyType, &type,
                         &format, &count, &after, &data) != Success)
    return std::nullopt;
  std::optional<QByteArray> value;
  // A property that exists but is empty gives an empty byte array, which callers can tell from
  // nullopt for a missing one.
  if (data && type != None && format == 8) value = QByteArray(reinterpret_cast<const char*>(data), qsizetype(count));
  if (data) XFree(data);
  return value;
}

std::optional<unsigned long> PrivateXServer::cardinalProperty(unsigned long window, const char* name) const {
  DisplayHandle d = openDisplay(display_);
  if (!d) return std::nullopt;
  return cardinal(d.get(), window, XInternAtom(d.get(), name, False));
}

std::optional<unsigned long> PrivateXServer::windowProperty(unsigned long window, const char* name) const {
  DisplayHandle d = openDisplay(display_);
  if (!d) return std::nullopt;
  return longProperty(d.get(), window, XInternAtom(d.get(), name, False), XA_WINDOW);
}

// True means that the request was sent, not that the window closed: the program may refuse or ask
// the user first, so a test has to wait for the effect.
bool PrivateXServer::askToClose(unsigned long window) const {
  DisplayHandle d = openDisplay(display_);
  if (!d) return false;
  Display* dpy = d.get();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // whatever events that client selected.
  const bool sent = XSendEvent(dpy, window, False, NoEventMask, &event) != 0;
  XSync(dpy, False);
  return sent;
}

bool PrivateXServer::click(QPoint at) const {
  // --sync holds the click back until the pointer has moved; otherwise the press could land at the
  // old position.
  return xdotool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

// "ctrl+a Delete" becomes the arguments key, ctrl+a, Delete: two combinations pressed one after
// the other.
bool PrivateXServer::type(const QString& keys) const { return xdotool(QStringList{"key"} + keys.split(' ')); }

bool PrivateXServer::xdotool(const QStringList& arguments) const {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // DISPLAY is set for the child alone, so this works without a DisplayOverride.
  env.insert("DISPLAY", display_);
  p.setProcessEnvironment(env);
  p.start("xdotool", arguments);
  return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

DisplayOverride::DisplayOverride(const PrivateXServer& x) {
  if (!x.ready()) return;
  active_ = true;
  // A DISPLAY that is set but empty differs from an unset one, and the destructor restores either
  // state. Nested overrides must end in reverse order, or an older value comes back too early.
  if (qEnvironmentVariableIsSet("DISPLAY")) previous_ = qgetenv("DISPLAY");
  qputenv("DISPLAY", x.display().toLatin1());
}

DisplayOverride::~DisplayOverride() {
  if (!active_) return;
  if (previous_) {
    qputenv("DISPLAY", *previous_);
  } else {
    qunsetenv("DISPLAY");
  }
}

RootMessages::RootMessages(const PrivateXServer& x) {
  // Ownership leaves the handle here and passes to display_, which the destructor closes. If the
  // connection fails, display_ stays null and read() returns an empty list.
  Display* d = openDisplay(x.display()).release();
  if (!d) return;
  // What window managers select (less the redirection only one of them may
  // have) and what launchers watch for startup notification.
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask | PropertyChangeMask);
  // Waits until the server has processed the selection, so a message sent right after construction
  // is not missed.
  XSync(d, False);
  display_ = d;
}

RootMessages::~RootMessages() {
  if (display_) XCloseDisplay(static_cast<Display*>(display_));
}

// Adds newly arrived messages to those already collected; nothing is removed, so the returned list
// grows from call to call.
const QList<RootMessages::Message>& RootMessages::read() {
  auto* d = static_cast<Display*>(display_);
  if (!d) return messages_;
  // The round trip brings in events the server has already sent. XPending then guards XNextEvent,
  // which would block on an empty queue.
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event{};
    XNextEvent(d, &event);
    // The selected masks also bring window and property notifications, which are dropped here.
    if (event.type != ClientMessage) continue;
    Message message;
    char* name = XGetAtomName(d, event.xclient.message_type);
    if (name) {
      message.type = QString::fromLatin1(name);
      XFree(name);
    }
    message.window = event.xclient.window;
    if (event.xclient.format == 32) {
      for (long l : event.xclient.data.l) message.longs.push_back(l);
    } else if (event.xclient.format == 8) {
      message.bytes = QByteArray(event.xclient.data.b, 20);
    }
    messages_.push_back(message);
  }
  return messages_;
}

// Rebuilds the texts from the full message history on each call, so earlier ones are returned
// again. A text of 45 bytes comes as 20, 20 and 5 bytes plus the NUL; one of exactly 20 needs a
// second message that starts with the NUL. A text still lacking its NUL is left out until a later
// call finds it.
QStringList RootMessages::startupInfo() {
  QStringList texts;
  QByteArray current;
  bool open = false;
  for (const Message& m : read()) {
    if (m.type == QLatin1String("_NET_STARTUP_INFO_BEGIN")) {
      current.clear();
      open = true;
    } else if (m.type != QLatin1String("_NET_STARTUP_INFO") || !open) {
      continue;
    }
    const qsizetype nul = m.bytes.indexOf('\0');
    current += nul < 0 ? m.bytes : m.bytes.left(nul);
    if (nul >= 0) {
      texts.push_back(QString::fromUtf8(current));
      open = false;
    }
  }
  return texts;
}

QHash<QString, QString> onDesktop(const PrivateXServer& x, const QString& home, QHash<QString, QString> extra) {
  // "\x7f" removes a variable (ProgramHome::environment).
  QHash<QString, QString> env{{"QT_QPA_PLATFORM", "xcb"},
                              {"DISPLAY", x.display()},
                              {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus"},
                              {"WAYLAND_DISPLAY", "\x7f"},
                              {"XDG_SESSION_TYPE", "x11"},
                              {"DESKTOP_STARTUP_ID", "\x7f"},
                              {"XDG_ACTIVATION_TOKEN", "\x7f"}};
  // Inserted last, so a caller's value replaces the default, including the marker that removes a
  // variable.
  for (auto it = extra.cbegin(); it != extra.cend(); ++it) env.insert(it.key(), it.value());
  return env;
}

SystemTrayHost::SystemTrayHost(const PrivateXServer& x) {
  if (!x.ready() || QStandardPaths::findExecutable("trayer").isEmpty()) return;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", x.display());
  tray_.setProcessEnvironment(env);
  tray_.setProcessChannelMode(QProcess::MergedChannels);
  endWithTheTest(tray_);
  // A panel along the top right, as a desktop's notification area sits.
  tray_.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "96", "--heighttype",
                         "pixel", "--height", "32", "--SetDockType", "true"});
  if (!tray_.waitForStarted(5000)) return;
  // A started process is not yet a usable tray: programs can dock only once it owns the tray
  // selection, so that is what is waited for.
  ready_ = waitUntil([&x] { return x.hasSystemTray(); }, 10000);
}

SystemTrayHost::~SystemTrayHost() { stop(); }

// Asks the tray to end and kills it if it has not gone within 3 s. A second call returns at once,
// so a test may stop the tray early and leave the rest to the destructor.
void SystemTrayHost::stop() {
  if (tray_.state() == QProcess::NotRunning) return;
  tray_.terminate();
  if (!tray_.waitForFinished(3000)) {
    tray_.kill();
    tray_.waitForFinished(3000);
  }
}

}  // namespace kivora::test
