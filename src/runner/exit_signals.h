#pragma once
#include <QObject>
#include <functional>

namespace kivora {

// SIGTERM (what the session sends when it ends) and SIGINT reach `onSignal`
// on the event loop of `context`, never inside the signal handler.
void routeTerminationSignals(QObject* context, std::function<void()> onSignal);

}  // namespace kivora
