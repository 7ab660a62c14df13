/*
 * Builds the small widgets and label helpers that the home page sections are put together from.
 * The classes settle their values, texts and sizes in the constructor and look up the colours they
 * paint with when they paint. Rows report a tap through the callback passed in. The strip is the
 * one piece that goes on making widgets later: resizing and scrolling both lead to
 * buildNearView(), which asks the maker for cards that are still missing.
 */
#include "ui/home/pulse_pieces.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "model/home/pulse_rules.h"
#include "model/records/user.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_clamped_text.h"
#include "ui/kit/user_avatar.h"

namespace kivora {

QColor PulseColors::darkPill(double alpha) {
  QColor c(0x10, 0x15, 0x2B);
  c.setAlphaF(alpha);
  return c;
}

KIconData pulseGlyph(uint codePoint) { return lineIcon(static_cast<KLineGlyph>(codePoint)); }

// Only size and weight are replaced, so the family and style follow the context; a null context
// starts from the application's default font.
QFont pulseFont(const QWidget* context, int pixels, QFont::Weight weight) {
  QFont font = context ? context->font() : QFont();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QVBoxLayout* pulseColumn(QWidget* box, int spacing) {
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// Turns the text scale into spare height. If 14 scales to 21, f is 21 / 14 - 1 = 0.5 and 120
// pixels give 60. The clamp keeps f within 0 to 3, so smaller text does not shrink a list and very
// large text adds at most three times pixels.
double pulseExtraForText(double pixels) {
  const double s = KTextScaler::application().scale(14);
  const double f = std::clamp(s / 14 - 1, 0.0, 3.0);
  return pixels * f;
}

namespace {

QFont pixelFont(const QWidget* context, int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = context ? context->font() : QFont();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// The accessible name holds the full text, even when the view cuts it after `lines` lines.
KClampedText* clampedLine(const QString& text, const QFont& font, int lines, bool muted, QWidget* parent) {
  KClampedText::Options options;
  options.maxLines = lines;
  if (muted) options.color = [](const KivoraTheme& theme) { return theme.colors.onSurfaceVariant; };
  auto* label = new KClampedText(text, font, options, parent);
  label->setAccessibleName(text);
  return label;
}

}  // namespace

QLabel* pulseSubTitle(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("pulse-subtitle"));
  label->setTextFormat(Qt::PlainText);
  label->setFont(pixelFont(parent, 13, QFont::Bold));
  // The colour is copied into the palette here, so the label keeps it until the palette is set
  // again.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, KivoraTheme::of(parent).colors.onSurfaceVariant);
  label->setPalette(palette);
  label->setContentsMargins(0, 0, 0, 6);
  return label;
}

QLabel* pulseMutedText(const QString& text, int pixelSize, QWidget* parent, int maxLines) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(pixelFont(parent, pixelSize));
  label->setWordWrap(maxLines != 1);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, KivoraTheme::of(parent).colors.onSurfaceVariant);
  label->setPalette(palette);
  return label;
}

// Without an action the row cannot take focus, shows no hand cursor and connects nothing, so it
// serves as plain content. The leading view and the texts let the mouse through so that the row
// gets the press; the trailing view does not, so a control placed there can still be used on its
// own.
PulseRow::PulseRow(QWidget* leading, const QString& title, const QString& subtitle, QWidget* trailing,
                   std::function<void()> onTap, QWidget* parent, int subtitleLines)
    : QAbstractButton(parent), title_(title), subtitle_(subtitle), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("pulse-row"));
  setAttribute(Qt::WA_Hover);
  setText(title);
  setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
  if (onTap_) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
      if (onTap_) onTap_();
    });
  } else {
    setFocusPolicy(Qt::NoFocus);
  }
  const bool phone = KivoraTheme::of(this).mobileMarker;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, phone ? 8 : 4, 4, phone ? 8 : 4);
  row->setSpacing(12);
  if (leading) {
    leading->setParent(this);
    leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(leading, 0, Qt::AlignVCenter);
  }
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* titleView = clampedLine(title, pixelFont(this, 14, QFont::DemiBold), 1, false, this);
  titleView->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(titleView);
  if (!subtitle.isEmpty()) {
    auto* sub = clampedLine(subtitle, pixelFont(this, 12), subtitleLines, true, this);
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(sub);
  }
  row->addLayout(texts, 1);
  if (trailing) {
    trailing->setParent(this);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
  }
}

QSize PulseRow::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(200, 40); }

