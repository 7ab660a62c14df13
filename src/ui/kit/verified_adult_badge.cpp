/*
 * Paints a shield beside a person who is verified as an adult and not a teen, and asks for no
 * space otherwise. The choice is made once, in the constructor, and the size hint and the painting
 * both follow it. Each of them asks the text scaler afresh for the icon's size.
 */
#include "ui/kit/verified_adult_badge.h"

#include <QPainter>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_adaptive_icon.h"

namespace kivora {

VerifiedAdultBadge::VerifiedAdultBadge(const User& user, double size, QWidget* parent)
    : QWidget(parent), shown_(!user.teen() && user.verifiedAdult()), size_(size) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (!shown_) return;
  KivoraContext ctx(parent);
  const QString text = ctx.hasApp() ? ctx.t(QStringLiteral("ageVerifiedBadge")) : QStringLiteral("ageVerifiedBadge");
  setAccessibleName(text);
  setToolTip(text);
}

double VerifiedAdultBadge::iconSize() const { return KTextScaler::of(this).scale(size_); }

QSize VerifiedAdultBadge::sizeHint() const {
  if (!shown_) return QSize(0, 0);
  const double s = iconSize();
  return QSize(qCeil(s + 2 * kBadgeMetrics.shieldPadding), qCeil(s));
}

void VerifiedAdultBadge::paintEvent(QPaintEvent*) {
  if (!shown_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = iconSize();
  // Centred vertically in the real height: an icon of 16 in a height of 24 starts at 4.
  const QRectF box(kBadgeMetrics.shieldPadding, (height() - s) / 2, s, s);
  KAdaptiveIcon::paint(p, box, lineIcon(KLineGlyph::shield), KivoraTheme::of(this).colors.secondary, this);
}

}  // namespace kivora
