#pragma once
// Push-to-talk keys are stored by label ("F5", "SPACE", "MOUSE4"); the hook
// that watches them speaks Windows virtual-key codes, which the Linux hot-key
// registrar maps on to X keycodes.
#include <QString>

namespace kivora {

// The virtual-key code of a key label, compared in upper case: "F1" to "F24"
// give 112 to 135, one letter or digit its character code, "SPACE" 32,
// "CAPS LOCK" 20, "MOUSE4" 5, "MOUSE5" 6; anything else F13 (124), a key no
// keyboard in everyday use sends by accident.
int virtualKeyFor(const QString& label);

}  // namespace kivora