// A row without an action shows no hover or focus look; its child views still draw. No hover flag
// is kept: WA_Hover, set in the constructor, makes Qt repaint when the pointer enters or leaves,
// and underMouse() gives the state.
void PulseRow::paintEvent(QPaintEvent*) {
  if (!onTap_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (underMouse() || isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(KivoraSurfaces::of(this).highest);
    p.drawRoundedRect(r, 8, 8);
  }
  if (hasFocus()) {
    p.setPen(QPen(KivoraTheme::of(this).focusColor, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 8, 8);
  }
}

// Return and Enter click at once and skip auto-repeat, so holding the key runs the action once.
// Space is left to QAbstractButton, which clicks when the key is released.
void PulseRow::keyPressEvent(QKeyEvent* e) {
  if (onTap_ && !e->isAutoRepeat() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}

PulseRow* pulsePersonRow(const PulsePerson& person, const QString& subtitle, std::function<void()> onTap,
                         std::optional<QString> status, QWidget* parent) {
  QWidget* avatar = nullptr;
  // What counts is whether a status was passed, not what it says: an empty string still gives a
  // UserAvatar built from the person's record, while nullopt gives a plain Avatar from picture and
  // name.
  if (status) {
    UserAvatar::Options options;
    options.presence = *status;
    avatar = new UserAvatar(User(person.json), 32, options, parent);
  } else {
    Avatar::Options options;
    options.image = person.avatarUrl;
    avatar = new Avatar(person.displayName, 32, options, parent);
  }
  return new PulseRow(avatar, person.displayName, subtitle, nullptr, std::move(onTap), parent);
}

PulseMiniPerson::PulseMiniPerson(const PulsePerson& person, const QString& caption, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("pulse-mini-person"));
  setFixedWidth(64);
  setAccessibleName(person.displayName + QStringLiteral(", ") + caption);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  Avatar::Options options;
  options.image = person.avatarUrl;
  column->addWidget(new Avatar(person.displayName, 40, options, this), 0, Qt::AlignHCenter);
  column->addSpacing(4);
  auto* name = clampedLine(person.displayName, pixelFont(this, 12), 1, false, this);
  column->addWidget(name);
  column->addWidget(clampedLine(caption, pixelFont(this, 11), 1, true, this));
}

PulseSkeleton::PulseSkeleton(int height, std::optional<int> width, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("pulse-skeleton"));
  setFixedHeight(height);
  if (width) setFixedWidth(*width);
  else setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PulseSkeleton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(KivoraSurfaces::of(this).highest);
  p.drawRoundedRect(QRectF(rect()), 8, 8);
}

// Each row is a 36-pixel square beside a bar 16 pixels high that takes the remaining width.
QWidget* pulseSkeletonBlock(int rows, QWidget* parent) {
  auto* block = new QWidget(parent);
  block->setObjectName(QStringLiteral("pulse-skeleton-block"));
  // Placeholders say nothing to a screen reader.
  block->setAccessibleName(QString());
  block->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  for (int i = 0; i < rows; ++i) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new PulseSkeleton(36, 36, block));
    row->addWidget(new PulseSkeleton(16, std::nullopt, block), 1);
    column->addLayout(row);
  }
  return block;
}

