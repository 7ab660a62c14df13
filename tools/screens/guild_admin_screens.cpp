/*
 * Saves pictures of the guild settings tabs, a member's menu, the role editor and the pages for
 * creating or joining a guild. One canned service answers for the whole run with the replies built
 * at the top. For each scene renderGuildAdminScreens signs in, places the guild in the state and
 * selects it, builds either the settings page or the create page, and steers it by the scene's
 * name. The ids in the replies, the guild record and the scene steps refer to one another and have
 * to be changed together.
 */
#include "guild_admin_screens.h"

#include "canned_service.h"
#include "offline_state.h"
#include "picture_steps.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>

#include "model/async/detach.h"
#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/guild_admin/guild_create_page.h"
#include "ui/guild_admin/guild_members_tab.h"
#include "ui/guild_admin/guild_roles_tab.h"
#include "ui/guild_admin/guild_settings_page.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

// A name's position gives its member id, u0 to u19, and auditReply takes its actors from the first
// four.
const char* const kNames[] = {"Ana", "Beatriz", "Caio", "Duda", "Enzo", "Fabi", "Gui", "Helena", "Igor", "Joana",
                              "Kai", "Luana", "Mateus", "Nara", "Otto", "Paula", "Quim", "Rafa", "Sara", "Teo"};

QByteArray membersReply() {
  Json out = Json::array();
  int i = 0;
  for (const char* name : kNames) {
    // Every third member from u0 has a nickname, such as "Ana the maker", and the others have a
    // null one. Only u1, Beatriz, holds a role: r1, the Manager of guildRecord. She is also the
    // member whose menu is opened below.
    out.push_back(Json{{"user", {{"id", "u" + std::to_string(i)}, {"display_name", name}, {"username", name}}},
                       {"nick", i % 3 == 0 ? Json(std::string(name) + " the maker") : Json()},
                       {"roles", i == 1 ? Json::array({"r1"}) : Json::array()}});
    ++i;
  }
  return QByteArray::fromStdString(out.dump());
}

QByteArray invitesReply() {
  // Each inner list of pairs with a text key becomes a JSON object, and the outer list becomes the
  // array. The three invites differ on purpose in their fields: one has a label but no expiry, one
  // has a use limit and an expiry, and one has neither label nor expiry.
  Json out = Json::array({{{"code", "workshop"}, {"uses", 12}, {"max_uses", 0}, {"label", "Website"},
                           {"inviter", {{"display_name", "Ana"}}}},
                          {{"code", "workshop-weekend"}, {"uses", 3}, {"max_uses", 10}, {"label", "Weekend fair"},
                           {"expires_at", "2030-01-01T00:00:00.000Z"}, {"inviter", {{"display_name", "Beatriz"}}}},
                          {{"code", "workshop-friends"}, {"uses", 0}, {"max_uses", 0}, {"inviter", {{"display_name", "Ana"}}}}});
  return QByteArray::fromStdString(out.dump());
}

QByteArray emojisReply() {
  Json out = Json::array();
  int i = 0;
  // The ids count up with the names, from e0 for hammer to e3 for glue_gun.
  for (const char* name : {"hammer", "sawdust", "pinecone", "glue_gun"}) out.push_back(Json{{"id", "e" + std::to_string(i++)}, {"name", name}});
  return QByteArray::fromStdString(out.dump());
}

QByteArray auditReply() {
  Json out = Json::array();
  const char* actions[] = {"member_kick", "member_ban", "role_create", "member_timeout", "invite_delete", "emoji_create", "something_else"};
  int i = 0;
  // The loop has no braces, so the comma keeps the push and the count in one statement. The count
  // is put behind "2026-12-1", giving 10 to 16 December for the seven actions; an eleventh action
  // would make "2026-12-110", which is no date. The actors go round the first four names, so the
  // fifth entry is Ana's again.
  for (const char* action : actions)
    out.push_back(Json{{"action", action},
                       {"actor", {{"display_name", kNames[i % 4]}}},
                       {"created_at", "2026-12-1" + std::to_string(i) + "T10:00:00.000Z"}}),
        ++i;
  return QByteArray::fromStdString(out.dump());
}

