#pragma once
// Key state from the X server: the key map (XQueryKeymap) for a keyboard
// key and the pointer's buttons 8 and 9 (XIQueryPointer) for the side mouse
// buttons, asked over a connection of our own. Sees the key whichever
// application has the focus.
#include <memory>

#include "platform/key_state_source.h"

namespace kivora {

class X11KeyStateSource final : public KeyStateSource {
 public:
  // None when no X server can be reached.
  static std::unique_ptr<X11KeyStateSource> open();
  ~X11KeyStateSource() override;
  bool isDown(int virtualKey) override;
  bool systemWide() const override { return true; }

 private:
  struct Connection;
  explicit X11KeyStateSource(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace kivora
