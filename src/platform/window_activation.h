#pragma once
// Bringing the program's window to the front with the keyboard focus. A
// desktop with focus-stealing prevention lets a window take the focus from
// another application only for a user's action; a later start of the
// program carries the desktop's proof of that action (an X11 startup id or
// a Wayland activation token), which the running window shows here.
#include <QList>

#include "platform/instance_message.h"

class QWidget;

namespace kivora {

class WindowActivation {
 public:
  virtual ~WindowActivation() = default;

  // Raises `window` (a shown top-level widget) and asks for the focus; with
  // `ids` (a later start's startup id, activation token, or both), as the
  // start they name.
  virtual void activate(QWidget& window, const QList<ActivationId>& ids) = 0;
};

}  // namespace kivora
