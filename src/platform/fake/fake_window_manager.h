/*
 * A logged operation first passes its name to record(), which may throw, and only then changes the
 * fields the getters answer from. A failed operation therefore appears in calls() but leaves the
 * state as it was. place(), setMinimized() and the user... methods act as the desktop would and
 * log nothing. The flags are independent of each other: hiding does not minimise, and maximising
 * or going full screen leaves bounds_ alone.
 */
#pragma once
// Test double of the host window for the application's tests: it records what
// the application asked of the window.
#include <QStringList>
#include <stdexcept>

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
  // Emits no restored(); that signal comes from userRestores().
  void restore() override {
    record("restore");
    minimized_ = false;
  }
  bool isVisible() const override { return visible_; }
  bool isMinimized() const override { return minimized_; }
  QRect bounds() const override { return bounds_; }
  // For the initial rectangle the entry would read "bounds:100,100,1280x800".
  void setBounds(const QRect& bounds) override {
    record(
        QStringLiteral("bounds:%1,%2,%3x%4").arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height()));
    bounds_ = bounds;
  }
  // The top left corner stays: 800x600 turns the initial bounds into 100,100,800x600. The size is
  // not held to minimum_.
  void setSize(const QSize& size) override {
    record(QStringLiteral("size:%1x%2").arg(size.width()).arg(size.height()));
    bounds_.setSize(size);
  }
  void setMinimumSize(const QSize& size) override {
    record(QStringLiteral("minimum:%1x%2").arg(size.width()).arg(size.height()));
    minimum_ = size;
  }
  bool isMaximized() const override { return maximized_; }
  void maximize() override {
    record("maximize");
    maximized_ = true;
  }
  void unmaximize() override {
    record("unmaximize");
    maximized_ = false;
  }
  bool isAlwaysOnTop() const override { return onTop_; }
  void setAlwaysOnTop(bool onTop) override {
    record(onTop ? "on-top" : "not-on-top");
    onTop_ = onTop;
  }
  QSize minimumSize() const { return minimum_; }
  // The window as the desktop left it, without recording.
  void place(const QRect& bounds, bool maximized = false, bool onTop = false) {
    bounds_ = bounds;
    maximized_ = maximized;
    onTop_ = onTop;
  }
  // Makes the next window operation that records fail (a window that went away).
  void failNext(const QString& call) { failing_ = call; }
  void setPreventClose(bool prevent) override { preventClose_ = prevent; }
  bool preventClose() const override { return preventClose_; }
  void close() override;
  // Only marks the window: the object lives on and later calls are still recorded. close() ends
  // here when preventClose_ is off.
  void destroy() override {
    record("destroy");
    visible_ = false;
    destroyed_ = true;
  }

  // The title bar's operations; minimising is the desktop's answer too.
  void minimize() override {
    record("minimize");
    // Reached only when record() did not throw, so a minimise made to fail emits no minimized().
    userMinimizes();
  }
  void startSystemMove() override { record("startSystemMove"); }
  void startSystemResize(Qt::Edges edges) override {
    record("startSystemResize");
    resizeEdges_ = edges;
  }
  void setFrameless(bool frameless) override {
    // An unchanged value leaves no entry and does not use up a pending failNext().
    if (frameless == frameless_) return;
    record(frameless ? "frameless" : "framed");
    frameless_ = frameless;
  }
  bool frameless() const override { return frameless_; }
  void setFullScreen(bool on) override {
    record(on ? "fullscreen" : "not-fullscreen");
    fullScreen_ = on;
  }
  bool isFullScreen() const override { return fullScreen_; }
  Qt::Edges resizeEdges() const { return resizeEdges_; }

  void setMinimized(bool minimized) { minimized_ = minimized; }
  // What the desktop does to the window, as its events.
  void userFocuses(bool active) { emit focusChanged(active); }
  void userMinimizes() {
    // Set before the signal, so a slot of minimized() that asks isMinimized() gets true.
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
  void record(const char* call) { record(QString::fromLatin1(call)); }
  void record(const QString& call) {
    calls_.push_back(call);
    // Matches by prefix, so failNext("bounds") catches a bounds entry whatever its numbers. The
    // empty case is excluded first: every string starts with the empty one, and each operation
    // would throw.
    if (!failing_.isEmpty() && call.startsWith(failing_)) {
      // Cleared before the throw, so one operation fails and a retry goes through.
      failing_.clear();
      throw std::runtime_error("window gone");
    }
  }

  bool visible_ = false;
  bool minimized_ = false;
  bool preventClose_ = false;
  bool destroyed_ = false;
  bool fullScreen_ = false;
  bool maximized_ = false;
  bool onTop_ = false;
  QRect bounds_{100, 100, 1280, 800};
  QSize minimum_;
  QString failing_;
  bool frameless_ = false;
  Qt::Edges resizeEdges_;
  QStringList calls_;
};

}  // namespace kivora
