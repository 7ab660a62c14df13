// The feature screens the router can build, by the route's view name. The
// list is written out for the reason page_registry.cpp gives: a screen that
// registered itself from a static initialiser would be dropped by the
// linker. A screen that is not listed shows as its page's placeholder.
#include "ui/shell/page_router.h"

#include <QHash>

namespace kivora {

PageFactory pageFactory(const QString& view) {
  static const QHash<QString, PageFactory> factories = {};
  return factories.value(view, nullptr);
}

}  // namespace kivora
