#pragma once
// The application's entry: it runs once per process, after the runner made
// the window. It prepares the window's lifecycle, takes the system-wide hot
// keys, answers the runner's calls on the desktop channel, shows the root
// view, runs the start-up stages, decides whether a hidden start stays in
// the tray, and opens the links the runner and the command line handed over.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "engine/method_channel.h"
#include "model/async/clock.h"

namespace kivora {

class DesktopLifecycle;
class HotKeyRegistrar;
class KivoraState;
class WindowManager;

struct EntryServices {
  KivoraState* state = nullptr;
  WindowManager* window = nullptr;
  HotKeyRegistrar* hotKeys = nullptr;
  Clock* clock = nullptr;
  // Shows the root view over the state.
  std::function<void()> showRoot;
};

class ProgramEntry : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kHiddenStartTrayLimitMs = 2000;
  static constexpr qint64 kMuteForMs = 3'600'000;
  static constexpr char kStartMinimized[] = "--start-minimized";

  // `channel` is the application's end of the desktop channel.
  ProgramEntry(EntryServices services, MethodChannel channel, QObject* parent = nullptr);
  ~ProgramEntry() override;

  // The whole start; completes when the last start link was handled. A
  // failure of the link steps ends them only.
  QCoro::Task<void> run(QStringList arguments);

  // One call of the runner; every call is answered empty, after its steps.
  QCoro::Task<EncodableValue> handleCall(MethodCall call);
  QCoro::Task<void> trayAction(QString action);

  DesktopLifecycle* lifecycle() const;
  bool startMinimized() const { return startMinimized_; }

 private:
  QCoro::Task<bool> shouldStartMinimized(QStringList arguments);
  QCoro::Task<void> registerHotKeys();
  QCoro::Task<void> openStartLinks(QStringList arguments);
  void showAndFocus();

  EntryServices services_;
  MethodChannel channel_;
  QPointer<DesktopLifecycle> lifecycle_;
  bool startMinimized_ = false;
};

// Whether a start argument is a link the entry opens: the "kivora" scheme,
// or the product site's invite ("/i/") and profile ("/u/") links.
bool isStartLink(const QString& argument);

}  // namespace kivora
