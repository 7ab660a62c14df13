/*
 * Decides whether message media may go on playing: the pointer overload gathers the window,
 * application and minimised states and passes them to the pure overload, where a null view counts
 * as not minimised.
 */
#include "ui/chat/media_visibility.h"

#include <QGuiApplication>
#include <QWidget>

#include "model/async/value_signal.h"

namespace kivora {

bool mediaMayPlay(bool windowVisible, Qt::ApplicationState state, bool minimized) {
  return windowVisible && !minimized && (state == Qt::ApplicationActive || state == Qt::ApplicationInactive);
}

bool mediaMayPlay(const ValueSignal<bool>* windowVisible, const QWidget* view) {
  const QWidget* window = view ? view->window() : nullptr;
  return mediaMayPlay(!windowVisible || windowVisible->value(), QGuiApplication::applicationState(),
                      window && window->isMinimized());
}

}  // namespace kivora