// Describes another guild, g9, so that the invite does not lead to the one the user is already in.
QByteArray previewReply() {
  return QByteArray::fromStdString(
      Json{{"code", "workshop"},
           {"valid", true},
           {"guild", {{"id", "g9"}, {"name", "Ana's Workshop"}, {"description", "Woodwork, tools and weekend projects"}}},
           {"approximate_member_count", 40},
           {"approximate_presence_count", 7}}
          .dump());
}

// The owner's id is that of the signed-in user, and the @everyone role has the guild's own id. The
// order of the roles matters: the role editor scene takes the entry at index 2, the Moderator.
Json guildRecord() {
  return Json{{"id", "g1"},
              {"name", "Ana's Workshop"},
              {"owner_id", "1"},
              {"roles", Json::array({{{"id", "g1"}, {"name", "@everyone"}, {"permissions", "66027"}},
                                     {{"id", "r1"}, {"name", "Manager"}, {"permissions", "1147371"}, {"color", "#78D9E8"}},
                                     {{"id", "r2"}, {"name", "Moderator"}, {"permissions", "219627"}, {"color", "#91E3AC"}},
                                     {{"id", "r3"}, {"name", "Artist"}, {"permissions", "66027"}, {"color", "#FFADA5"}}})},
              {"channels", Json::array({{{"id", "c1"}, {"guild_id", "g1"}, {"type", "text"}, {"name", "welcome"}},
                                        {{"id", "v1"}, {"guild_id", "g1"}, {"type", "voice"}, {"name", "Studio"}}})}};
}

}  // namespace

