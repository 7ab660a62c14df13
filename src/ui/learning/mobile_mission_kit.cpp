/*
 * Draws the small phone widgets of a mission screen: a tab row, an art hero, a tag and a mission
 * card. Sizes come mostly from kMobileMissions, and the painting code asks KivoraTheme for its
 * colours on each paint instead of storing them. State such as selected or done is fixed in the
 * constructors, so a change is shown by building a new widget. Input leaves through the
 * std::function given to the tab row or the card; the card also places a MobileColorTag in its
 * foot row.
 */
#include "ui/learning/mobile_mission_kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"

namespace kivora {

namespace {

// One text tab: bold and underlined while selected.
class MobileTab : public QAbstractButton {
 public:
  // The bold font must be set here, because sizeHint() measures the text with the widget's own
  // font. The button is not checkable: paintEvent() reads selected_, which a click leaves as it
  // is.
  MobileTab(QString text, bool selected, QWidget* parent) : QAbstractButton(parent), selected_(selected) {
    setText(std::move(text));
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(this->text());
    QFont f = font();
    f.setPixelSize(static_cast<int>(kMobileMissions.tabText));
    f.setBold(selected_);
    setFont(f);
  }
  bool selected() const { return selected_; }
  QSize sizeHint() const override {
    // The 4 extra pixels leave room beside the text: a label 50 pixels wide asks for 54 by 44.
    return {fontMetrics().horizontalAdvance(text()) + 4, kMobileMissions.tabHeight};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const KivoraTheme& theme = KivoraTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(selected_ ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
    p.drawText(rect(), Qt::AlignCenter, text());
    if (selected_) {
      const int h = kMobileMissions.tabUnderline;
      // With a height of 44 and an underline of 2 this fills the rows 42 and 43, the lowest two.
      p.fillRect(QRect(0, height() - h, width(), h), theme.colors.primary);
    }
    if (hasFocus()) {
      p.setPen(QPen(theme.focusColor, 2));
      p.setBrush(Qt::NoBrush);
      // A pen 2 wide reaches 1 pixel to each side of its path, so the inset of 1 keeps the whole
      // ring inside the widget.
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
  }
  void keyPressEvent(QKeyEvent* e) override {
    // All three keys click on the press, whereas the base class would wait for the release of
    // Space. Returning here keeps the base class from handling the same key again.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
      click();
      return;
    }
    QAbstractButton::keyPressEvent(e);
  }

 private:
  bool selected_;
};

}  // namespace

// Tapping a tab leaves selected_ and the underline as they are; the owner builds a new row with
// the new value. If `selected` matches no value, no tab is marked.
MobileTextTabs::MobileTextTabs(QList<QPair<QString, QString>> tabs, QString selected,
                               std::function<void(QString)> onChanged, QWidget* parent)
    : QWidget(parent), selected_(std::move(selected)) {
  setObjectName(QStringLiteral("mobile-text-tabs"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  // The row grows to the full viewport when the tabs are few, and keeps its own minimum width, so
  // that it can scroll, when they are many.
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A visible bar would take its height from the 44 pixels the tabs need.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  auto* row = new QWidget;
  row->setAutoFillBackground(false);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kMobileMissions.tabGap);
  for (const auto& [value, labelKey] : tabs) {
    auto* tab = new MobileTab(labelKey, value == selected_, row);
    tab->setObjectName(QStringLiteral("mobile-tab-") + value);
    // The callback and the value are captured by copy, since both must outlive this constructor.
    connect(tab, &QAbstractButton::clicked, this, [onChanged, value] {
      if (onChanged) onChanged(value);
    });
    layout->addWidget(tab);
    buttons_.append({value, tab});
  }
  // The stretch takes the spare width, so the tabs stay together at the leading edge instead of
  // spreading out.
  layout->addStretch(1);
  scroll->setWidget(row);
  scroll->setFixedHeight(kMobileMissions.tabHeight);
  outer->addWidget(scroll);
}

// Returns the first tab with this value, or null when there is none, so callers must check.
QAbstractButton* MobileTextTabs::tab(const QString& value) const {
  for (const auto& [v, b] : buttons_)
    if (v == value) return b;
  return nullptr;
}

MobileArtHero::MobileArtHero(int height, QWidget* child, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("mobile-art-hero"));
  setFixedHeight(height);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  // The stretch above pushes the child to the bottom edge, where the shade is darkest. Without a
  // child the hero is only the painted cover.
  column->addStretch(1);
  if (child) column->addWidget(child);
}

void MobileArtHero::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), kMobileMissions.heroRadius, kMobileMissions.heroRadius);
  // The clip has to be set before the two fills: they cover the full rectangle, and only the clip
  // rounds their corners.
  p.setClipPath(clip);
  // The community art's own colours, then the dark gradient the white
  // texts stand on.
  QLinearGradient art(rect().topLeft(), rect().bottomRight());
  art.setColorAt(0, theme.colors.primary);
  art.setColorAt(1, theme.colors.secondary);
  p.fillRect(rect(), art);
  QLinearGradient shade(rect().topLeft(), rect().bottomLeft());
  // Alpha runs from 20 to 190 of 255, about 8% black at the top and 75% at the bottom, with 105
  // halfway down.
  shade.setColorAt(0, QColor(0, 0, 0, 20));
  shade.setColorAt(1, QColor(0, 0, 0, 190));
  p.fillRect(rect(), shade);
}

