#pragma once
// The desktop's wish for less motion (an accessibility setting of the
// desktop, next to the user's own "reduce_motion"). A desktop that does not
// say, or cannot be asked, has no preference: motion stays as the user set
// it.
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace kivora {

class ReducedMotionReader {
 public:
  // True: the desktop asks for reduced motion. False: it lets animations
  // run. None: no preference, or the setting could not be read.
  using Answer = std::function<void(std::optional<bool> reduced)>;

  virtual ~ReducedMotionReader() = default;
  // Asks without blocking; `answer` is called later, never inside this call,
  // and again whenever the desktop's setting changes while the reader lives.
  virtual void read(Answer answer) = 0;
};

// The reader of this desktop.
std::unique_ptr<ReducedMotionReader> systemReducedMotionReader();

}  // namespace kivora
