/*
 * Lifts both size hints of the standard button to the least height of the current layout: a hint
 * of 26 becomes 32 on the desktop layout, a hint of 60 stays 60.
 */
#include "ui/events/event_button.h"

#include "ui/design/kivora_theme.h"

namespace kivora {

EventButton::EventButton(const QString& labelKey, std::function<void()> onPressed, std::optional<KIconData> icon,
                         bool secondary, QWidget* parent)
    : KButton(labelKey, std::move(onPressed), KButton::Options{std::move(icon), secondary}, parent) {}

// Asks the theme at each call, so the hints follow the layout then in force.
int EventButton::minimumHeight() const {
  return isMobileTheme(this) ? kEventButtonMetrics.phoneHeight : kEventButtonMetrics.desktopHeight;
}

QSize EventButton::sizeHint() const {
  const QSize s = KButton::sizeHint();
  return {s.width(), std::max(s.height(), minimumHeight())};
}

QSize EventButton::minimumSizeHint() const {
  const QSize s = KButton::minimumSizeHint();
  return {s.width(), std::max(s.height(), minimumHeight())};
}

}  // namespace kivora
