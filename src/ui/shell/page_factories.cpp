// The feature screens the router can build, by the route's view name. The
// list is written out for the reason page_registry.cpp gives: a screen that
// registered itself from a static initialiser would be dropped by the
// linker. A screen that is not listed shows as its page's placeholder.
#include "ui/shell/page_router.h"

#include <QHash>

#include "ui/chat/chat_page.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

QWidget* chatPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new ChatPage(chatDeps(state), false, parent);
}

}  // namespace

PageFactory pageFactory(const QString& view) {
  static const QHash<QString, PageFactory> factories = {
      {QStringLiteral("ChatPage"), &chatPage},
  };
  return factories.value(view, nullptr);
}

}  // namespace kivora
