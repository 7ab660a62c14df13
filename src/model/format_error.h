#pragma once
// A value from outside that does not have the shape a strict reader needs;
// what() is the message its caller shows or turns into a text key.
#include <stdexcept>

namespace kivora {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kivora
