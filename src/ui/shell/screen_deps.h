#pragma once
// The inputs of the screens the shell shows, made from the one state: the
// areas a screen reads and the few things of the root it needs (the
// language, the root's change, signing out). The shell is the part of the
// window that holds the whole state; a screen gets only what is made here.
#include "ui/break_reminder/break_reminder.h"
#include "ui/chat/chat_deps.h"
#include "ui/events/events_deps.h"
#include "ui/events/events_page.h"
#include "ui/games/registered_games.h"
#include "ui/home/home_hero.h"
#include "ui/guild_admin/guild_admin_deps.h"
#include "ui/learning/learning_startup.h"
#include "ui/people/user_context_actions.h"
#include "ui/people/user_profile_card.h"
#include "ui/qr/qr_scanner_page.h"
#include "ui/quick_switch/quick_switch.h"
#include "ui/safety/restricted_account_view.h"
#include "ui/screen_texts.h"
#include "ui/settings/settings_page.h"
#include "ui/settings/settings_panel.h"
#include "ui/sign_in/browser_login_approval.h"
#include "ui/sign_in/sign_in_page.h"
#include "ui/updates/client_update_deps.h"

namespace kivora {

class KivoraState;

ScreenTexts screenTexts(KivoraState& state);
BreakReminderDeps breakReminderDeps(KivoraState& state);
LearningStartupDeps learningStartupDeps(KivoraState& state);
RestrictedAccountDeps restrictedAccountDeps(KivoraState& state);
ChatDeps chatDeps(KivoraState& state);
QuickSwitchDeps quickSwitchDeps(KivoraState& state);
SignInDeps signInDeps(KivoraState& state);
QrPanelDeps qrPanelDeps(KivoraState& state);
QrScannerDeps qrScannerDeps(KivoraState& state);
ProfileCardDeps profileCardDeps(KivoraState& state);
UserContextDeps userContextDeps(KivoraState& state);
BrowserLoginApprovalDeps browserLoginApprovalDeps(KivoraState& state);
ClientUpdateDeps clientUpdateDeps(KivoraState& state);
RegisteredGamesDeps registeredGamesDeps(KivoraState& state);
HomeActions homeActions(KivoraState& state);
HomeHeroDeps homeHeroDeps(KivoraState& state);
// Without the panels, which the page factory gives.
SettingsPageDeps settingsPageDeps(KivoraState& state);
// The server settings, the create-or-join page and the invite panel.
GuildAdminDeps guildAdminDeps(KivoraState& state);
SettingsPanelDeps settingsPanelDeps(KivoraState& state);
// The events calendar's: the service, open server, user, browser and clock,
// and the system's launcher and clipboard.
EventsDeps eventsDeps(KivoraState& state);
EventsPageDeps eventsPageDeps(KivoraState& state);

}  // namespace kivora
