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
#include "ui/learning/learn_page.h"
#include "ui/shell/learning_screen_deps.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/guild_admin/guild_create_page.h"
#include "ui/guild_admin/guild_settings_page.h"
#include "ui/settings/settings_page.h"
#include "ui/shell/profile_deps.h"
#include "ui/shell/screen_deps.h"
#include "ui/discovery/discovery_page.h"
#include "ui/discovery/guild_access_preview_page.h"
#include "ui/shell/discovery_deps.h"
#include "ui/social_invitations/social_invitations_page.h"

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

QWidget* learnPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new LearnPage(learningDeps(state), parent);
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

QWidget* guildSettingsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new GuildSettingsPage(guildAdminDeps(state), parent);
}

QWidget* guildCreatePage(KivoraState& state, const PageRoute& route, QWidget* parent) {
  QPointer<NavigationArea> navigation(&state.navigation());
  // The desktop card closes back to where the user came from.
  auto close = [navigation] {
    if (navigation && navigation->canGoBack()) navigation->navigateBack();
    else if (navigation) navigation->open(QStringLiteral("home"));
  };
  return new GuildCreatePage(guildAdminDeps(state), route.mode == QLatin1String("join"), close, parent);
}

QWidget* discoveryPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new DiscoveryPage(discoveryDeps(state), parent);
}

QWidget* guildAccessPreviewPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  return new GuildAccessPreviewPage(discoveryDeps(state), parent);
}

QWidget* socialInvitationsPage(KivoraState& state, const PageRoute&, QWidget* parent) {
  QPointer<KivoraState> root(&state);
  return new SocialInvitationsPage(discoveryDeps(state), [root] {
    if (root) root->navigation().open(QStringLiteral("friends"));
  }, parent);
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
      {QStringLiteral("LearnPage"), &learnPage},
      {QStringLiteral("GuildSettingsPage"), &guildSettingsPage},
      {QStringLiteral("GuildCreatePage"), &guildCreatePage},
      {QStringLiteral("DiscoveryPage"), &discoveryPage},
      {QStringLiteral("GuildAccessPreviewPage"), &guildAccessPreviewPage},
      {QStringLiteral("SocialInvitationsPage"), &socialInvitationsPage},
      {QStringLiteral("ProfilePage"), &profilePage},
  };
  return factories.value(view, nullptr);
}

}  // namespace kivora
