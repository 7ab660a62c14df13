#include "ui/design/kivora_context.h"

#include <QWidget>
#include <stdexcept>
#include "model/async/clock.h"

namespace kivora {

namespace {
AppContext* applicationApp = nullptr;
constexpr const char* kAppProperty = "kivoraApp";
}  // namespace

AppContext* KivoraContext::find(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    const QVariant v = w->property(kAppProperty);
    if (v.isValid()) return reinterpret_cast<AppContext*>(v.value<quintptr>());
  }
  return applicationApp;
}

AppContext& KivoraContext::app() const {
  AppContext* a = find(w_);
  if (!a) throw std::logic_error("no application state is provided above this view");
  return *a;
}

std::function<QString(const QString&)> KivoraContext::translator() const {
  AppContext* a = &app();
  return [a](const QString& key) { return a->t(key); };
}

Clock& KivoraContext::clock() const {
  AppContext* a = find(w_);
  return a ? a->clock() : Clock::system();
}

void KivoraContext::provide(QWidget* subtree, AppContext* app) {
  subtree->setProperty(kAppProperty, app ? QVariant::fromValue(reinterpret_cast<quintptr>(app)) : QVariant());
}

void KivoraContext::provideApplication(AppContext* app) { applicationApp = app; }

bool desktopPopovers(const QWidget* context) {
  if (!context) return false;
  const QWidget* window = context->window();
  return window && window->width() >= 900;
}

}  // namespace kivora