// An empty `color` stands for the theme's primary colour, looked up when painting. The font is set
// here because sizeHint() measures with it, and the fixed size policy holds the tag to that size.
MobileColorTag::MobileColorTag(QString text, std::optional<QColor> color, std::optional<KIconData> icon, bool onDark,
                               QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(color), icon_(std::move(icon)), onDark_(onDark) {
  setObjectName(QStringLiteral("mobile-color-tag"));
  setAccessibleName(text_);
  QFont f = font();
  f.setPixelSize(12);
  f.setBold(true);
  setFont(f);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize MobileColorTag::sizeHint() const {
  const MobileMissionMetrics& m = kMobileMissions;
  // A text 40 pixels wide gives 8 + 8 + 40 = 56, and with an icon 14 + 4 more, so 74. paintEvent()
  // advances x by the same amounts; change both together or the text is cut off.
  const int iconRoom = icon_ ? m.tagIcon + m.tagGap : 0;
  return {m.tagPadding * 2 + iconRoom + fontMetrics().horizontalAdvance(text_), m.tagHeight};
}

void MobileColorTag::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  const MobileMissionMetrics& m = kMobileMissions;
  const QColor tint = color_.value_or(theme.colors.primary);
  // On dark art the fill is translucent black and the tint goes to the icon alone. Otherwise the
  // tint itself, at 18% opacity, is the fill, and icon and text share the surface ink.
  QColor fill = onDark_ ? QColor(0, 0, 0, 150) : tint;
  if (!onDark_) fill.setAlphaF(0.18);
  const QColor ink = onDark_ ? QColor(Qt::white) : theme.colors.onSurface;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  // A radius of half the height makes the ends full half circles.
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  int x = m.tagPadding;
  if (icon_) {
    KAdaptiveIcon::paint(p, QRectF(x, (height() - m.tagIcon) / 2.0, m.tagIcon, m.tagIcon), *icon_,
                         onDark_ ? tint : ink, this);
    x += m.tagIcon + m.tagGap;
  }
  p.setPen(ink);
  p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

// `done` decides here whether the card can take focus, which cursor it shows and whether it gets
// an accept button.
MobileMissionCard::MobileMissionCard(QString title, QString detail, QString tagText, bool done, KIconData icon,
                                     std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), done_(done), onTap_(std::move(onTap)) {
  setObjectName(QStringLiteral("mobile-mission-card"));
  setFocusPolicy(done_ ? Qt::NoFocus : Qt::StrongFocus);
  setCursor(done_ ? Qt::ArrowCursor : Qt::PointingHandCursor);
  setAccessibleName(title);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  const MobileMissionMetrics& m = kMobileMissions;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(m.cardPadding, m.cardPadding, m.cardPadding, m.cardPadding);
  row->setSpacing(m.cardGap);
  auto* art = new KAdaptiveIcon(icon, m.cardArtIcon, std::nullopt, QString(), this);
  // The colour is given as a function of the theme, not as a fixed value. The literal green is
  // used only when the theme carries no `surfaces`.
  art->setColorRole([done](const KivoraTheme& t) {
    return done ? (t.surfaces ? t.surfaces->online : QColor(0x3B, 0xD1, 0x6F)) : t.accent.fill;
  });
  art->setFixedSize(m.cardArt, m.cardArt);
  art->setObjectName(QStringLiteral("mobile-mission-art"));
  row->addWidget(art, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  title_ = new QLabel(title, this);
  title_->setObjectName(QStringLiteral("mobile-mission-title"));
  // Plain text keeps characters such as < in a title from being read as markup.
  title_->setTextFormat(Qt::PlainText);
  QFont tf = title_->font();
  tf.setPixelSize(static_cast<int>(m.cardTitle));
  tf.setBold(true);
  title_->setFont(tf);
  column->addWidget(title_);
  auto* detailLabel = new QLabel(detail, this);
  detailLabel->setObjectName(QStringLiteral("mobile-mission-detail"));
  detailLabel->setTextFormat(Qt::PlainText);
  detailLabel->setWordWrap(true);
  QFont df = detailLabel->font();
  df.setPixelSize(static_cast<int>(m.cardDetail));
  detailLabel->setFont(df);
  // Wrapped text may need more lines than there is room for; the cap cuts it at two, so a line
  // spacing of 17 allows 34 pixels.
  detailLabel->setMaximumHeight(detailLabel->fontMetrics().lineSpacing() * 2);
  setThemedTextColor(detailLabel, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(detailLabel);
  auto* foot = new QHBoxLayout;
  foot->setSpacing(8);
  auto* tag = new MobileColorTag(tagText, std::nullopt, std::nullopt, false, this);
  tag->setObjectName(QStringLiteral("mobile-mission-tag"));
  foot->addWidget(tag);
  foot->addStretch(1);
  if (!done_) {
    // Uses onTap_, because the parameter onTap was already moved from in the initialiser list.
    // Button and card run the same action. For a done card accept_ stays null, and accept()
    // returns null.
    accept_ = new KButton(QStringLiteral("acceptMission"), onTap_, this);
    accept_->setObjectName(QStringLiteral("mobile-mission-accept"));
    foot->addWidget(accept_);
  }
  column->addLayout(foot);
  row->addLayout(column, 1);
}

QString MobileMissionCard::title() const { return title_->text(); }

void MobileMissionCard::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  const MobileMissionMetrics& m = kMobileMissions;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(theme.surfaces ? theme.surfaces->container : theme.colors.surfaceContainer);
  p.drawRoundedRect(QRectF(rect()), m.cardRadius, m.cardRadius);
  // The art tile behind the glyph.
  const QRectF art(m.cardPadding, m.cardPadding, m.cardArt, m.cardArt);
  p.setBrush(theme.surfaces ? theme.surfaces->highest : theme.colors.surfaceContainerHighest);
  p.drawRoundedRect(art, m.cardArtRadius, m.cardArtRadius);
  if (hasFocus()) {
    p.setPen(QPen(theme.focusColor, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), m.cardRadius, m.cardRadius);
  }
}

void MobileMissionCard::mouseReleaseEvent(QMouseEvent* e) {
  // The base class goes first so that it can end its pressed state before the action runs.
  QAbstractButton::mouseReleaseEvent(e);
  // A release outside the card, after dragging off it, does nothing, and neither does another
  // mouse button.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && !done_ && onTap_) onTap_();
}

void MobileMissionCard::keyPressEvent(QKeyEvent* e) {
  // When the card is done or has no action, the keys go on to the base class.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && !done_ && onTap_) {
    onTap_();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}

}  // namespace kivora
