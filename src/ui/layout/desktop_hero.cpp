/*
 * Lays out a wide banner with a title, subtitle, actions and note on one side and a leading widget
 * or the mascot on the other. The title is a widget of its own that measures and paints through
 * one shared function, so the height it asks for matches the lines it draws. The banner has a wide
 * and a narrow form; each resize picks the form from the width, and only a switch between them
 * changes insets, title size and mascot.
 */
#include "ui/layout/desktop_hero.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>

#include "ui/brand/kivora_mascot.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_wrap_layout.h"

namespace kivora {

namespace {

// Lays `text` out in `width` at `lineHeight` times the font's size per line;
// returns the height used. With a painter, draws the lines as it goes.
int layTitle(const QString& text, const QFont& font, double lineHeight, int width, QPainter* p = nullptr) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // pixelSize() is -1 for a font sized in points, so the caller must pass one sized in pixels.
  const double step = font.pixelSize() * lineHeight;
  const QFontMetricsF metrics(font);
  // The glyphs sit in the middle of each line's step, as a line height
  // spreads its extra space above and below.
  const double lead = (step - metrics.height()) / 2;
  double y = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // A widget that has not been laid out may have no width; the line still gets at least 1.
    line.setLineWidth(qMax(1, width));
    line.setPosition(QPointF(0, y + lead));
    y += step;
  }
  layout.endLayout();
  // The lines are drawn only once the layout is closed and all their positions are set.
  if (p) layout.draw(p, QPointF());
  // Rounded up so that the last line keeps its full step: three lines of 33.6 make 100.8, reported
  // as 101.
  return int(std::ceil(y));
}

}  // namespace

DesktopHeroTitle::DesktopHeroTitle(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setObjectName(QStringLiteral("desktop-hero-title"));
  setAccessibleName(text_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The height depends on how the text wraps, so layouts have to ask for it by width.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void DesktopHeroTitle::setPixelSize(double size) {
  if (size == size_) return;
  size_ = size;
  // A new size alters both the space needed and the picture, so the layout is told as well as the
  // painter.
  updateGeometry();
  update();
}

QFont DesktopHeroTitle::titleFont() const {
  KTextStyle style = KivoraTheme::of(this).text.titleLarge;
  style.size = size_;
  style.weight = kDesktopHero.titleWeight;
  style.letterSpacing = kDesktopHero.titleLetterSpacing;
  QFont font = style.font();
  // Absolute spacing counts in pixels, not as a percentage of each letter's width.
  font.setLetterSpacing(QFont::AbsoluteSpacing, kDesktopHero.titleLetterSpacing);
  return font;
}

int DesktopHeroTitle::heightForWidth(int width) const {
  return layTitle(text_, titleFont(), kDesktopHero.titleLineHeight, width);
}

QSize DesktopHeroTitle::sizeHint() const {
  // The spare pixel covers rounding, so that the text does not wrap at its own preferred width.
  const int width = int(std::ceil(QFontMetricsF(titleFont()).horizontalAdvance(text_))) + 1;
  return {width, heightForWidth(width)};
}

// The zero width lets a layout squeeze the title and wrap it, while the height still holds all the
// lines at the present width.
QSize DesktopHeroTitle::minimumSizeHint() const { return {0, heightForWidth(qMax(1, width()))}; }

void DesktopHeroTitle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(KivoraTheme::of(this).colors.onSurface);
  p.setFont(titleFont());
  layTitle(text_, titleFont(), kDesktopHero.titleLineHeight, width(), &p);
}

void DesktopHeroTitle::changeEvent(QEvent* e) {
  // A theme or scale change arrives as a font or style change.
  if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) updateGeometry();
  QWidget::changeEvent(e);
}