namespace {

// The built-in illustration of an empty block: a soft disc with the block's
// glyph, drawn in the theme's colours.
class PulseSpotArt : public QWidget {
 public:
  // The width is 4/3 of the height, rounded: size 72 gives 96 by 72. paintEvent() centres a disc
  // as tall as the widget in it, here from x = 12 to 84.
  PulseSpotArt(const QString& asset, int size, QWidget* parent) : QWidget(parent), asset_(asset) {
    setFixedSize(int(std::round(size * 4.0 / 3.0)), size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KivoraTheme& theme = KivoraTheme::of(this);
    const QRectF box = QRectF(rect());
    const double d = box.height();
    QRectF disc(box.center().x() - d / 2, box.top(), d, d);
    QRadialGradient glow(disc.center(), d / 2);
    QColor inner = theme.colors.primary;
    inner.setAlphaF(0.32);
    QColor outer = theme.colors.primary;
    outer.setAlphaF(0.06);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(disc);
    // The glyph takes 45% of the disc's height, 32.4 pixels on a disc of 72.
    const double g = d * 0.45;
    KAdaptiveIcon::paint(p, QRectF(disc.center().x() - g / 2, disc.center().y() - g / 2, g, g),
                         lineIcon(static_cast<KLineGlyph>(glyph())), theme.colors.primary, this);
  }

 private:
  // The asset path is only searched for words; no picture is loaded from it here. The first match
  // wins, so a path with both "live" and "events" gets the live glyph, and a path with none of the
  // words gets the last one.
  uint glyph() const {
    if (asset_.contains(QLatin1String("live"))) return 59717;
    if (asset_.contains(QLatin1String("trending"))) return 59738;
    if (asset_.contains(QLatin1String("friends"))) return 59727;
    if (asset_.contains(QLatin1String("events"))) return 59652;
    return 59679;
  }
  QString asset_;
};

}  // namespace

PulseSpot::PulseSpot(QString asset, const QString& text, int size, QWidget* parent)
    : QWidget(parent), asset_(std::move(asset)) {
  setObjectName(QStringLiteral("pulse-spot"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  // Uses the asset_ member because the parameter has already been moved from.
  row->addWidget(new PulseSpotArt(asset_, size, this));
  label_ = pulseMutedText(text, 13, this, 3);
  label_->setWordWrap(true);
  row->addWidget(label_, 1);
}

QString PulseSpot::text() const { return label_->text(); }

// At most five people become avatars. They step by 28 * 0.62 = 17.36 pixels, so the first three
// sit at x = 2, 19 and 37, each covering part of the one before. The caller works out extra, the
// number beyond those shown; zero or less gives no pill.
PulseStackedAvatars::PulseStackedAvatars(const std::vector<PulsePerson>& people, qint64 extra, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("pulse-stacked-avatars"));
  shown_ = int(std::min<size_t>(people.size(), 5));
  if (extra > 0) pill_ = QStringLiteral("+") + QString::number(extra);
  QStringList names;
  for (int i = 0; i < shown_; ++i) {
    Avatar::Options options;
    options.image = people[size_t(i)].avatarUrl;
    options.ringColor = KivoraSurfaces::of(parent).container;
    auto* avatar = new Avatar(people[size_t(i)].displayName, 28, options, this);
    avatar->setGeometry(int(std::round(i * 28 * 0.62)) + 2, 2, 28, 28);
    names << people[size_t(i)].displayName;
  }
  setAccessibleName(names.join(QStringLiteral(", ")) + (pill_.isEmpty() ? QString() : QStringLiteral(" ") + pill_));
  // Needs shown_ and pill_ to be set already, because sizeHint() derives the width from them.
  setFixedSize(sizeHint());
}

QSize PulseStackedAvatars::sizeHint() const {
  return {int(std::ceil(stackedAvatarsWidth(shown_, !pill_.isEmpty()))), 32};
}

void PulseStackedAvatars::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraSurfaces s = KivoraSurfaces::of(this);
  // Each avatar sits in a 2-pixel ring of the card's surface.
  p.setPen(Qt::NoPen);
  p.setBrush(s.container);
  for (int i = 0; i < shown_; ++i) p.drawEllipse(QRectF(i * 28 * 0.62, 0, 32, 32));
  if (pill_.isEmpty()) return;
  QFont font = pixelFont(this, 12, QFont::Bold);
  const double textWidth = QFontMetricsF(font).horizontalAdvance(pill_);
  // The pill follows at the avatars' own step: after five of them it starts at 5 * 17.36 + 2 =
  // 88.8. The minimum of 28 makes it a circle for short text.
  const QRectF pill(shown_ * 28 * 0.62 + 2, 2, std::max(28.0, textWidth + 12), 28);
  p.setBrush(s.highest);
  p.drawRoundedRect(pill, 14, 14);
  p.setPen(KivoraTheme::of(this).colors.onSurface);
  p.setFont(font);
  p.drawText(pill, Qt::AlignCenter, pill_);
}

QLabel* pulseLiveBadge(const QString& text, QWidget* parent) {
  auto* badge = new QLabel(text, parent);
  badge->setObjectName(QStringLiteral("pulse-live-badge"));
  badge->setTextFormat(Qt::PlainText);
  QFont font = pixelFont(parent, 11, QFont::ExtraBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  badge->setFont(font);
  badge->setContentsMargins(6, 2, 6, 2);
  badge->setAutoFillBackground(false);
  // The style sheet matches by object name, so a caller that renames the badge loses its colours
  // and rounded corners.
  badge->setStyleSheet(QStringLiteral("QLabel#pulse-live-badge { background: %1; color: %2; border-radius: 8px; }")
                           .arg(PulseColors::liveRed().name(), PulseColors::offWhite().name()));
  badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return badge;
}

// The value is limited before it is stored, so paintEvent() can use it directly as a share of the
// width. The accessible name gives the same share as a percentage, 0.06 as "6%".
PulseHeat::PulseHeat(double value, QWidget* parent) : QWidget(parent), value_(pulseHeat(value)) {
  setObjectName(QStringLiteral("pulse-heat"));
  setFixedHeight(4);
  setAccessibleName(QString::number(int(std::round(value_ * 100))) + QStringLiteral("%"));
}

void PulseHeat::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(KivoraSurfaces::of(this).highest);
  const QRectF r = QRectF(rect());
  p.drawRoundedRect(r, 2, 2);
  p.setBrush(KivoraTheme::of(this).colors.primary);
  p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * value_, r.height()), 2, 2);
}

