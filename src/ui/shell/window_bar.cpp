#include "ui/shell/window_bar.h"

#include <QPainter>

#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"

namespace kivora {

WindowBar::WindowBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("windowBar"));
  setFixedHeight(kHeight);
}

void WindowBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const KivoraTheme& theme = KivoraTheme::of(this);
  p.fillRect(rect(), KivoraSurfaces::of(this).canvas);
  p.setPen(theme.colors.onSurfaceVariant);
  p.setFont(theme.text.labelLarge.withWeight(600).font());
  p.drawText(rect().adjusted(kShellMetrics.barTitleInset, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("Kivora"));
}

}  // namespace kivora
