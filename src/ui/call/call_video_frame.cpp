/*
 * Shows one video view under a fit and a mirror button. A change of fit or mirroring goes through
 * applyVideo, which lets refit_ adjust the present view or else builds a new one, and syncControls
 * matches the buttons to the state. Inside a CallVideoCard the buttons hide and presses pass
 * through; event() keeps that state current.
 */
#include "ui/call/call_video_frame.h"

#include <QEvent>
#include <QPainter>

#include "ui/call/call_overlay_button.h"
#include "ui/design/kivora_context.h"

namespace kivora {

namespace {

// The near-black behind letterboxed video.
const QColor kCallVideoBackground = QColor::fromRgb(0x05, 0x06, 0x0A);

CallOverlayButtonLook callFrameButtonLook(const QWidget* context) {
  const CallVideoFrameMetrics& m = kCallVideoFrameMetrics;
  return {desktopPopovers(context) ? m.desktopButton : m.phoneButton, m.iconSize, m.radius, m.plateOpacity};
}

}  // namespace

CallVideoCard::CallVideoCard(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  if (child_) child_->setParent(this);
}

bool CallVideoCard::of(const QWidget* context) {
  // The search starts at the parent, so a card doesn't count as being inside itself, and a card at
  // any depth above is found.
  for (const QWidget* w = context ? context->parentWidget() : nullptr; w; w = w->parentWidget())
    if (qobject_cast<const CallVideoCard*>(w)) return true;
  return false;
}

void CallVideoCard::resizeEvent(QResizeEvent*) {
  if (child_) child_->setGeometry(rect());
}

CallVideoFrame::CallVideoFrame(Builder builder, Labels labels, bool screen, bool mirrorable, Refit refit,
                               QWidget* parent)
    : QWidget(parent),
      builder_(std::move(builder)),
      refit_(std::move(refit)),
      labels_(std::move(labels)),
      screen_(screen),
      mirrorable_(mirrorable),
      fill_(!screen) {
  // Both buttons must exist before syncControls runs, as it uses them unchecked.
  fitButton_ = new CallOverlayButton(lineIcon(KLineGlyph::fullscreen), labels_.fit, [this] { toggleFill(); },
                                     callFrameButtonLook(this), this);
  mirrorButton_ = new CallOverlayButton(lineIcon(KLineGlyph::mirror), labels_.mirror, [this] { toggleMirror(); },
                                        callFrameButtonLook(this), this);
  applyVideo();
  syncControls();
}

void CallVideoFrame::update(bool screen, bool mirrorable) {
  const bool refitting = screen != screen_;
  // Only a change of kind resets the fill, so a user's choice survives other updates. A mirrored
  // camera that becomes a screen gets contain and no mirroring in a single applyVideo.
  if (refitting) fill_ = !screen;
  const bool unmirror = mirrored_ && (!mirrorable || screen);
  if (unmirror) mirrored_ = false;
  screen_ = screen;
  mirrorable_ = mirrorable;
  if (refitting || unmirror) applyVideo();
  syncControls();
}

void CallVideoFrame::toggleFill() {
  fill_ = !fill_;
  applyVideo();
  syncControls();
}

void CallVideoFrame::toggleMirror() {
  if (!mirrorable_ || screen_) return;
  mirrored_ = !mirrored_;
  applyVideo();
}

void CallVideoFrame::applyVideo() {
  const VideoFit fit = fill_ ? VideoFit::cover : VideoFit::contain;
  // A true result means the view was adjusted in place and stays; false leads to a rebuild.
  if (video_ && refit_ && refit_(video_, fit, mirrored_)) return;
  delete video_;
  video_ = builder_ ? builder_(fit, mirrored_) : nullptr;
  if (!video_) return;
  video_->setParent(this);
  // A new view needs the flag set here, because event() sets it only when inCard_ changes.
  video_->setAttribute(Qt::WA_TransparentForMouseEvents, inCard_);
  video_->setGeometry(rect());
  // A new child is stacked on top and would cover the buttons; it also stays hidden in a visible
  // parent until shown.
  video_->lower();
  video_->show();
}

void CallVideoFrame::syncControls() {
  // The label names what a press will do, so a filled video offers labels_.fit.
  fitButton_->setIcon(fill_ ? lineIcon(KLineGlyph::fullscreen) : lineIcon(KLineGlyph::fit),
                      fill_ ? labels_.fit : labels_.fill);
  fitButton_->setVisible(!inCard_);
  mirrorButton_->setVisible(!inCard_ && mirrorable_ && !screen_);
  layoutControls();
}

void CallVideoFrame::layoutControls() {
  const CallOverlayButtonLook look = callFrameButtonLook(this);
  fitButton_->setLook(look);
  mirrorButton_->setLook(look);
  const int inset = qRound(kCallVideoFrameMetrics.inset);
  fitButton_->move(inset, inset);
  // Uses the fit button's width, so setLook has to come first.
  mirrorButton_->move(inset + fitButton_->width() + qRound(kCallVideoFrameMetrics.spacing), inset);
  fitButton_->raise();
  mirrorButton_->raise();
}

bool CallVideoFrame::event(QEvent* e) {
  // Moving an ancestor into a card sends this widget no ParentChange, so the check is repeated on
  // Show.
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) {
    const bool inCard = CallVideoCard::of(this);
    if (inCard != inCard_) {
      inCard_ = inCard;
      // A press anywhere on a framed video in a card is the card's press.
      setAttribute(Qt::WA_TransparentForMouseEvents, inCard_);
      if (video_) video_->setAttribute(Qt::WA_TransparentForMouseEvents, inCard_);
      syncControls();
    }
  }
  return QWidget::event(e);
}

void CallVideoFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kCallVideoBackground);
}

void CallVideoFrame::resizeEvent(QResizeEvent*) {
  if (video_) video_->setGeometry(rect());
  layoutControls();
}

}  // namespace kivora
