#pragma once
// The frame around every video of a call: the picture fills its box (cover)
// or fits inside it (contain), the user's own video can be mirrored, and two
// small buttons at the top left switch between the two. Inside a
// CallVideoCard (a small mosaic card) the frame shows no buttons and lets
// every press through to the card.
#include <QString>
#include <QWidget>
#include <functional>

#include "ui/call/rtc_media_view.h"

namespace kivora {

class CallOverlayButton;

struct CallVideoFrameMetrics {
  double inset = 4;
  double spacing = 4;
  double iconSize = 18;
  double desktopButton = 36;
  double phoneButton = 48;
  double plateOpacity = 0.54;
  double radius = 8;
};
inline constexpr CallVideoFrameMetrics kCallVideoFrameMetrics{};

// A mark around a frame that sits in a small mosaic card.
class CallVideoCard : public QWidget {
  Q_OBJECT
 public:
  explicit CallVideoCard(QWidget* child, QWidget* parent = nullptr);
  QWidget* child() const { return child_; }
  // Whether `context` lies inside a card.
  static bool of(const QWidget* context);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  QWidget* child_;
};

class CallVideoFrame : public QWidget {
  Q_OBJECT
 public:
  // Makes the video for a fit and the mirror flag.
  using Builder = std::function<QWidget*(VideoFit fit, bool mirrored)>;
  // Applies a new fit and mirror flag to the video in place; false when it
  // cannot, and the frame builds the video again.
  using Refit = std::function<bool(QWidget* video, VideoFit fit, bool mirrored)>;

  struct Labels {
    QString fit;
    QString fill;
    QString mirror;
  };

  CallVideoFrame(Builder builder, Labels labels, bool screen, bool mirrorable, Refit refit = {},
                 QWidget* parent = nullptr);

  // The caller's update: a change of `screen` resets the fit; a frame that
  // is no longer mirrorable, or is a screen, stops mirroring.
  void update(bool screen, bool mirrorable);

  bool fill() const { return fill_; }
  bool mirrored() const { return mirrored_; }
  bool inCard() const { return inCard_; }
  QWidget* video() const { return video_; }
  CallOverlayButton* fitButton() const { return fitButton_; }
  CallOverlayButton* mirrorButton() const { return mirrorButton_; }

  void toggleFill();
  void toggleMirror();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void applyVideo();
  void syncControls();
  void layoutControls();

  Builder builder_;
  Refit refit_;
  Labels labels_;
  bool screen_;
  bool mirrorable_;
  bool fill_;
  bool mirrored_ = false;
  bool inCard_ = false;
  QWidget* video_ = nullptr;
  CallOverlayButton* fitButton_ = nullptr;
  CallOverlayButton* mirrorButton_ = nullptr;
};

}  // namespace kivora
