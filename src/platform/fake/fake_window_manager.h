#pragma once
// Test double of the host window for the application's tests: it records what
// the application asked of the window.
#include <QStringList>

#include "platform/window_manager.h"

namespace kivora {

class FakeWindowManager final : public WindowManager {
  Q_OBJECT
 public:
  using WindowManager::WindowManager;

  void show() override {
    record("show");
    visible_ = true;
  }
  void hide() override {
    record("hide");
    visible_ = false;
  }
  void focus() override { record("focus"); }
  void restore() override {
    record("restore");
    minimized_ = false;
  }
  bool isVisible() const override { return visible_; }
  bool isMinimized() const override { return minimized_; }
  void setPreventClose(bool prevent) override { preventClose_ = prevent; }
  bool preventClose() const override { return preventClose_; }
  void close() override;
  void destroy() override {
    record("destroy");
    visible_ = false;
    destroyed_ = true;
  }

  void setMinimized(bool minimized) { minimized_ = minimized; }
  // What the desktop does to the window, as its events.
  void userFocuses(bool active) { emit focusChanged(active); }
  void userMinimizes() {
    minimized_ = true;
    emit minimized();
  }
  void userRestores() {
    minimized_ = false;
    emit restored();
  }
  bool destroyed() const { return destroyed_; }
  // Every operation in call order ("show", "hide", "focus", "restore",
  // "close", "destroy").
  const QStringList& calls() const { return calls_; }

 private:
  void record(const char* call) { calls_.push_back(QString::fromLatin1(call)); }

  bool visible_ = false;
  bool minimized_ = false;
  bool preventClose_ = false;
  bool destroyed_ = false;
  QStringList calls_;
};

}  // namespace kivora
