#pragma once
// The in-process engine: the runner's and the application's ends of the
// message pipe, linked to each other for the life of this object.
#include "engine/binary_messenger.h"

namespace kivora {

class MessengerLink {
 public:
  MessengerLink();
  MessengerLink(const MessengerLink&) = delete;
  MessengerLink& operator=(const MessengerLink&) = delete;

  BinaryMessenger& runner() { return runner_; }
  BinaryMessenger& application() { return application_; }

 private:
  BinaryMessenger runner_;
  BinaryMessenger application_;
};

}  // namespace kivora
