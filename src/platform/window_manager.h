#pragma once
// What the application may do with the window that hosts it: the runner owns
// the top-level window and gives the application these operations, the same
// ones a window-manager plug-in offers (show, hide, focus, restore, close
// prevention, close, destroy).
#include <QObject>
#include <QRect>
#include <QSize>

namespace kivora {

class WindowManager : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~WindowManager() override = default;

  // Shows the window (it keeps its state: a minimised window stays so).
  virtual void show() = 0;
  virtual void hide() = 0;
  // Raises the window and gives it the keyboard focus.
  virtual void focus() = 0;
  // Brings a minimised (or maximised) window back to its normal size.
  virtual void restore() = 0;
  virtual bool isVisible() const = 0;
  virtual bool isMinimized() const = 0;

  // Geometry and stacking, for the compact call window and its way back.
  // The frame's place and size in logical pixels.
  virtual QRect bounds() const = 0;
  virtual void setBounds(const QRect& bounds) = 0;
  virtual void setSize(const QSize& size) = 0;
  virtual void setMinimumSize(const QSize& size) = 0;
  virtual bool isMaximized() const = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  // Wayland compositors ignore a client's stacking wish; the window then
  // simply stays where it is.
  virtual bool isAlwaysOnTop() const = 0;
  virtual void setAlwaysOnTop(bool onTop) = 0;

  // With close prevention on, a close request (the close button, the window
  // manager's close, close()) hides the window and only emits
  // closeRequested(); the application then decides. Off by default: a close
  // request then destroys the window.
  virtual void setPreventClose(bool prevent) = 0;
  virtual bool preventClose() const = 0;
  // Asks for the window to close, as the close button does.
  virtual void close() = 0;
  // Ends the window for good; the program leaves its event loop and exits.
  virtual void destroy() = 0;

  // What the application's own title bar asks of the window; a host that
  // cannot do one of them does nothing.
  virtual void minimize() {}
  // Hands the press under way to the window system, which moves (or, from
  // an edge, resizes) the window as the pointer goes.
  virtual void startSystemMove() {}
  virtual void startSystemResize(Qt::Edges edges) { Q_UNUSED(edges); }
  // Without the system's frame while the application draws its own bar.
  virtual void setFrameless(bool frameless) { Q_UNUSED(frameless); }
  virtual bool frameless() const { return false; }
  // The system's full-screen mode (a video shown full screen); a host that
  // has none does nothing and never reports it.
  virtual void setFullScreen(bool on) { Q_UNUSED(on); }
  virtual bool isFullScreen() const { return false; }

 signals:
  void closeRequested();
  // The window gained (true) or lost (false) the keyboard focus.
  void focusChanged(bool active);
  // The window went to the taskbar, or came back from it.
  void minimized();
  void restored();
};

}  // namespace kivora
