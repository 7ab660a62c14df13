/*
 * Shows the appearance choices and saves each change through the base panel's save as a small JSON
 * object with one key. build reads the desktop settings and makes the theme cards, the switches
 * and the text size chooser from them, so what is selected follows the stored settings and not the
 * click. Each card paints a miniature window in its own palette. The card width is computed from
 * the panel's width, at first in build and again at each resize.
 */
#include "ui/settings/appearance_settings.h"

#include <QPainter>
#include <algorithm>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "state/desktop/desktop_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/layout/layout_controls.h"
#include "ui/settings/settings_metrics.h"
#include "ui/settings/settings_small_panels.h"

namespace kivora {

namespace {

const SettingsMetrics& tm = kSettingsMetrics;

// The miniature window of one palette: rail, a pill, two text lines and an
// input field.
void paintScene(QPainter& p, const QRectF& box, bool dark) {
  // The palette follows the dark argument and not the theme in use, so a light preview stays light
  // inside a dark window. The painter's pen and brush are left changed; the caller saves and
  // restores them.
  const KivoraSurfaces& s = dark ? KivoraSurfaces::dark() : KivoraSurfaces::light();
  p.fillRect(box, s.base);
  p.fillRect(QRectF(box.left(), box.top(), 10, box.height()), s.lowest);
  const double x = box.left() + 10 + 6;
  const double w = box.width() - 10 - 12;
  const QColor inkRgb = dark ? QColor::fromRgb(0xC0C7DF) : QColor::fromRgb(0x465572);
  p.setPen(Qt::NoPen);
  p.setBrush(dark ? QColor::fromRgb(0xEFFF91) : QColor::fromRgb(0x785600));
  p.drawRoundedRect(QRectF(x, box.top() + 6, 14, 5), 2.5, 2.5);
  QColor line = inkRgb;
  line.setAlphaF(0.5);
  p.fillRect(QRectF(x, box.top() + 17, w * 0.8, 3), line);
  line.setAlphaF(0.25);
  p.fillRect(QRectF(x, box.top() + 25, w * 0.6, 3), line);
  p.setBrush(s.field);
  p.setPen(QPen(s.line, 1));
  p.drawRoundedRect(QRectF(x, box.bottom() - 6 - 9, w, 9), 3, 3);
}

}  // namespace

// Shares the width among three cards and the two gaps between them, rounded down. With a gap of
// 20, 640 would give (640 - 40) / 3 = 200 before the limits apply. Below the minimum the cards
// stop shrinking, so three may no longer fit side by side.
int themeCardWidth(int available) {
  return std::clamp((available - 2 * tm.themeCardGap) / 3, tm.themeCardMin, tm.themeCardMax);
}

ThemeCard::ThemeCard(QString theme, bool selected, QWidget* parent)
    : QAbstractButton(parent), theme_(std::move(theme)), selected_(selected), width_(tm.themeCardMax) {
  setObjectName(QStringLiteral("theme-") + theme_);
  // A click must not toggle the card by itself: selected_ is set at construction, and a new choice
  // shows through newly built cards.
  setCheckable(false);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

QSize ThemeCard::sizeHint() const {
  // The three gaps lie above the preview, between preview and name, and below the name; paintEvent
  // places its parts by the same numbers.
  return {width_, tm.themePreviewHeight + 3 * tm.blockGap + fontMetrics().height()};
}

void ThemeCard::setCardWidth(int width) {
  if (width == width_) return;
  // Set before setFixedSize, since sizeHint reads it.
  width_ = width;
  setFixedSize(sizeHint());
}

void ThemeCard::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::ofTheme(theme);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A pen draws half its width on either side of the path, so an inset of 1 keeps the 2 wide
  // selected border inside the widget.
  const QRectF card = QRectF(rect()).adjusted(1, 1, -1, -1);
  p.setPen(selected_ ? QPen(theme.colors.primary, 2) : QPen(theme.colors.outlineVariant, 1));
  p.setBrush(selected_ ? surfaces.selected : Qt::transparent);
  p.drawRoundedRect(card, tm.themeCardRadius, tm.themeCardRadius);
  if (hasFocus()) {
    p.setPen(QPen(theme.focusColor, 2));
    p.setBrush(Qt::NoBrush);
    // The border covers 0 to 2 from the edge and this ring, centred on 3, covers 2 to 4, so focus
    // and selection are both visible at once.
    p.drawRoundedRect(card.adjusted(2, 2, -2, -2), tm.themeCardRadius, tm.themeCardRadius);
  }
  const QRectF preview(tm.blockGap, tm.blockGap, width() - 2 * tm.blockGap, tm.themePreviewHeight);
  QPainterPath clip;
  clip.addRoundedRect(preview, tm.themePreviewRadius, tm.themePreviewRadius);
  // The clip rounds the corners of the scene. It has to be undone before the name is drawn, which
  // lies below the preview and would be cut away.
  p.save();
  p.setClipPath(clip);
  // The system theme can be either, so each half holds a whole scene of its own, light on the left
  // and dark on the right.
  if (theme_ == QLatin1String("system")) {
    paintScene(p, QRectF(preview.left(), preview.top(), preview.width() / 2, preview.height()), false);
    paintScene(p, QRectF(preview.center().x(), preview.top(), preview.width() / 2, preview.height()), true);
  } else {
    paintScene(p, preview, theme_ == QLatin1String("dark"));
  }
  p.restore();
  p.setPen(theme.colors.onSurface);
  p.setFont(theme.text.labelLarge.font());
  p.drawText(QRectF(0, preview.bottom() + tm.blockGap, width(), fontMetrics().height() + tm.blockGap),
             Qt::AlignHCenter | Qt::AlignTop, text());
}

AppearanceSettings::AppearanceSettings(SettingsPanelDeps deps, QWidget* parent)
    : SettingsPanel(std::move(deps), parent) {
  setObjectName(QStringLiteral("appearanceSettings"));
  followState();
  rebuild();
}

// Looked up on demand, so there is no list to keep in step with the cards that build makes.
QList<ThemeCard*> AppearanceSettings::cards() const { return findChildren<ThemeCard*>(); }

void AppearanceSettings::build(QWidget* content, QVBoxLayout* outer) {
  const Json& settings = deps_.desktop.settings();
  auto* box = new QWidget(content);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(tm.blockGap);
  column->addWidget(settingsTitle(t(QStringLiteral("theme")), box));
  const Json& stored = field(settings, "theme");
  // With no stored theme the dark card is marked. A stored name that matches none of the three
  // marks no card.
  const QString current = stored.is_null() ? QStringLiteral("dark") : string(stored);
  auto* cards = new QWidget(box);
  auto* flow = new KWrapLayout(tm.themeCardGap, tm.themeCardGap, cards);
  for (const char* name : {"light", "dark", "system"}) {
    // One name serves as the saved value, the translation key and part of the object name.
    const QString theme = QLatin1String(name);
    auto* card = new ThemeCard(theme, theme == current, cards);
    card->setText(t(theme));
    card->setAccessibleName(card->text());
    // The panel's padding on both sides is not available to the cards. Before the panel has a
    // width, the largest panel width is assumed, and resizeEvent corrects it later.
    card->setCardWidth(themeCardWidth(width() > 0 ? width() - 2 * kPanelMetrics.padding : tm.panelMaxWidth));
    // Also the selected card: pressing it saves the theme again.
    connect(card, &QAbstractButton::clicked, this, [this, theme] { save(Json{{"theme", theme.toStdString()}}); });
    flow->addWidget(card);
  }
  column->addWidget(cards);
  // Unset, the compact layout is the desktop's and not the phone's.
  const Json& compact = field(settings, "compact");
  const bool phone = KivoraTheme::of(this).mobileMarker;
  compact_ = new ToggleRow(
      QStringLiteral("compact"), compact.is_boolean() ? compact.get<bool>() : !phone, true,
      [this](bool on) { save(Json{{"compact", on}}); }, std::nullopt, box);
  compact_->setObjectName(QStringLiteral("settings-compact"));
  column->addWidget(compact_);
  column->addWidget(textSizeChooser(deps_, box));
  auto* previews = new ToggleRow(
      QStringLiteral("linkPreviews"), !isFalse(settings, "linkPreviews"), true,
      [this](bool on) { save(Json{{"linkPreviews", on}}); }, std::nullopt, box);
  previews->setObjectName(QStringLiteral("settings-link-previews"));
  column->addWidget(previews);
  outer->addWidget(new Panel(box, kPanelMetrics.padding, content));
}

// Adjusts the existing cards without a rebuild; a card whose width stays the same returns early
// from setCardWidth.
void AppearanceSettings::resizeEvent(QResizeEvent* event) {
  SettingsPanel::resizeEvent(event);
  const int card = themeCardWidth(event->size().width() - 2 * kPanelMetrics.padding);
  for (ThemeCard* c : cards()) c->setCardWidth(card);
}

}  // namespace kivora
