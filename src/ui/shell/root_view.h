#pragma once
// Decides what the window shows (see RootBranch) and owns the keyboard
// shortcuts of the signed-in window.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "model/async/clock.h"
#include "ui/shell/root_branch.h"

class QVBoxLayout;

namespace kivora {

class ClientVersionOverlay;
class KivoraState;
class WindowBar;

// The signed-in window's in-window shortcuts (exactly these modifiers).
enum class RootShortcut { quickSwitch, reportDesk, previousChannel, nextChannel, escape, shortcutList };
std::optional<RootShortcut> rootShortcutFor(int key, Qt::KeyboardModifiers modifiers);

class AppVisibility;

class RootView : public QWidget {
  Q_OBJECT
 public:
  explicit RootView(KivoraState& state, QWidget* parent = nullptr);
  ~RootView() override;

  RootBranch branch() const { return branch_; }
  // The page of the branch (below the window bar, when there is one).
  QWidget* page() const { return page_; }
  bool windowBarShown() const { return !bar_.isNull(); }
  // Wraps every page; covers them with the gate while this version is refused.
  ClientVersionOverlay* versionOverlay() const { return overlay_; }
  // Stops every animation below while nobody can see the window.
  AppVisibility* visibility() const { return visibility_; }

  // Runs a shortcut as its keys do (also for tests and the shell's buttons).
  void runShortcut(RootShortcut shortcut);
  void stepChannel(int step);
  // The post-update news check, run once per run after the first frame of
  // the signed-in, unrestricted shell; the application sets it.
  void setNewsCheck(std::function<void(QWidget*)> check);
  // The edges a press at this point of the window resizes from; none where
  // the window keeps the system's frame or the point is inside.
  std::optional<Qt::Edges> resizeEdgesAt(QPoint inWindow) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void build();
  QWidget* buildPage();
  bool drawsOwnBar() const;
  void syncFrame();
  void maybeCheckNews();

  KivoraState& state_;
  ClientVersionOverlay* overlay_;
  QVBoxLayout* column_;
  RootBranch branch_;
  bool built_ = false;
  bool wideBuilt_ = false;
  QPointer<QWidget> content_;
  QPointer<QWidget> page_;
  QPointer<WindowBar> bar_;
  bool restrictedEntered_ = false;
  std::function<void(QWidget*)> newsCheck_;
  bool newsChecked_ = false;
  AppVisibility* visibility_ = nullptr;
  ScopedTimer frame_;
};

}  // namespace kivora
