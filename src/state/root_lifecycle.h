#pragma once
// Where the state's root stands in its life: the start-up stage that runs,
// whether start-up ended, whether the state was disposed, and the orderly
// shutdown an update that restarts the program runs.
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivora {

struct RootLifecycle {
  // The text key of the start-up stage running now.
  QString loadingStage = QStringLiteral("learnLoadingPreferences");
  bool initialized = false;
  bool disposed = false;
  std::function<QCoro::Task<void>()> exitHandler;
};

}  // namespace kivora
