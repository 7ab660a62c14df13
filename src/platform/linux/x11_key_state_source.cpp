#include "platform/linux/x11_key_state_source.h"

#include <QtGlobal>

#include "platform/focused_key_state_source.h"
#include "platform/hot_key_registrar.h"

// Xlib's macros (Status, None, Bool) break Qt's headers included after them.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace kivora {

namespace {

KeySym keySymOfVirtualKey(int vk) {
  if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk == 32) return XK_space;
  if (vk == 20) return XK_Caps_Lock;
  return NoSymbol;
}

// The pointer button of the side mouse buttons (back, forward).
int pointerButtonOf(int vk) {
  if (vk == 5) return 8;
  if (vk == 6) return 9;
  return 0;
}

}  // namespace

struct X11KeyStateSource::Connection {
  Display* display = nullptr;
  bool input2 = false;
  // The master pointer whose buttons are read.
  int pointer = 0;
  // The key last asked for and its key code: looked up once per key.
  int lastKey = -1;
  KeyCode lastCode = 0;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
};

std::unique_ptr<X11KeyStateSource> X11KeyStateSource::open() {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  auto connection = std::make_unique<Connection>();
  connection->display = display;
  int opcode = 0;
  int event = 0;
  int error = 0;
  int major = 2;
  int minor = 0;
  connection->input2 = XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
                       XIQueryVersion(display, &major, &minor) == Success;
  if (connection->input2) {
    // The client pointer when one was set for us, else the first master
    // pointer (an unset client pointer reads as 0).
    XIGetClientPointer(display, None, &connection->pointer);
    if (connection->pointer <= 0) {
      int count = 0;
      XIDeviceInfo* devices = XIQueryDevice(display, XIAllMasterDevices, &count);
      for (int i = 0; i < count && connection->pointer <= 0; ++i)
        if (devices[i].use == XIMasterPointer) connection->pointer = devices[i].deviceid;
      if (devices) XIFreeDeviceInfo(devices);
    }
  }
  return std::unique_ptr<X11KeyStateSource>(new X11KeyStateSource(std::move(connection)));
}

X11KeyStateSource::X11KeyStateSource(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11KeyStateSource::~X11KeyStateSource() = default;

bool X11KeyStateSource::isDown(int virtualKey) {
  Display* display = connection_->display;
  if (const int button = pointerButtonOf(virtualKey)) {
    if (!connection_->input2) return false;
    const int device = connection_->pointer;
    if (device <= 0) return false;
    Window root = 0;
    Window child = 0;
    double rootX = 0;
    double rootY = 0;
    double winX = 0;
    double winY = 0;
    XIButtonState buttons{};
    XIModifierState modifiers{};
    XIGroupState group{};
    const Bool found = XIQueryPointer(display, device, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX,
                                      &winY, &buttons, &modifiers, &group);
    const bool down = found && buttons.mask && button < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, button);
    if (buttons.mask) XFree(buttons.mask);
    return down;
  }
  if (virtualKey != connection_->lastKey) {
    const KeySym sym = keySymOfVirtualKey(virtualKey);
    connection_->lastKey = virtualKey;
    connection_->lastCode = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
  }
  const KeyCode code = connection_->lastCode;
  if (code == 0) return false;
  char keys[32] = {};
  XQueryKeymap(display, keys);
  return (keys[code / 8] & (1 << (code % 8))) != 0;
}

std::unique_ptr<KeyStateSource> systemKeyStateSource(QObject* eventSource) {
  // XWayland's key map holds only the keys its own windows receive: a
  // Wayland session is read from our own windows instead.
  if (!waylandSession())
    if (auto x11 = X11KeyStateSource::open()) return x11;
  return std::make_unique<FocusedKeyStateSource>(eventSource);
}

}  // namespace kivora
