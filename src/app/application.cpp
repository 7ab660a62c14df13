#include "app/application.h"

#include <QLabel>
#include <QPointer>

#include "engine/method_channel.h"
#include "model/async/clock.h"
#include "model/async/detach.h"
#include "platform/window_manager.h"

namespace kivora {

// Until the program entry, root view and window lifecycle arrive, the view
// is a plain placeholder and the application does only what keeps the runner
// usable: it answers the runner's calls, takes links once it has started,
// shows the window for a hidden start without a tray, and leaves in order
// when the runner asks it to.
namespace {

QCoro::Task<void> showUnlessTray(MethodChannel channel, QPointer<WindowManager> window) {
  bool tray = false;
  try {
    auto status = channel.invokeMethod(QStringLiteral("trayStatus"));
    tray = (co_await Clock::system().timeout(std::move(status), 2000)).toBool().value_or(false);
  } catch (const std::exception&) {
  }
  if (!tray && window) {
    window->show();
    window->focus();
  }
}

QCoro::Task<void> leave(MethodChannel channel, QPointer<WindowManager> window) {
  try {
    co_await channel.invokeMethod(QStringLiteral("beginShutdown"));
  } catch (const std::exception&) {
  }
  if (window) window->destroy();
}

QCoro::Task<void> takeLinks(MethodChannel channel) {
  co_await channel.invokeMethod(QStringLiteral("identity"));
  co_await channel.invokeMethod(QStringLiteral("initialLink"));
}

void bringForward(WindowManager* window) {
  if (!window) return;
  if (window->isMinimized()) window->restore();
  window->show();
  window->focus();
}

}  // namespace

QWidget* startApplication(ApplicationEmbedding embedding) {
  if (!embedding.messenger || !embedding.windowManager) return nullptr;
  auto* view = new QLabel(QStringLiteral("Kivora"));
  view->setObjectName(QStringLiteral("rootPlaceholder"));
  view->setAlignment(Qt::AlignCenter);

  const MethodChannel channel(embedding.messenger, QString::fromLatin1(kDesktopChannelName));
  QPointer<WindowManager> window = embedding.windowManager;
  channel.setMethodResultHandler([channel, window](MethodCall call, MethodResult result) {
    result.success();
    const QString& method = call.method;
    const QString action = call.arguments.toString().value_or(QString());
    if (method == QLatin1String("exitForUpdate") ||
        (method == QLatin1String("trayAction") && action == QLatin1String("exit"))) {
      detach(leave(channel, window), "leaving");
    } else if (method == QLatin1String("deepLink") || method == QLatin1String("activate") ||
               (method == QLatin1String("trayAction") && action == QLatin1String("open"))) {
      bringForward(window);
    }
  });

  if (embedding.arguments.contains(QStringLiteral("--start-minimized")))
    detach(showUnlessTray(channel, window), "hidden start");
  detach(takeLinks(channel), "taking links");
  return view;
}

}  // namespace kivora
