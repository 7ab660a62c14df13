#pragma once
// The call overlay: a small panel in the top right corner of the screen
// that lists up to six people of the running call with a speaking or muted
// mark. It stays above other windows, never takes the focus and lets every
// click through to what lies below. Native Wayland gives a client no say
// over stacking or placement, so there the overlay is unavailable.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

namespace kivora {

struct OverlayPerson;

class CallOverlayPanel;

class CallOverlayWindow {
 public:
  static constexpr int kMaxPeople = 6;
  static constexpr int kWidth = 260;
  static constexpr int kHeaderHeight = 42;
  static constexpr int kRowHeight = 34;
  // From the work area's right and top edges, in physical pixels.
  static constexpr int kMarginPhysical = 20;
  static constexpr int kOpacity = 238;

  CallOverlayWindow();
  ~CallOverlayWindow();
  CallOverlayWindow(const CallOverlayWindow&) = delete;
  CallOverlayWindow& operator=(const CallOverlayWindow&) = delete;

  // Shows the panel, or updates its rows, size and place; false when no
  // window can be made here (the people are kept all the same).
  bool show(QList<OverlayPerson> people);
  // Ends the window and forgets the people.
  void hide();
  bool isVisible() const;
  int count() const { return people_.size(); }
  const QList<OverlayPerson>& people() const { return people_; }
  QWidget* window() const;

  // The logical height for a number of rows.
  static int heightFor(int rows) { return kHeaderHeight + kRowHeight * rows; }
  // Whether this desktop lets a client place a window above the others.
  static bool available();

 private:
  QList<OverlayPerson> people_;
  QPointer<CallOverlayPanel> panel_;
};

}  // namespace kivora
