/*
 * Shows a hint bubble beside a control after the pointer has rested on it for a delay. KTip is a
 * child of the control and filters its events: Enter starts the timer through startWaiting, the
 * timer calls show, and leaving, pressing or hiding the control calls hide. Each show builds a new
 * KTipBubble inside the control's window, sizes it with sizeFor, places it with tipPosition and
 * paints it with an arrow towards the control. A bubble holds either a message or a content
 * widget.
 */
#include "ui/kit/k_tip.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/k_menu_host.h"

namespace kivora {

// The bubble's rectangle is the body plus a strip on one side for the arrow. band() gives that
// strip, and sizing, layout and painting all use it, so they agree on where the body lies.
class KTipBubble : public QWidget {
 public:
  KTipBubble(QWidget* window, QString message, KTipSide side, QWidget* content = nullptr)
      : QWidget(window), message_(std::move(message)), side_(side), content_(content) {
    // Parented before the bubble is shown, so the content appears and is deleted along with it.
    if (content_) content_->setParent(this);
    setObjectName(QStringLiteral("kivora-tip"));
    // The pointer passes through to what lies below, so a bubble that overlaps the control does
    // not cause a Leave that would hide it again.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(kTipMetrics.shadowBlur);
    shadow->setOffset(0, 2);
    QColor ink(0, 0, 0);
    ink.setAlphaF(0.4f);
    shadow->setColor(ink);
    setGraphicsEffect(shadow);
  }

  QFont textFont() const {
    return KivoraTheme::of(this)
        .text.bodyMedium.withSize(kTipMetrics.textSize)
        .withWeight(kTipMetrics.textWeight)
        .font(KTextScaler::of(this));
  }
  // The strip lies on the edge facing the control: a bubble to the right of it has its arrow on
  // the left.
  QMarginsF band() const {
    const double b = kTipMetrics.arrowBand;
    switch (side_) {
      case KTipSide::right:
        return QMarginsF(b, 0, 0, 0);
      case KTipSide::down:
        return QMarginsF(0, b, 0, 0);
      case KTipSide::up:
        return QMarginsF(0, 0, 0, b);
    }
    return {};
  }
  // The bubble's size for a window `windowWidth` wide.
  QSize sizeFor(double windowWidth) const {
    const KTipMetrics& m = kTipMetrics;
    const QMarginsF arrow = band();
    // At least 1, so a very narrow window still leaves a valid width to wrap in.
    const double maxText = std::max(1.0, tipMaxWidth(windowWidth) - 2 * m.padding.width() - arrow.left());
    const QFontMetricsF fm(textFont());
    // The height of 100000 stands for no limit, so only the width makes the text wrap. Content
    // takes its own size hint and is not held to maxText.
    const QRectF text = content_ ? QRectF(QPointF(0, 0), QSizeF(content_->sizeHint()))
                                 : fm.boundingRect(QRectF(0, 0, maxText, 100000), Qt::TextWordWrap, message_);
    // Text of 120 by 16 with a padding of 10 by 6 and a band of 5 on the left gives 145 by 28.
    // Rounding up keeps the text from wrapping sooner in paintEvent than it did here.
    return QSize(qCeil(text.width() + 2 * m.padding.width() + arrow.left() + arrow.right()),
                 qCeil(text.height() + 2 * m.padding.height() + arrow.top() + arrow.bottom()));
  }
  KTipSide side() const { return side_; }
  QWidget* content() const { return content_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (!content_) return;
    const KTipMetrics& m = kTipMetrics;
    const QRectF body = QRectF(rect()).marginsRemoved(band());
    content_->setGeometry(body.adjusted(m.padding.width(), m.padding.height(), -m.padding.width(), -m.padding.height())
                              .toRect());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KTipMetrics& m = kTipMetrics;
    const double w = width();
    const double h = height();
    const QRectF body = QRectF(rect()).marginsRemoved(band());
    QPainterPath shape;
    shape.addRoundedRect(body, m.radius, m.radius);
    QPolygonF arrow;
    const double half = m.arrowWidth / 2;
    // The arrow's base reaches half a pixel into the body, so united() below merges the two into
    // one outline with no line between them. For an upward bubble 40 high with a band of 6, the
    // body ends at 34, the base lies at 33.5 and the tip at 40.
    const double seam = m.arrowBand + 0.5;
    switch (side_) {
      case KTipSide::up:
        arrow << QPointF(w / 2 - half, h - seam) << QPointF(w / 2, h) << QPointF(w / 2 + half, h - seam);
        break;
      case KTipSide::down:
        arrow << QPointF(w / 2 - half, seam) << QPointF(w / 2, 0) << QPointF(w / 2 + half, seam);
        break;
      case KTipSide::right:
        arrow << QPointF(seam, h / 2 - half) << QPointF(0, h / 2) << QPointF(seam, h / 2 + half);
        break;
    }
    QPainterPath point;
    point.addPolygon(arrow);
    point.closeSubpath();
    shape = shape.united(point);
    const KMenuColors colors = KMenuColors::of(this);
    p.fillPath(shape, colors.background);
    p.setPen(QPen(colors.border, 1));
    p.drawPath(shape);
    if (content_) return;
    p.setPen(KivoraTheme::of(this).colors.onSurface);
    p.setFont(textFont());
    p.drawText(body.adjusted(m.padding.width(), m.padding.height(), -m.padding.width(), -m.padding.height()),
               Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, message_);
  }

