/*
 * Gives Qt an accessibility interface for each registered kit control, tracks whether focus came
 * by keyboard, and passes accessibility events to an optional listener before Qt. The maker table
 * and the listener are process-wide, created on first use.
 */
#include "ui/kit/k_accessible.h"

#include <QFocusEvent>
#include <QHash>
#include <QWidget>
#include <utility>

namespace kivora {

namespace {

QHash<QString, KAccessibleMaker>& makers() {
  static QHash<QString, KAccessibleMaker> table;
  return table;
}

KAccessibleListener& listener() {
  static KAccessibleListener current;
  return current;
}

// An unknown class yields a null maker, and the null result lets Qt go on to other factories and
// to the object's base classes.
QAccessibleInterface* kitFactory(const QString& className, QObject* object) {
  const KAccessibleMaker maker = makers().value(className);
  return maker && object && object->isWidgetType() ? maker(object) : nullptr;
}

}  // namespace

void registerKitAccessible(const char* className, KAccessibleMaker maker) {
  // The static initialiser runs once, so the factory is installed a single time however many
  // classes register.
  static const bool installed = [] {
    QAccessible::installFactory(&kitFactory);
    return true;
  }();
  Q_UNUSED(installed);
  makers().insert(QString::fromLatin1(className), maker);
}

bool focusFromKeyboard(const QFocusEvent& event, const QWidget& widget) {
  const Qt::FocusReason r = event.reason();
  if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason) return true;
  return r != Qt::MouseFocusReason && widget.window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void followKeyboardFocus(bool& shown, const QFocusEvent& event, const QWidget& widget) {
  const Qt::FocusReason r = event.reason();
  if (r == Qt::ActiveWindowFocusReason || r == Qt::PopupFocusReason) return;
  // Losing focus for any other reason clears the flag, since gotFocus() is false then.
  shown = event.gotFocus() && focusFromKeyboard(event, widget);
}

void announceAlert(QWidget* widget) {
  if (!widget) return;
  // Screen readers on X11 (AT-SPI) read an alert's name when it shows or
  // its name changes; Windows readers take the alert event.
  QAccessibleEvent named(widget, QAccessible::NameChanged);
  sendKitAccessibleEvent(named);
  QAccessibleEvent alert(widget, QAccessible::Alert);
  sendKitAccessibleEvent(alert);
}

KAccessibleListener setKitAccessibleListener(KAccessibleListener l) { return std::exchange(listener(), std::move(l)); }

void sendKitAccessibleEvent(QAccessibleEvent& event) {
  // Tested first because calling an empty std::function throws.
  if (listener()) listener()(event);
  QAccessible::updateAccessibility(&event);
}

}  // namespace kivora
