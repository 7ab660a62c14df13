/*
 * Paints a status mark and keeps a translated accessible name for it. The free functions choose
 * colours and draw, so other painters can use them without the widget. PresenceSymbol holds the
 * status and ring settings, reads the theme at each paint, and renews its label through relabel()
 * when the status, the parent or the app's state changes.
 */
#include "ui/kit/presence_symbol.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include "ui/design/kivora_context.h"

namespace kivora {

QColor presenceColor(const QWidget* context, const QString& status) {
  const KivoraTheme& theme = KivoraTheme::of(context);
  const bool dark = theme.colors.brightness == Brightness::dark;
  if (status == QLatin1String("online")) return KivoraSurfaces::ofTheme(theme).online;
  if (status == QLatin1String("idle")) return dark ? QColor(0xF3, 0xC9, 0x69) : QColor(0x78, 0x56, 0x00);
  if (status == QLatin1String("dnd")) return theme.colors.error;
  // Statuses not matched above, unknown ones included, share this muted colour, with onSurface as
  // the fallback if it is not set.
  return theme.colors.onSurfaceVariant.isValid() ? theme.colors.onSurfaceVariant : theme.colors.onSurface;
}

QColor speakingGreen(const QWidget* context) {
  return KivoraTheme::of(context).colors.brightness == Brightness::dark ? QColor(0x43, 0xC9, 0x82)
                                                                        : QColor(0x14, 0x7B, 0x49);
}

void paintPresenceSymbol(QPainter& p, const QRectF& area, const QString& status, const QColor& color,
                         const std::optional<QColor>& ringColor) {
  const double s = std::min(area.width(), area.height());
  const QPointF c = area.center();
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (ringColor) {
    p.setBrush(*ringColor);
    p.drawEllipse(c, s / 2, s / 2);
  }
  // The mark shrinks to leave a border when there is a ring. For a side of 20 the backing disc has
  // radius 10 and the mark 7.2; without a ring the mark has 8.4.
  const double r = (ringColor ? 0.36 : 0.42) * s;
  QPainterPath disc;
  disc.addEllipse(c, r, r);
  QPainterPath mark;
  if (status == QLatin1String("online")) {
    mark = disc;
  } else if (status == QLatin1String("idle")) {
    QPainterPath bite;
    // The bite sits up and to the right, leaving a crescent at the lower left. Subtracting it,
    // instead of painting over it, lets the background show through.
    bite.addEllipse(c + QPointF(0.55 * r, -0.5 * r), 0.9 * r, 0.9 * r);
    mark = disc.subtracted(bite);
  } else if (status == QLatin1String("dnd")) {
    QPainterPath bar;
    const QRectF box(c.x() - 0.6 * r, c.y() - 0.16 * r, 1.2 * r, 0.32 * r);
    bar.addRoundedRect(box, 0.12 * r, 0.12 * r);
    mark = disc.subtracted(bar);
  } else {
    // The stroke covers 0.605 r to 0.955 r, so it stays within the radius of the other marks.
    QPen ring(color, 0.35 * r);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, 0.78 * r, 0.78 * r);
    p.restore();
    return;
  }
  p.fillPath(mark, color);
  p.restore();
}

PresenceSymbol::PresenceSymbol(QString status, double size, std::optional<QColor> ringColor, QWidget* parent)
    : QWidget(parent), status_(std::move(status)), size_(size), ring_(std::move(ringColor)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
  relabel();
}

void PresenceSymbol::setStatus(QString status) {
  if (status == status_) return;
  status_ = std::move(status);
  relabel();
  update();
}

void PresenceSymbol::setRingColor(std::optional<QColor> ring) {
  ring_ = std::move(ring);
  update();
}

// A role takes precedence over the colour from setRingColor; an empty role brings that colour
// back.
void PresenceSymbol::setRingRole(KColorRole role) {
  ringRole_ = std::move(role);
  update();
}

QSize PresenceSymbol::sizeHint() const { return QSize(qCeil(size_), qCeil(size_)); }

void PresenceSymbol::relabel() {
  AppContext* app = KivoraContext::find(this);
  // Without an app there is no label yet; changeEvent tries again when the widget gets another
  // parent.
  if (!app) return;
  if (app != followed_) {
    // The label is a text of the user's language: it follows the state's
    // changes, looking again only when the language is another.
    if (followed_ && followed_->notifier()) disconnect(followed_->notifier(), nullptr, this, nullptr);
    followed_ = app;
    QObject* n = app->notifier();
    // A connection by name is checked only at run time, so the signal is looked up first.
    if (n && n->metaObject()->indexOfSignal("notified()") >= 0)
      connect(n, SIGNAL(notified()), this, SLOT(languageMaybeChanged()));
  }
  const QString label = app->t(status_ == QLatin1String("offline") ? QStringLiteral("offlineStatus") : status_);
  if (label != accessibleName()) setAccessibleName(label);
}

void PresenceSymbol::languageMaybeChanged() { relabel(); }

void PresenceSymbol::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ParentChange) relabel();
  QWidget::changeEvent(e);
}

void PresenceSymbol::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const std::optional<QColor> ring = ringRole_ ? std::optional<QColor>(ringRole_(KivoraTheme::of(this))) : ring_;
  // Uses the exact size_, not the rounded widget size: 9.5 is drawn in a 9.5 square inside a 10 x
  // 10 widget.
  paintPresenceSymbol(p, QRectF(0, 0, size_, size_), status_, presenceColor(this, status_), ring);
}

}  // namespace kivora
