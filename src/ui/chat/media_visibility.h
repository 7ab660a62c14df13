#pragma once
// Whether a sound or video of a message may go on playing: the window is
// shown and not minimised and the application is active or merely inactive.
// A change of focus alone (inactive) stops nothing; a hidden window, a
// minimised one or a hidden application does.
#include <Qt>

class QWidget;

namespace kivora {

template <typename T>
class ValueSignal;

bool mediaMayPlay(bool windowVisible, Qt::ApplicationState state, bool minimized);
// The same for `view`'s window; without `windowVisible` the window counts as
// shown.
bool mediaMayPlay(const ValueSignal<bool>* windowVisible, const QWidget* view);

}  // namespace kivora