// NaN and infinity become 0 before the clamp, which would let NaN through. 1.4 is stored as 1 and
// -2 as 0.
PulseBar::PulseBar(double value, int height, QWidget* parent)
    : QWidget(parent), value_(std::clamp(std::isfinite(value) ? value : 0.0, 0.0, 1.0)) {
  setObjectName(QStringLiteral("pulse-bar"));
  setFixedHeight(height);
}

void PulseBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QRectF r = QRectF(rect());
  const double radius = r.height() / 2;
  p.setBrush(KivoraSurfaces::of(this).highest);
  p.drawRoundedRect(r, radius, radius);
  if (value_ <= 0) return;
  p.setBrush(KivoraTheme::of(this).colors.primary);
  // The filled part is at least as wide as it is high, so its round ends stay whole: in a bar of
  // 100 by 6 pixels, 0.02 draws 6 pixels, not 2.
  p.drawRoundedRect(QRectF(r.left(), r.top(), std::max(r.height(), r.width() * value_), r.height()), radius, radius);
}

// A negative count becomes 0 before cards_ is sized from it, which relies on count_ being declared
// ahead of cards_. row_ gets its full width at once, so the scroll range is right while its slots
// are still empty: three cards of 272 take 3 * 272 + 2 * 12 = 840. setWidget() hands row_ to the
// scroll area, which deletes it.
PulseStrip::PulseStrip(int count, int cardWidth, int height, Maker maker, QWidget* parent)
    : QScrollArea(parent), count_(std::max(0, count)), cardWidth_(cardWidth), height_(height),
      maker_(std::move(maker)), cards_(size_t(count_), nullptr) {
  setObjectName(QStringLiteral("pulse-strip"));
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(false);
  viewport()->setAutoFillBackground(false);
  row_ = new QWidget;
  row_->setAutoFillBackground(false);
  row_->setFixedSize(count_ == 0 ? 0 : count_ * cardWidth_ + (count_ - 1) * 12, height_);
  setWidget(row_);
  // Room for the scroll bar is added on top, so the cards keep their full height when it appears.
  setFixedHeight(height_ + horizontalScrollBar()->sizeHint().height());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int PulseStrip::built() const {
  return int(std::count_if(cards_.begin(), cards_.end(), [](QWidget* w) { return w != nullptr; }));
}

// Null for an index outside the strip, and also for a card that has not been made yet.
QWidget* PulseStrip::cardAt(int index) const {
  return index >= 0 && index < count_ ? cards_[size_t(index)] : nullptr;
}

QSize PulseStrip::sizeHint() const { return {cardWidth_ * 2, height()}; }

// The base class goes first, so buildNearView() sees the updated viewport and scroll bar.
void PulseStrip::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  buildNearView();
}

void PulseStrip::scrollContentsBy(int dx, int dy) {
  QScrollArea::scrollContentsBy(dx, dy);
  buildNearView();
}

// Makes the missing cards around the view and keeps those already made. With cards of 272 the step
// is 284; at scroll position 600 in a viewport 600 wide, first is 600 / 284 - 1 = 1 and last is
// 1200 / 284 + 1 = 5, or the final card if there are fewer.
void PulseStrip::buildNearView() {
  if (count_ == 0 || !maker_) return;
  const int step = cardWidth_ + 12;
  const int left = horizontalScrollBar()->value();
  // The cards in view and one more on each side, so a scroll never shows
  // an empty slot; at least two before the strip is laid out.
  const int width = std::max(viewport()->width(), cardWidth_ * 2);
  const int first = std::max(0, left / step - 1);
  const int last = std::min(count_ - 1, (left + width) / step + 1);
  QWidget* previous = nullptr;
  for (int i = first; i <= last; ++i) {
    QWidget*& card = cards_[size_t(i)];
    if (!card) {
      // A maker that returns null leaves the slot empty, and it is asked again on the next resize
      // or scroll.
      card = maker_(i, row_);
      if (!card) continue;
      card->setGeometry(i * step, 0, cardWidth_, height_);
      // Needed because Qt does not show a child by itself when it is added to a parent that is
      // already visible.
      card->show();
    }
    // Cards can be made out of order, for instance after a jump to the end and back, so the Tab
    // order is set from left to right over the range instead of following creation.
    if (previous) setTabOrder(previous, card);
    previous = card;
  }
}

}  // namespace kivora
