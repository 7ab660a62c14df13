#pragma once
// Whether one key is held down now, for the push-to-talk watcher: a question
// asked of the system once per tick for the one key, never a hook on the
// keyboard, and nothing about the keys is ever written down.
#include <QObject>
#include <memory>

namespace kivora {

class KeyStateSource {
 public:
  virtual ~KeyStateSource() = default;
  // The key of a virtual key code (virtualKeyFor): F1 to F24, a letter or a
  // digit, space, caps lock, or the side mouse buttons (5 and 6). False for a
  // key it cannot read.
  virtual bool isDown(int virtualKey) = 0;
  // Whether it sees the key while another application has the focus.
  virtual bool systemWide() const = 0;
};

// The X server's key map and pointer buttons where an X session runs; else
// the keys and buttons this program's own windows receive while one of them
// has the focus (a Wayland session offers no more to a client).
std::unique_ptr<KeyStateSource> systemKeyStateSource(QObject* eventSource);

}  // namespace kivora
