/*
 * Draws the "live" pill and builds the viewer-count text. The pill keeps no text or font of its
 * own: text() and font() work them out from the context and theme above the widget at each call,
 * and sizeHint() and paintEvent() both use them, so the measured size fits what is painted.
 */
#include "ui/kit/live_badge.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/avatar_rules.h"

namespace kivora {

LiveBadge::LiveBadge(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Clicks on the pill go through to the widget beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(text());
}

QString LiveBadge::text() const {
  KivoraContext ctx(this);
  // Without an app above the widget there is nothing to translate with, so the bare key is shown.
  return ctx.hasApp() ? ctx.t(QStringLiteral("liveNow")) : QStringLiteral("liveNow");
}

QFont LiveBadge::font() const {
  const KivoraTheme& theme = KivoraTheme::of(this);
  KTextStyle style =
      theme.text.labelSmall.withSize(kAvatarMetrics.liveBadgeTextSize).withWeight(kAvatarMetrics.liveBadgeWeight);
  return style.font(KTextScaler::of(this));
}

QSize LiveBadge::sizeHint() const {
  const QFontMetrics fm(font());
  const QSize pad = kAvatarMetrics.liveBadgePadding;
  return QSize(fm.horizontalAdvance(text()) + 2 * pad.width(), fm.height() + 2 * pad.height());
}

void LiveBadge::changeEvent(QEvent* e) {
  // Another parent can bring another context, and with it another translation and text size, so
  // the name and the size hint are renewed.
  if (e->type() == QEvent::ParentChange) {
    setAccessibleName(text());
    updateGeometry();
  }
  QWidget::changeEvent(e);
}

void LiveBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QPainterPath pill;
  const double r = kAvatarMetrics.liveBadgeRadius;
  pill.addRoundedRect(QRectF(rect()), r, r);
  p.fillPath(pill, QColor(0xEF, 0xFF, 0x91));
  p.setFont(font());
  p.setPen(avatarInitialsInk());
  p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

QString liveViewerLabel(const QWidget* context, const Json& value) {
  const qint64 n = liveViewerCount(value);
  KivoraContext ctx(context);
  // A count of 1 takes the singular key; 0 and 5 both take the general one, with "{n}" replaced.
  QString text = ctx.t(n == 1 ? QStringLiteral("liveViewerCountOne") : QStringLiteral("liveViewerCount"));
  return text.replace(QStringLiteral("{n}"), QString::number(n));
}

}  // namespace kivora
