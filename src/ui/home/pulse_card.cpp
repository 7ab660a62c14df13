/*
 * Draws the rounded card with a title row that home page blocks are put in, and a rounded tile
 * that works as a button around one child widget. Both paint their own background from the current
 * surfaces and theme, so a hover change only flips hovered_ and asks for a repaint, in which
 * borderColor() or fill() picks the colour. In the tile, mouse clicks and the handled keys meet in
 * the clicked signal, which runs onTap_.
 */
#include "ui/home/pulse_card.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"

namespace kivora {

namespace {
constexpr double kPulseRadius = 12;
constexpr double kHoverBorderAlpha = 0.55;
}  // namespace

// The glyph colour and heading font are read from the theme once here, whereas paintEvent() looks
// its colours up on each repaint. trailing and child may be null; the layout makes the ones given
// children of the card, which then deletes them.
PulseCard::PulseCard(const QString& title, KIconData icon, QWidget* trailing, QWidget* child, int spacing,
                     QWidget* parent)
    : QFrame(parent), trailing_(trailing) {
  setObjectName(QStringLiteral("pulse-card"));
  setAttribute(Qt::WA_Hover);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(spacing, spacing, spacing, spacing);
  column->setSpacing(12);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* glyph = new KAdaptiveIcon(icon, 18, theme.colors.primary, QString(), this);
  header->addWidget(glyph);
  title_ = new QLabel(title, this);
  title_->setTextFormat(Qt::PlainText);
  title_->setAccessibleName(title);
  title_->setAccessibleDescription(QStringLiteral("heading"));
  QFont font(theme.headingFont);
  font.setPixelSize(theme.mobileMarker ? 17 : 18);
  font.setWeight(QFont::Bold);
  title_->setFont(font);
  header->addWidget(title_, 1);
  if (trailing_) header->addWidget(trailing_);
  column->addLayout(header);
  if (child) column->addWidget(child);
}

QColor PulseCard::borderColor() const {
  const KivoraTheme& theme = KivoraTheme::of(this);
  if (!hovered_) return KivoraSurfaces::of(this).line;
  QColor c = theme.colors.primary;
  c.setAlphaF(kHoverBorderAlpha);
  return c;
}

void PulseCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole border inside
  // the widget.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(borderColor(), 1));
  p.setBrush(KivoraSurfaces::of(this).container);
  p.drawRoundedRect(r, kPulseRadius, kPulseRadius);
}

void PulseCard::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void PulseCard::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

PulseTile::PulseTile(int width, std::function<void()> onTap, QWidget* child, const QString& label, QWidget* parent)
    : QAbstractButton(parent), onTap_(std::move(onTap)), child_(child), width_(width) {
  setObjectName(QStringLiteral("pulse-tile"));
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label);
  setText(label);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child_) {
    child_->setParent(this);
    // Presses on the child go to the tile instead, so a child that accepts them cannot swallow the
    // click.
    child_->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(child_);
  }
  setFixedWidth(width_);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onTap_) onTap_();
  });
}

QColor PulseTile::fill() const {
  const KivoraSurfaces s = KivoraSurfaces::of(this);
  return hovered_ ? s.highest : s.high;
}

// The child decides only the height: a hint of 300 by 90 in a tile of 272 gives 272 by 90.
QSize PulseTile::sizeHint() const {
  const QSize inner = child_ ? child_->sizeHint() : QSize(width_, 48);
  return {width_, inner.height()};
}

void PulseTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill());
  p.drawRoundedRect(QRectF(rect()), kPulseRadius, kPulseRadius);
  if (hasFocus()) {
    p.setPen(QPen(KivoraTheme::of(this).focusColor, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kPulseRadius, kPulseRadius);
  }
}

void PulseTile::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void PulseTile::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// Clicks on the first press and keeps that event from the base class, which would otherwise start
// its own Space press and click again on release. Auto-repeats are not clicked, so a held key runs
// onTap_ once.
void PulseTile::keyPressEvent(QKeyEvent* e) {
  if (!e->isAutoRepeat() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}

}  // namespace kivora
