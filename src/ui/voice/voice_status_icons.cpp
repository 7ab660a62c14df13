/*
 * Lays out and paints a wrapping row of status glyphs with a live badge at its end. shownKeys
 * turns the status into an ordered list of text keys, and itemRects gives one rectangle per key in
 * the same order; painting and tooltips both walk the two lists by a shared index, so they have to
 * stay in step. A changed status invalidates size and picture together. Without a label function
 * the keys themselves are shown.
 */
#include "ui/voice/voice_status_icons.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <cmath>

#include "ui/design/kivora_theme.h"
#include "ui/kit/icon_theme.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

namespace {
constexpr double kGap = 4;
constexpr double kBadgePadX = 4;
constexpr double kBadgePadY = 2;
constexpr double kBadgeRadius = 4;
constexpr double kBadgeFontSize = 9;
}  // namespace

VoiceStatusIcons::VoiceStatusIcons(VoiceStatus status, std::function<QString(const QString&)> label, double size,
                                   bool showMicrophone, QWidget* parent)
    : QWidget(parent), status_(status), label_(std::move(label)), size_(size), showMicrophone_(showMicrophone) {
  setObjectName(QStringLiteral("voiceStatusIcons"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void VoiceStatusIcons::setStatus(VoiceStatus status) {
  if (status == status_) return;
  status_ = status;
  // The size hint follows the shown items, and under the fixed policy the layout takes it as the
  // widget's size.
  updateGeometry();
  update();
}

QStringList VoiceStatusIcons::shownKeys() const {
  QStringList keys;
  for (const VoiceIndicator& indicator : status_.indicators()) {
    // Hides just the open microphone; the slashed one has another key and stays visible.
    if (!showMicrophone_ && indicator.key == QLatin1String("voicePreviewMic")) continue;
    keys << indicator.key;
  }
  if (status_.live) keys << QStringLiteral("liveNow");
  return keys;
}

QFont VoiceStatusIcons::badgeFont() const {
  QFont f = font();
  f.setPixelSize(int(kBadgeFontSize));
  f.setWeight(QFont::ExtraBold);
  return f;
}

QSizeF VoiceStatusIcons::badgeSize() const {
  const QFontMetricsF metrics(badgeFont());
  const QString text = label_ ? label_(QStringLiteral("liveNow")) : QStringLiteral("liveNow");
  return {metrics.horizontalAdvance(text) + 2 * kBadgePadX, metrics.height() + 2 * kBadgePadY};
}

QList<QRectF> VoiceStatusIcons::itemRects() const {
  QList<QRectF> rects;
  const QStringList keys = shownKeys();
  const double rowHeight = qMax(size_, status_.live ? badgeSize().height() : 0.0);
  double x = 0;
  double y = 0;
  // A widget without a width yet is treated as endless, which keeps the items on one row.
  const double room = width() > 0 ? width() : 1e9;
  for (const QString& key : keys) {
    const QSizeF item = key == QLatin1String("liveNow") ? badgeSize() : QSizeF(size_, size_);
    // An item wider than the widget stays at the row's start, since wrapping it would leave an
    // empty row. With 16-pixel icons, no badge and a width of 50, the third icon would end at 40 +
    // 16 = 56, so it moves to x 0, y 20.
    if (x > 0 && x + item.width() > room) {
      x = 0;
      y += rowHeight + kGap;
    }
    rects << QRectF(QPointF(x, y + (rowHeight - item.height()) / 2), item);
    x += item.width() + kGap;
  }
  return rects;
}

QSize VoiceStatusIcons::sizeHint() const {
  const QStringList keys = shownKeys();
  if (keys.isEmpty()) return {0, 0};
  double w = 0;
  for (const QString& key : keys) w += (key == QLatin1String("liveNow") ? badgeSize().width() : size_) + kGap;
  const double h = qMax(size_, status_.live ? badgeSize().height() : 0.0);
  // The loop adds a gap after the last item too, which is taken off here: three 16-pixel icons
  // give 3 * 20 - 4 = 56.
  return {int(std::ceil(w - kGap)), int(std::ceil(h))};
}

void VoiceStatusIcons::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QStringList keys = shownKeys();
  const QList<QRectF> rects = itemRects();
  const std::vector<VoiceIndicator> indicators = status_.indicators();
  QFont glyphFont(kLineFont);
  // Qt does not accept a pixel size of zero or less.
  glyphFont.setPixelSize(qMax(1, int(size_)));
  for (int i = 0; i < keys.size(); ++i) {
    if (keys[i] == QLatin1String("liveNow")) {
      // The live badge keeps the accent's lime and dark ink in both themes.
      const KAccentColors& accent = KivoraTheme::of(this).accent;
      p.setPen(Qt::NoPen);
      p.setBrush(accent.fill);
      p.drawRoundedRect(rects[i], kBadgeRadius, kBadgeRadius);
      p.setPen(accent.onFill);
      p.setFont(badgeFont());
      p.drawText(rects[i], Qt::AlignCenter, label_ ? label_(keys[i]) : keys[i]);
      continue;
    }
    for (const VoiceIndicator& indicator : indicators) {
      if (indicator.key != keys[i]) continue;
      p.setPen(ambientIconColor(this));
      p.setFont(glyphFont);
      p.drawText(rects[i], Qt::AlignCenter, QString(QChar(char16_t(static_cast<uint>(indicator.glyph)))));
    }
  }
}

bool VoiceStatusIcons::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const QStringList keys = shownKeys();
    const QList<QRectF> rects = itemRects();
    for (int i = 0; i < keys.size(); ++i) {
      if (!rects[i].contains(help->pos())) continue;
      const QString key = keys[i] == QLatin1String("liveNow") ? QStringLiteral("voiceStatusLive") : keys[i];
      QToolTip::showText(help->globalPos(), label_ ? label_(key) : key, this, rects[i].toAlignedRect());
      return true;
    }
    QToolTip::hideText();
    // Between the items the ignored event goes on to the parent widget, which may have a tooltip
    // of its own.
    e->ignore();
    return true;
  }
  return QWidget::event(e);
}

}  // namespace kivora
