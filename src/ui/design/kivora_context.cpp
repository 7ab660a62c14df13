#include "ui/design/kivora_context.h"

#include <QPointer>
#include <QWidget>
#include <stdexcept>
#include "model/async/clock.h"
#include "ui/design/kivora_tokens.h"

namespace kivora {

namespace {
// Checked: a context that goes before the views it was provided to leaves
// them with none, never with a freed one.
QPointer<AppContext>& applicationApp() {
  static QPointer<AppContext> app;
  return app;
}
constexpr const char* kAppProperty = "kivoraApp";
}  // namespace

AppContext* KivoraContext::find(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    const QVariant v = w->property(kAppProperty);
    // A subtree whose context has gone has none: it does not fall back to
    // the application's, which may belong to another state.
    if (v.isValid()) return v.value<QPointer<AppContext>>().data();
  }
  return applicationApp().data();
}

AppContext& KivoraContext::app() const {
  AppContext* a = find(w_);
  if (!a) throw std::logic_error("no application state is provided above this view");
  return *a;
}

std::function<QString(const QString&)> KivoraContext::translator() const {
  QPointer<AppContext> a(&app());
  return [a](const QString& key) { return a ? a->t(key) : key; };
}

Clock& KivoraContext::clock() const {
  AppContext* a = find(w_);
  return a ? a->clock() : Clock::system();
}

void KivoraContext::provide(QWidget* subtree, AppContext* app) {
  subtree->setProperty(kAppProperty, app ? QVariant::fromValue(QPointer<AppContext>(app)) : QVariant());
}

void KivoraContext::provideApplication(AppContext* app) { applicationApp() = app; }

bool desktopPopovers(const QWidget* context) {
  if (!context) return false;
  const QWidget* window = context->window();
  return window && window->width() >= kWindowMetrics.desktopFrom;
}

}  // namespace kivora
