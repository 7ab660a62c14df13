#pragma once
// The kit's own controls are plain widgets to Qt's accessibility bridge,
// which would announce them as unnamed panes. Each control registers, the
// first time one is built, how to make its interface: the role, the state
// and the actions a screen reader offers.
#include <QAccessibleWidget>
#include <functional>

class QFocusEvent;

namespace kivora {

using KAccessibleMaker = QAccessibleInterface* (*)(QObject* object);

// `className` is the control's meta-object class name ("kivora::KSwitch").
void registerKitAccessible(const char* className, KAccessibleMaker maker);

// Whether a focus change came from the keyboard (Tab, a shortcut, or a
// window where the keyboard moved the focus last): the kit shows its focus
// rings only then, not after a click.
bool focusFromKeyboard(const QFocusEvent& event, const QWidget& widget);
// Follows one focus event in `shown`, a control's "my focus came by
// keyboard" flag. The window going to the background and coming back, or a
// popup opening over it, leaves the flag as it was.
void followKeyboardFocus(bool& shown, const QFocusEvent& event, const QWidget& widget);

// Tells assistive technology that `widget`, an alert, has something to say
// now (it appeared, or its text changed).
void announceAlert(QWidget* widget);

// Every accessibility event the kit raises goes to Qt's bridge through here.
// Qt drops events while no assistive technology listens, and always on a
// platform without a bridge (offscreen); a listener set here sees each one
// all the same, which is how the tests hear what a screen reader would.
using KAccessibleListener = std::function<void(QAccessibleEvent& event)>;
// Returns the listener it replaces.
KAccessibleListener setKitAccessibleListener(KAccessibleListener listener);
void sendKitAccessibleEvent(QAccessibleEvent& event);

}  // namespace kivora
