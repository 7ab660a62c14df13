// The feature screens the router can build, by the route's view name. The
// list is written out for the reason page_registry.cpp gives: a screen that
// registered itself from a static initialiser would be dropped by the
// linker. A screen that is not listed shows as its page's placeholder.
#include "ui/shell/page_router.h"

#include <QHash>

#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include <QLabel>

#include "model/records/user.h"
#include "state/session/session_area.h"
#include "ui/chat/chat_page.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/profile_deps.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

QWidget* chatPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new ChatPage(chatDeps(state), false, parent);
}

// A section whose panel is not built yet: its name, where the panel will be.
QWidget* sectionPlaceholder(KivoraState& state, const QString& id, QWidget* parent) {
  auto* label = new QLabel(state.t(id), parent);
  label->setObjectName(QLatin1String(kPagePlaceholderName));
  label->setAlignment(Qt::AlignCenter);
  label->setTextFormat(Qt::PlainText);
  label->setMinimumHeight(120);
  label->setFont(KivoraTheme::of(parent).text.titleMedium.font());
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  return label;
}

// The panel of each settings section. The settings screens come with their
// own work; until then the built ones are the registered games and the QR
// scanner, and the others name their section.
QWidget* settingsContent(KivoraState& state, const QString& id, QWidget* parent) {
  if (id == QLatin1String("activity")) return new RegisteredGames(registeredGamesDeps(state), parent);
  if (id == QLatin1String("scanQr")) return new QrScannerPage(qrScannerDeps(state), parent);
  return sectionPlaceholder(state, id, parent);
}

QWidget* settingsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  // An administrator's "admin" tab is the staff console in place of the
  // whole page, which is not built yet.
  const std::optional<User>& user = state.session().user();
  if (state.navigation().settingsTab() == QLatin1String("admin") && user && user->admin()) return nullptr;
  QPointer<KivoraState> root(&state);
  SettingsPageDeps deps = settingsPageDeps(state);
  deps.content = [root](const QString& id, QWidget* holder) -> QWidget* {
    return root ? settingsContent(*root, id, holder) : nullptr;
  };
  return new SettingsPage(std::move(deps), parent);
}

// "profile": one's own profile; "linkedProfile": the user a profile link
// opened, else one's own. The page is not closable there.
QWidget* profilePage(KivoraState& state, const PageRoute& route, QWidget* parent) {
  const std::optional<User>& linked = state.navigation().linkedProfileUser();
  const std::optional<User>& own = state.session().user();
  const User* user = route.page == QLatin1String("linkedProfile") && linked ? &*linked : own ? &*own : nullptr;
  if (!user) return nullptr;
  return new ProfilePage(profilePageDeps(state), *user, false, false,
                         route.mode.isEmpty() ? QStringLiteral("profileMain") : route.mode, parent);
}

}  // namespace

PageFactory pageFactory(const QString& view) {
  static const QHash<QString, PageFactory> factories = {
      {QStringLiteral("ChatPage"), &chatPage},
      {QStringLiteral("SettingsPage"), &settingsPage},
      {QStringLiteral("ProfilePage"), &profilePage},
  };
  return factories.value(view, nullptr);
}

}  // namespace kivora
