/*
 * Speaks a label's text as an alert, once when the label is shown and again when setLiveText
 * changes the text of a visible label. The accessible object takes its name from the text.
 */
#include "ui/kit/k_live_text.h"

#include "ui/kit/k_accessible.h"

namespace kivora {

namespace {

class LiveTextAccessible : public QAccessibleWidget {
 public:
  explicit LiveTextAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::AlertMessage) {}
  QString text(QAccessible::Text t) const override {
    // A name set on the widget wins over the text.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<const QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* makeLiveText(QObject* o) { return new LiveTextAccessible(static_cast<QWidget*>(o)); }

}  // namespace

KLiveText::KLiveText(const QString& text, QWidget* parent) : QLabel(parent) {
  registerKitAccessible(staticMetaObject.className(), &makeLiveText);
  setTextFormat(Qt::PlainText);
  setText(text);
}

void KLiveText::setLiveText(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  // While the label is hidden nothing is spoken here; the showEvent that follows announces the
  // text instead.
  if (isVisible() && !text.isEmpty()) announce();
}

void KLiveText::announce() {
  if (!text().isEmpty()) announceAlert(this);
}

void KLiveText::showEvent(QShowEvent* e) {
  QLabel::showEvent(e);
  // A spontaneous show is the window coming back, not a new message.
  if (!e->spontaneous()) announce();
}

}  // namespace kivora
