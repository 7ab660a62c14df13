#pragma once
// The application inside the runner's window. The runner starts it with its
// end of the engine's messenger (the only way the two talk, on the desktop
// channel), the operations on the host window, and the start arguments; the
// application answers with its view, which the runner makes the window's
// content.
#include <QStringList>

class QWidget;

namespace kivora {

class BinaryMessenger;
class HotKeyRegistrar;
class WindowManager;

// The one method channel between the runner and the application.
inline constexpr char kDesktopChannelName[] = "com.kivora.app/desktop";

struct ApplicationEmbedding {
  // The application's end of the engine; lives as long as the view.
  BinaryMessenger* messenger = nullptr;
  // The host window; lives as long as the view.
  WindowManager* windowManager = nullptr;
  // The program's arguments without the program path.
  QStringList arguments;
  // The runner's system-wide hot keys; lives as long as the view. None:
  // the application makes this desktop's own.
  HotKeyRegistrar* hotKeys = nullptr;
};

// Creates the application's view (without a parent) and starts the
// application's entry. Null when the application cannot start; the program
// then ends with exit code 1.
QWidget* startApplication(ApplicationEmbedding embedding);

}  // namespace kivora
