// The feature screens the router can build, by the route's view name. The
// list is written out for the reason page_registry.cpp gives: a screen that
// registered itself from a static initialiser would be dropped by the
// linker. A screen that is not listed shows as its page's placeholder.
#include "ui/shell/page_router.h"

#include <QHash>

#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "ui/chat/chat_page.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

QWidget* chatPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new ChatPage(chatDeps(state), false, parent);
}

// The settings screens come with their own work; until then the settings
// page holds the one section built, the QR scanner, and names the others.
QWidget* settingsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  if (state.navigation().settingsTab() != QLatin1String("scanQr")) return nullptr;
  return new QrScannerPage(qrScannerDeps(state), parent);
}

}  // namespace

PageFactory pageFactory(const QString& view) {
  static const QHash<QString, PageFactory> factories = {
      {QStringLiteral("ChatPage"), &chatPage},
      {QStringLiteral("SettingsPage"), &settingsPage},
  };
  return factories.value(view, nullptr);
}

}  // namespace kivora