void renderGuildAdminScreens(QApplication& app, const QDir& out) {
  QTemporaryDir dir;
  // The general answer is an empty list, and the paths below get replies of their own. They
  // contain the guild id g1 and the code "workshop", so they only match while the scenes use the
  // same ones.
  CannedService service(200, QByteArrayLiteral("[]"));
  service.file("/api/v1/guilds/g1/members", "application/json", membersReply());
  service.file("/api/v1/guilds/g1/invites", "application/json", invitesReply());
  service.file("/api/v1/guilds/g1/emojis", "application/json", emojisReply());
  service.file("/api/v1/guilds/g1/audit-log", "application/json", auditReply());
  service.file("/api/v1/invites/workshop", "application/json", previewReply());
  const bool reduced = KMotion::userReduceMotion();
  KMotion::setUserReduceMotion(true);
  struct Scene {
    const char* name;
    bool phone;
  };
  // The name chooses the steps below and goes into the file name. "create" and "members" appear
  // twice and are told apart by the phone flag. Eleven desktop scenes and three phone ones give 28
  // pictures over both brightnesses.
  const Scene scenes[] = {{"members", false}, {"member-menu", false}, {"invites", false}, {"emojis", false},
                          {"roles", false},   {"role-editor", false}, {"audit", false},  {"create", false},
                          {"customize", false}, {"join-preview", false}, {"join-expired", false},
                          {"create", true},   {"join", true},         {"members", true}};
  for (Brightness b : {Brightness::dark, Brightness::light}) {
    const char* bname = b == Brightness::dark ? "dark" : "light";
    for (const Scene& scene : scenes) {
      const QString name = QString::fromLatin1(scene.name);
      FakeClock clock;
      auto state = offlineState(clock, dir.filePath(QStringLiteral("prefs-guild-admin.json")), QStringLiteral("en-US"),
                                service.apiBase());
      QCoro::waitFor(state->initialize());
      const Json session = {{"user", {{"id", "1"}, {"username", "ana"}, {"display_name", "Ana"}, {"age_group", "adult"}}},
                            {"access", "screens"}};
      QCoro::waitFor(state->session().acceptSession(session, false));
      // The guild has to be in the state before it is selected, since selectGuild only gets its
      // id.
      state->community().setGuilds({Guild(guildRecord())});
      detach(state->navigation().selectGuild(QStringLiteral("g1")), "picture guild");
      settleFrames(clock);
      const KivoraTheme& theme = kivoraTheme(b, QStringLiteral("en"), scene.phone);
      applyKivoraTheme(app, theme, KTextScaler::application());
      QWidget window;
      KivoraStateContext context(*state);
      KivoraContext::provide(&window, &context);
      KivoraTheme::setFor(&window, &theme);
      window.setAutoFillBackground(true);
      window.resize(scene.phone ? 420 : 1280, scene.phone ? 860 : 800);
      auto* column = new QVBoxLayout(&window);
      column->setContentsMargins(0, 0, 0, 0);
      GuildAdminDeps deps = guildAdminDeps(*state);
      // The names decide by their beginning: "join", "join-preview" and "join-expired" all build
      // the join form of the create page. A new scene whose name starts with "create" or "join"
      // would do the same.
      const bool creating = name.startsWith(QLatin1String("create")) || name == QLatin1String("customize");
      const bool joining = name.startsWith(QLatin1String("join"));
      // Exactly one of the two pointers is set, and the steps after the window is shown go by
      // which one it is.
      GuildSettingsPage* settings = nullptr;
      GuildCreatePage* create = nullptr;
      if (creating || joining) {
        state->navigation().open(joining ? QStringLiteral("joinServer") : QStringLiteral("createServer"));
        create = new GuildCreatePage(deps, joining, [] {}, &window);
        if (!scene.phone) {
          // On the desktop the page keeps a fixed size in the middle of the window; on the phone
          // it fills the window.
          create->setFixedSize(460, 560);
          column->addWidget(create, 0, Qt::AlignCenter);
        } else {
          column->addWidget(create, 1);
        }
      } else {
        settings = new GuildSettingsPage(deps, &window);
        column->addWidget(settings, 1);
      }
      window.show();
      settleFrames(clock);
      if (settings) {
        // A scene name is the tab's own name, except for the two scenes that open something on top
        // of a tab.
        QString tab = name;
        if (name == QLatin1String("member-menu")) tab = QStringLiteral("members");
        if (name == QLatin1String("role-editor")) tab = QStringLiteral("roles");
        settings->selectTab(tab);
        // The tab's records come from the service through the event loop, so this takes real time:
        // besides settling, each round handles events for up to 20 ms, about 800 ms at most over
        // 40 rounds.
        for (int i = 0; i < 40; ++i) {
          settleFrames(clock);
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        if (name == QLatin1String("member-menu")) {
          // Each step depends on the one before: the list, the row of u1, the menu its button
          // opens and that menu's first row. If one is missing, the picture is saved without the
          // submenu and nothing is reported.
          if (auto* list = settings->findChild<MemberAdminList*>())
            if (MemberAdminRow* row = list->rowOf(QStringLiteral("u1"))) {
              row->editButton()->click();
              settleFrames(clock);
              if (KMenuHost* host = KMenuHost::active())
                if (!host->rows(0).isEmpty()) host->openSubmenu(0, host->rows(0).first());
            }
        }
        // Detached, because the dialog has to stay open for the picture; it is closed after
        // saving.
        if (name == QLatin1String("role-editor"))
          detach(roleDialog(settings, deps, field(guildRecord(), "roles")[2]), "picture role");
      }
      if (create) {
        if (name == QLatin1String("customize")) {
          // The template is chosen first and the name typed after it, so the name is the last
          // thing set.
          create->chooseTemplate(QStringLiteral("gaming"));
          create->nameController()->setText(QStringLiteral("Weekend Builders"));
        }
        if (joining) {
          // "gone-code" has no reply of its own at the service, so its preview request gets the
          // general empty list in place of a guild.
          create->inviteController()->setText(name == QLatin1String("join-expired") ? QStringLiteral("gone-code")
                                                                                     : QStringLiteral("workshop"));
          // The plain join scene shows the code typed in but no preview loaded.
          if (name != QLatin1String("join")) detach(create->loadPreview(), "picture preview");
        }
        for (int i = 0; i < 10; ++i) {
          settleFrames(clock);
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
      }
      settleFrames(clock);
      savePicture(window, out.filePath(QStringLiteral("guild-admin-%1-%2-%3.png")
                                           .arg(QLatin1String(scene.phone ? "phone" : "desktop"), QLatin1String(bname), name)));
      // The menu and the dialogs are closed and given time to finish before the state they work on
      // is disposed.
      if (KMenuHost* host = KMenuHost::active()) host->dismiss();
      for (KDialogHost* d : KDialogHost::openIn(&window)) d->close(std::nullopt);
      settleFrames(clock);
      state->dispose();
    }
  }
  KMotion::setUserReduceMotion(reduced);
}

}  // namespace kivora
