/*
 * Links the two messenger ends when the object is constructed.
 */
#include "engine/messenger_link.h"

namespace kivora {

MessengerLink::MessengerLink() { BinaryMessenger::link(runner_, application_); }

}  // namespace kivora