 private:
  QString message_;
  KTipSide side_;
  QWidget* content_;
};

KTip::KTip(QWidget* control, QString message, std::optional<KTipSide> side)
    : QObject(control), control_(control), message_(std::move(message)), side_(side) {
  // of() finds the tip by this name, so the two strings must stay the same.
  setObjectName(QStringLiteral("kivora-tip-behaviour"));
  timer_.setClock(KivoraContext(control).clock());
  control->setAttribute(Qt::WA_Hover);
  control->installEventFilter(this);
}

// The bubble is a child of the window, not of the control, so it would stay behind if it were not
// removed here.
KTip::~KTip() { hide(); }

// A control has one tip: a second call updates the existing one instead of adding another event
// filter and timer.
KTip* KTip::attach(QWidget* control, QString message, std::optional<KTipSide> side) {
  if (!control) return nullptr;
  if (KTip* existing = of(control)) {
    existing->side_ = side;
    existing->setMessage(std::move(message));
    return existing;
  }
  return new KTip(control, std::move(message), side);
}

KTip* KTip::of(const QWidget* control) {
  // Direct children only, so the tip of a control nested inside this one is not taken for its own.
  return control ? control->findChild<KTip*>(QStringLiteral("kivora-tip-behaviour"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

KTip* KTip::attachContent(QWidget* control, Content content, std::optional<KTipSide> side) {
  // The empty message only creates or finds the tip; the content function is stored after that and
  // called anew at each show.
  KTip* tip = attach(control, QString(), side);
  if (tip) tip->content_ = std::move(content);
  return tip;
}

void KTip::setMessage(QString message) {
  if (message == message_) return;
  // An open bubble keeps the text it was built with; the new text appears at the next show.
  message_ = std::move(message);
  if (!hasTip()) hide();
}

QWidget* KTip::bubble() const { return bubble_.data(); }

KTipSide KTip::side() const {
  if (side_) return *side_;
  // Worked out on each call, as the control may have moved since the last bubble.
  return automaticTipSide(anchorRectOf(control_));
}

void KTip::startWaiting() {
  // Entering again restarts the full delay.
  timer_.cancel();
  if (!hasTip() || !control_ || !desktopPopovers(control_)) return;
  QPointer<KTip> self(this);
  // Re-read on each entry: the control may have moved under another state.
  timer_.setClock(KivoraContext(control_).clock());
  timer_.start(kTipMetrics.delayMs, [self] {
    if (self) self->show();
  });
}

void KTip::show() {
  // Never over an open menu or popover, never for a control that went.
  if (!control_ || !control_->isVisible() || KMenuHost::active() || !hasTip()) return;
  QWidget* window = control_->window();
  // Removes an earlier bubble first, so a tip never has two on screen.
  hide();
  const KTipSide side = this->side();
  // The bubble needs its window as parent from the start, because sizeFor looks up the theme and
  // text scale through it.
  auto* bubble = new KTipBubble(window, message_, side, content_ ? content_() : nullptr);
  const QSize size = bubble->sizeFor(window->width());
  const QPointF at = tipPosition(side, anchorRectOf(control_), QSizeF(size), QSizeF(window->size()));
  bubble->setGeometry(QRect(at.toPoint(), size));
  bubble->show();
  bubble->raise();
  bubble_ = bubble;
}

void KTip::hide() {
  timer_.cancel();
  if (bubble_) {
    bubble_->hide();
    // Deleted later because hide() can run inside event handling; the line above takes it off the
    // screen at once.
    bubble_->deleteLater();
  }
  bubble_ = nullptr;
}

// Returns false for everything but a replaced tooltip, so the control still handles its own
// events. A press also cancels a running wait, and the tip stays away until the pointer enters
// again.
bool KTip::eventFilter(QObject* watched, QEvent* event) {
  if (watched != control_) return false;
  switch (event->type()) {
    case QEvent::Enter:
      startWaiting();
      break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Hide:
      hide();
      break;
    case QEvent::ToolTip:
      // The bubble stands in for the toolkit's tooltip at desktop width.
      if (hasTip() && desktopPopovers(control_)) return true;
      break;
    default:
      break;
  }
  return false;
}

// Sets the toolkit's tooltip for the narrow layout and the bubble for desktop width, with the side
// fixed to the right instead of chosen from the control's position.
void adaptiveTip(QWidget* control, const QString& message) {
  if (!control) return;
  control->setToolTip(message);
  KTip::attach(control, message, KTipSide::right);
}

}  // namespace kivora
