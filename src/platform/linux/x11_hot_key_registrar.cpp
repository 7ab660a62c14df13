#include "platform/linux/x11_hot_key_registrar.h"

#include <QDebug>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>

namespace kivora {

namespace {

// Set while a grab is checked: the server answers a taken combination with
// BadAccess, which Xlib reports only through the error handler.
bool grabRefused = false;

int recordGrabError(Display*, XErrorEvent* error) {
  if (error->error_code == BadAccess || error->error_code == BadValue) grabRefused = true;
  return 0;
}

// The keyboard's name of the key at a letter's or digit's place on the
// common Latin layout: a hot key stays on the same key whatever layout the
// user types with (on a French layout Ctrl+Shift+A is still the key left of
// S, which types "q" there).
const char* positionOf(Qt::Key key) {
  static const char* const letters[26] = {"AC01", "AB05", "AB03", "AC03", "AD03", "AC04", "AC05", "AC06", "AD08",
                                          "AC07", "AC08", "AC09", "AB07", "AB06", "AD09", "AD10", "AD01", "AD04",
                                          "AC02", "AD05", "AD07", "AB04", "AD02", "AB02", "AD06", "AB01"};
  static const char* const digits[10] = {"AE10", "AE01", "AE02", "AE03", "AE04",
                                         "AE05", "AE06", "AE07", "AE08", "AE09"};
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return letters[key - Qt::Key_A];
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return digits[key - Qt::Key_0];
  return nullptr;
}

// The key code at that place, through the keyboard extension's key names;
// 0 when the server has no such key.
KeyCode keycodeAtPosition(Display* display, const char* position) {
  XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (!keyboard) return 0;
  KeyCode found = 0;
  if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names && keyboard->names->keys) {
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code && !found; ++code)
      if (std::strncmp(keyboard->names->keys[code].name, position, XkbKeyNameLength) == 0)
        found = static_cast<KeyCode>(code);
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return found;
}

KeySym keySymOf(Qt::Key key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return XK_a + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return XK_0 + (key - Qt::Key_0);
  return NoSymbol;
}

unsigned int maskOf(Qt::KeyboardModifiers modifiers) {
  unsigned int mask = 0;
  if (modifiers & Qt::ControlModifier) mask |= ControlMask;
  if (modifiers & Qt::ShiftModifier) mask |= ShiftMask;
  if (modifiers & Qt::AltModifier) mask |= Mod1Mask;
  if (modifiers & Qt::MetaModifier) mask |= Mod4Mask;
  return mask;
}

// Caps Lock and Num Lock change the state a key press carries; a grab holds
// for each combination of them, and presses are compared without them.
constexpr unsigned int kLockMasks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned int kIgnoredMasks = LockMask | Mod2Mask;

}  // namespace

struct X11HotKeyRegistrar::Connection {
  Display* display = nullptr;
  Window root = 0;
  std::unique_ptr<QSocketNotifier> notifier;
  ~Connection() {
    notifier.reset();
    if (display) XCloseDisplay(display);
  }
};

bool waylandSession() {
  return qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0 ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<HotKeyRegistrar> systemHotKeys(QObject* parent) {
  // Under Wayland the X server is XWayland, whose grabs fire only while one of
  // its own windows has the focus: not system-wide keys at all.
  if (waylandSession()) return std::make_unique<UnsupportedHotKeys>(parent);
  if (auto x11 = X11HotKeyRegistrar::open(parent)) return x11;
  return std::make_unique<UnsupportedHotKeys>(parent);
}

std::unique_ptr<X11HotKeyRegistrar> X11HotKeyRegistrar::open(QObject* parent) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->display = display;
  connection->root = DefaultRootWindow(display);
  return std::unique_ptr<X11HotKeyRegistrar>(new X11HotKeyRegistrar(std::move(connection), parent));
}

X11HotKeyRegistrar::X11HotKeyRegistrar(std::unique_ptr<Connection> connection, QObject* parent)
    : HotKeyRegistrar(parent), connection_(std::move(connection)) {
  connection_->notifier =
      std::make_unique<QSocketNotifier>(ConnectionNumber(connection_->display), QSocketNotifier::Read);
  connect(connection_->notifier.get(), &QSocketNotifier::activated, this, &X11HotKeyRegistrar::readEvents);
}

X11HotKeyRegistrar::~X11HotKeyRegistrar() {
  for (const Grab& grab : std::as_const(grabs_)) ungrab(grab);
  if (connection_->display) XSync(connection_->display, False);
}

QCoro::Task<bool> X11HotKeyRegistrar::registerHotKey(QString identifier, HotKey keys, std::function<void()> onKeyDown) {
  Display* display = connection_->display;
  const char* position = positionOf(keys.key);
  if (!position) co_return false;
  KeyCode keycode = keycodeAtPosition(display, position);
  // A server without the keyboard extension's names: the layout's own key.
  if (keycode == 0) keycode = XKeysymToKeycode(display, keySymOf(keys.key));
  if (keycode == 0) co_return false;
  Grab grab{std::move(identifier), keycode, maskOf(keys.modifiers), std::move(onKeyDown)};

  XSync(display, False);
  grabRefused = false;
  XErrorHandler previous = XSetErrorHandler(recordGrabError);
  for (unsigned int locks : kLockMasks)
    XGrabKey(display, grab.keycode, grab.modifiers | locks, connection_->root, False, GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  XSetErrorHandler(previous);
  if (grabRefused) {
    // Part of the combinations may have been taken before the refusal.
    ungrab(grab);
    XSync(display, False);
    co_return false;
  }
  grabs_.push_back(std::move(grab));
  co_return true;
}

QCoro::Task<void> X11HotKeyRegistrar::unregisterAll() {
  // Nothing to give back: no need to wait for the display server, which is
  // still busy with the first frame at start-up.
  if (grabs_.isEmpty()) co_return;
  for (const Grab& grab : std::as_const(grabs_)) ungrab(grab);
  grabs_.clear();
  XSync(connection_->display, False);
  co_return;
}

void X11HotKeyRegistrar::ungrab(const Grab& grab) {
  for (unsigned int locks : kLockMasks)
    XUngrabKey(connection_->display, grab.keycode, grab.modifiers | locks, connection_->root);
}

void X11HotKeyRegistrar::readEvents() {
  Display* display = connection_->display;
  QList<std::function<void()>> due;
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != KeyPress) continue;
    const unsigned int state = event.xkey.state & ~kIgnoredMasks;
    for (const Grab& grab : std::as_const(grabs_))
      if (grab.keycode == event.xkey.keycode && grab.modifiers == state) due.push_back(grab.onKeyDown);
  }
  // Callbacks run after the queue is read: one may unregister everything.
  for (const auto& callback : due) callback();
}

}  // namespace kivora