DesktopHero::DesktopHero(QString title, QString subtitle, QList<QWidget*> actions, QWidget* note, QWidget* leading,
                         bool compact, QWidget* parent)
    : KBrandSurface(nullptr, kDesktopHero.inset, kDesktopHero.radius, parent), compact_(compact), leading_(leading) {
  setObjectName(QStringLiteral("desktop-hero"));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kDesktopHero.columnGap);
  // The cast is unchecked: it relies on the brand surface having a QVBoxLayout as its layout.
  static_cast<QVBoxLayout*>(layout())->addLayout(row);

  auto* text = new QWidget(this);
  text->setObjectName(QStringLiteral("desktop-hero-text"));
  auto* column = new QVBoxLayout(text);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  title_ = new DesktopHeroTitle(std::move(title), text);
  column->addWidget(title_);
  column->addSpacing(kDesktopHero.subtitleAbove);
  subtitle_ = new QLabel(subtitle, text);
  subtitle_->setObjectName(QStringLiteral("desktop-hero-subtitle"));
  // Any markup in the subtitle is shown as typed.
  subtitle_->setTextFormat(Qt::PlainText);
  subtitle_->setWordWrap(true);
  subtitle_->setFont(KivoraTheme::of(this).text.bodyMedium.withSize(kDesktopHero.subtitleSize).font());
  setThemedTextColor(subtitle_, [](const KivoraTheme& theme) { return theme.colors.onSurfaceVariant; });
  column->addWidget(subtitle_);
  if (!actions.isEmpty()) {
    column->addSpacing(kDesktopHero.actionsAbove);
    auto* wrap = new QWidget(text);
    wrap->setObjectName(QStringLiteral("desktop-hero-actions"));
    auto* flow = new KWrapLayout(kDesktopHero.actionsGap, kDesktopHero.actionsGap, wrap);
    flow->setContentsMargins(0, 0, 0, 0);
    for (QWidget* action : actions) flow->addWidget(action);
    column->addWidget(wrap);
  }
  if (note) {
    column->addSpacing(kDesktopHero.noteAbove);
    note->setParent(text);
    column->addWidget(note);
  }
  // Takes up spare height, which keeps the text at the top of its column.
  column->addStretch(1);
  row->addWidget(text, kDesktopHero.textStretch);

  side_ = new QWidget(this);
  side_->setObjectName(QStringLiteral("desktop-hero-side"));
  sideColumn_ = new QVBoxLayout(side_);
  sideColumn_->setContentsMargins(0, 0, 0, 0);
  if (leading_) {
    leading_->setParent(side_);
    sideColumn_->addWidget(leading_, 0, Qt::AlignCenter);
  }
  row->addWidget(side_, kDesktopHero.sideStretch);
  // The threshold itself is not below the threshold, so the hero starts in its wide form until the
  // first resize. Title, side column and leading widget must all be in place by now, since this
  // call sizes the title and may create the mascot.
  applyWidth(kDesktopHero.narrowBelow);
}

int DesktopHero::inset() const { return narrow_ ? kDesktopHero.narrowInset : kDesktopHero.inset; }

double DesktopHero::titleSize() const {
  if (compact_) return kDesktopHero.compactTitleSize;
  return narrow_ ? kDesktopHero.narrowTitleSize : kDesktopHero.titleSize;
}

double DesktopHero::mascotSize() const {
  if (compact_) return kDesktopHero.compactMascotSize;
  return narrow_ ? kDesktopHero.narrowMascotSize : kDesktopHero.mascotSize;
}

int DesktopHero::heightForWidth(int width) const {
  // The insets follow the width asked about, not the one in force.
  const bool narrow = width < kDesktopHero.narrowBelow;
  const int pad = narrow ? kDesktopHero.narrowInset : kDesktopHero.inset;
  const int inner = qMax(0, width - 2 * pad - kDesktopHero.columnGap);
  // Estimates the text column's share of the width once insets and gap are gone. With a width of
  // 900, insets of 32, a gap of 36 and stretches of 3 and 2, 800 is left and the text gets 480.
  const int textWidth = inner * kDesktopHero.textStretch / (kDesktopHero.textStretch + kDesktopHero.sideStretch);
  const QWidget* text = title_->parentWidget();
  const int textHeight = text->layout()->hasHeightForWidth() ? text->layout()->heightForWidth(textWidth)
                                                             : text->sizeHint().height();
  // The taller of the two columns decides the height.
  return 2 * pad + qMax(textHeight, side_->sizeHint().height());
}

void DesktopHero::resizeEvent(QResizeEvent* e) {
  applyWidth(width());
  KBrandSurface::resizeEvent(e);
}

void DesktopHero::applyWidth(int width) {
  const bool narrow = width < kDesktopHero.narrowBelow;
  // The flag lets the very first call through even though the form may equal the initial value;
  // later calls act only when the threshold is crossed.
  if (applied_ && narrow == narrow_) return;
  applied_ = true;
  // Must be set before the lines below, because inset(), titleSize() and mascotSize() all read it.
  narrow_ = narrow;
  const int pad = inset();
  layout()->setContentsMargins(pad, pad, pad, pad);
  title_->setPixelSize(titleSize());
  placeMascot();
  updateGeometry();
}

void DesktopHero::placeMascot() {
  // A leading widget takes the mascot's place, so none is made.
  if (leading_) return;
  // The mascot's size is fixed when it is made: a change of width makes it
  // again at the new size.
  if (mascot_ && mascotBuiltAt_ == mascotSize()) return;
  // Deleted at once, which also takes it out of the side column before its successor is added; on
  // the first call the pointer is null and this does nothing.
  delete mascot_;
  mascotBuiltAt_ = mascotSize();
  mascot_ = new KivoraMascot(mascotSize(), QStringLiteral("excited"), true, side_);
  mascot_->setObjectName(QStringLiteral("desktop-hero-mascot"));
  sideColumn_->addWidget(mascot_, 0, Qt::AlignCenter);
}

}  // namespace kivora
