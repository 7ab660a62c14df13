/*
 * Turns a flat push button into link-like text whose look is rebuilt from its state. Enabling,
 * hover, focus and parent changes call restyle(), which reads the current flags and writes a fresh
 * style sheet; retranslate() sets the text and then restyles too. Key handling adds Enter to what
 * the base button does.
 */
#include "ui/sign_in/sign_in_link.h"

#include <QEvent>
#include <QKeyEvent>
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/themed_sheet.h"
#include "ui/sign_in/sign_in_metrics.h"

namespace kivora {

SignInLink::SignInLink(const QString& labelKey, std::function<void()> onPressed, QWidget* parent)
    : QPushButton(parent), key_(labelKey) {
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // An empty function is not connected, since calling one would throw.
  if (onPressed) connect(this, &QPushButton::clicked, this, [fn = std::move(onPressed)] { fn(); });
  retranslate();
}

// Without an app context, as may be the case in the constructor, the raw key is shown; showEvent()
// translates again once the link has its place in the window.
void SignInLink::retranslate() {
  KivoraContext ctx(this);
  setText(ctx.hasApp() ? ctx.t(key_) : key_);
  restyle();
}

void SignInLink::restyle() {
  setThemedStyleSheet(this, [this](const KivoraTheme& theme) {
    const QColor ink = isEnabled() ? theme.colors.primary : theme.colors.onSurfaceVariant;
    const bool underline = isEnabled() && (hovered_ || hasFocus());
    const QFont font = theme.text.labelLarge.font(KTextScaler::of(this));
    setFont(font);
    // Font in the sheet too: the application's button rule would set its own.
    const SignInMetrics& m = kSignInMetrics;
    // arg() fills the lowest-numbered marker left, so the values follow the numbers %1 to %6 and
    // not their order in the text. pixelSize() is -1 for a font set in points, which picks the
    // fallback size.
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: none; padding: %5px %6px;"
               " margin: 0; min-height: 0; text-decoration: %2; font-size: %3px; font-weight: %4; }")
        .arg(cssColor(ink), underline ? QStringLiteral("underline") : QStringLiteral("none"))
        .arg(font.pixelSize() > 0 ? font.pixelSize() : m.linkFallbackTextSize)
        .arg(font.weight())
        .arg(m.linkPaddingV)
        .arg(m.linkPaddingH);
  });
}

// Limited to these two events: restyle() itself causes font changes, and answering those would
// re-enter it.
void SignInLink::changeEvent(QEvent* e) {
  if (e->type() == QEvent::EnabledChange || e->type() == QEvent::ParentChange) restyle();
  QPushButton::changeEvent(e);
}

void SignInLink::showEvent(QShowEvent* e) {
  retranslate();
  QPushButton::showEvent(e);
}

void SignInLink::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  restyle();
  QPushButton::enterEvent(e);
}

void SignInLink::leaveEvent(QEvent* e) {
  hovered_ = false;
  restyle();
  QPushButton::leaveEvent(e);
}

// Qt moves the focus before it sends the event, so hasFocus() already gives the new state here and
// in focusOutEvent().
void SignInLink::focusInEvent(QFocusEvent* e) {
  restyle();
  QPushButton::focusInEvent(e);
}

void SignInLink::focusOutEvent(QFocusEvent* e) {
  restyle();
  QPushButton::focusOutEvent(e);
}

void SignInLink::keyPressEvent(QKeyEvent* e) {
  // A push button outside a QDialog leaves Enter alone.
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  // Shift+Enter still counts as Enter. A held key is accepted without a click, so it presses once
  // and its repeats do not travel on to the parent.
  if (enter && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    if (isEnabled() && !e->isAutoRepeat()) click();
    e->accept();
    return;
  }
  QPushButton::keyPressEvent(e);
}

}  // namespace kivora
