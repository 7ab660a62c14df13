#pragma once
// The typing-style controller ("ControleDigitando"): resolves the typing
// styles of other users. The state holds at most one and drops it when the
// session changes.
namespace kivora {

class TypingStyleController {
 public:
  virtual ~TypingStyleController() = default;
  // Drops cached styles and notifies its listeners.
  virtual void invalidar() = 0;
  // Stops it for good.
  virtual void dispose() = 0;
};

}  // namespace kivora
