/*
 * Adapts one EngineWindow to the WindowManager interface, so that callers can work through the
 * interface without the concrete window type. The prevent-close flag is the one piece of state
 * kept here, and it is set and read inline.
 */
#pragma once
// The host window's operations as the application sees them.
#include "platform/window_manager.h"

namespace kivora {

// Declared, not included: a reference member needs no more, and includers are spared the window's
// header.
class EngineWindow;

class EngineWindowManager final : public WindowManager {
  Q_OBJECT
 public:
  explicit EngineWindowManager(EngineWindow& window) : window_(window) {}

  void show() override;
  void hide() override;
  void focus() override;
  void restore() override;
  bool isVisible() const override;
  bool isMinimized() const override;
  QRect bounds() const override;
  void setBounds(const QRect& bounds) override;
  void setSize(const QSize& size) override;
  void setMinimumSize(const QSize& size) override;
  bool isMaximized() const override;
  void maximize() override;
  void unmaximize() override;
  bool isAlwaysOnTop() const override;
  void setAlwaysOnTop(bool onTop) override;
  void setPreventClose(bool prevent) override { preventClose_ = prevent; }
  bool preventClose() const override { return preventClose_; }
  void close() override;
  void destroy() override;
  void minimize() override;
  void startSystemMove() override;
  void startSystemResize(Qt::Edges edges) override;
  void setFrameless(bool frameless) override;
  bool frameless() const override;
  void setFullScreen(bool on) override;
  bool isFullScreen() const override;

 private:
  // Borrowed, so the window must outlive this object.
  EngineWindow& window_;
  // The setter records the flag and touches nothing else, so a change counts from the next
  // preventClose() call.
  bool preventClose_ = false;
};

}  // namespace kivora
