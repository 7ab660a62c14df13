// The server settings page offscreen, built through the shell's page
// router: the chips a user sees and the selection's fallback as rights
// change, the chips by arrow keys, the member list and its menu by mouse
// and keyboard, role toggles that follow the member, the role editor by
// keyboard alone, the invite panel's placement, the emoji steps and the
// audit log.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "model/async/detach.h"
#include "platform/fake/fake_file_picker.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/guild_admin/guild_admin_rules.h"
#include "ui/guild_admin/guild_audit_log.h"
#include "ui/guild_admin/guild_choice_group.h"
#include "ui/guild_admin/guild_emoji_tab.h"
#include "ui/guild_admin/guild_invites_tab.h"
#include "ui/guild_admin/guild_members_tab.h"
#include "ui/guild_admin/guild_roles_tab.h"
#include "ui/guild_admin/guild_settings_page.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/async_content.h"
#include "ui/layout/layout_controls.h"
#include "ui/shell/page_router.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// The owner id decides the rights in these tests: "1" makes the signed-in user the owner, "9"
// makes them an ordinary member. The first role shares the server's id, and Helpers has no colour.
// The appearance flag is written only when true, so by default the key is absent.
Json guildRecord(const char* owner, bool appearance = false) {
  Json g = {{"id", "g1"},
            {"name", "Workshop"},
            {"owner_id", owner},
            {"roles", Json::array({{{"id", "g1"}, {"name", "@everyone"}, {"permissions", "3"}},
                                   {{"id", "r1"}, {"name", "Crew"}, {"permissions", "3"}, {"color", "#91E3AC"}},
                                   {{"id", "r2"}, {"name", "Helpers"}, {"permissions", "3"}}})},
            {"channels", Json::array({{{"id", "c1"}, {"guild_id", "g1"}, {"type", "text"}, {"name", "general"}},
                                      {{"id", "v1"}, {"guild_id", "g1"}, {"type", "voice"}, {"name", "Studio"}}})}};
  if (appearance) g["can_manage_appearance"] = true;
  return g;
}

// Builds n members u0 to u(n-1) with two special cases the tests rely on: u0 has a nick, and u1
// holds role r1. The others have a null nick and no roles.
Json members(int n) {
  Json out = Json::array();
  for (int i = 0; i < n; ++i)
    out.push_back(Json{{"user", {{"id", "u" + std::to_string(i)}, {"username", "person" + std::to_string(i)}}},
                       {"nick", i == 0 ? Json("Nick") : Json()},
                       {"roles", i == 1 ? Json::array({"r1"}) : Json::array()}});
  return out;
}

// Shared setup: a fake REST service with canned replies, a widget fixture pointed at it, and one
// open server. Tests change the replies or the server record first, then call open(). Members are
// destroyed in reverse order, so rest outlives the fixture that sends requests to it.
class GuildSettingsPageTest : public testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    // The replies are registered before the fixture exists, so whatever it or a page loads on its
    // own already finds an answer.
    rest.on("GET", QStringLiteral("/guilds/g1/members"), members(3));
    rest.on("GET", QStringLiteral("/guilds/g1/invites"),
            Json::array({{{"code", "abc"}, {"uses", 1}, {"max_uses", 0}, {"inviter", {{"username", "ana"}}}}}));
    rest.on("GET", QStringLiteral("/guilds/g1/emojis"), Json::array({{{"id", "e1"}, {"name", "hammer"}}}));
    rest.on("GET", QStringLiteral("/guilds/g1/audit-log"),
            Json::array({{{"action", "member_kick"}, {"actor", {{"username", "ana"}}}, {"created_at", "2026-01-01"}}}));
    rest.on("GET", QStringLiteral("/guilds/g1/automod"), Json{{"enabled", true}});
    rest.on("GET", QStringLiteral("/guilds/g1/onboarding"), Json{{"enabled", true}, {"questions", Json::array()}});
    f = std::make_unique<WidgetFixture>(WidgetFixtureOptions{.state = {.texts = true, .apiBase = rest.apiBase()}});
    useGuild(guildRecord("1"));
  }
  void TearDown() override {
    // Menus and dialogs are closed while the window still exists. Closing with nullopt answers the
    // tasks waiting on a dialog, including detached ones a test left open, and settle() lets them
    // finish before reset() destroys the widgets they use.
    if (KMenuHost* h = KMenuHost::active()) h->dismiss();
    if (f) {
      for (KDialogHost* d : KDialogHost::openIn(f->window.get())) d->close(std::nullopt);
      f->settle();
    }
    f.reset();
  }
  // Replaces the complete server list with this one record and opens its first channel, c1. The
  // page takes its server from navigation, so setting the list alone would not be enough.
  void useGuild(Json guild) {
    f->root.state->community().setGuilds({Guild(std::move(guild))});
    f->root.openGuildChannel(0, 0);
    pump();
  }
  // Alternates pending work with a frame, because each can cause more of the other: a reply
  // changes state, the frame rebuilds widgets, and those may start new work. The number of rounds
  // is fixed, so use waitFor() for anything that depends on a reply.
  void pump(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      f->settle();
      f->root.frame();
    }
  }
  // Polls until the condition holds or five seconds pass, and returns false on a timeout. It pumps
  // before each check, so the condition sees current widgets. It also runs on intermediate states,
  // so conditions must cope with widgets that do not exist yet.
  bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          pump(1);
          return done();
        },
        5000);
  }
  GuildSettingsPage* open() {
    QWidget* routed = routePage(*f->root.state, QStringLiteral("serverSettings"), f->window.get());
    f->show(routed);
    page = routed->findChild<GuildSettingsPage*>();
    // findChild searches descendants only, so the routed widget itself is tried as well. If
    // neither is the page, open() returns null, which is why tests assert on it.
    if (!page) page = qobject_cast<GuildSettingsPage*>(routed);
    pump();
    return page;
  }
  QStringList chips() const { return page->chips()->keys(); }
  // Looks the widget up in the current body on each call, since a tab change or a reload can
  // replace the body and leave an older pointer dangling. Gives null when there is no body, so it
  // can be used inside waitFor().
  template <typename T>
  T* bodyChild() const {
    return page->body() ? page->body()->findChild<T*>() : nullptr;
  }

  FakeRest rest;
  std::unique_ptr<WidgetFixture> f;
  GuildSettingsPage* page = nullptr;
};

TEST_F(GuildSettingsPageTest, TheRouterBuildsThePageWithEveryChipForTheOwner) {
  ASSERT_NE(open(), nullptr);
  // Even the owner gets no onboarding chip here: it depends on a cached onboarding record, and
  // nothing has loaded one yet.
  EXPECT_EQ(chips(), (QStringList{"overview", "roles", "channels", "members", "invites", "emojis", "automod",
                                  "ageRating", "audit"}));
  EXPECT_EQ(page->selectedTab(), QStringLiteral("overview"));
  auto* placeholder = page->body()->findChild<QLabel*>(QStringLiteral("guild-settings-placeholder"));
  ASSERT_NE(placeholder, nullptr) << "the overview editor comes with its own work";
  EXPECT_EQ(placeholder->text(), f->t("overview"));
}

TEST_F(GuildSettingsPageTest, AnAppearanceOnlyMemberSeesTheOverviewChipAlone) {
  // Replaces the owner's record from SetUp with one owned by somebody else, so the appearance flag
  // is the only thing left that grants a chip.
  useGuild(guildRecord("9", true));
  ASSERT_NE(open(), nullptr);
  EXPECT_EQ(chips(), QStringList{"overview"});
}

TEST_F(GuildSettingsPageTest, LosingServerSettingsTakesInvitesAwayAndTheSelectionBack) {
  ASSERT_NE(open(), nullptr);
  page->selectTab(QStringLiteral("invites"));
  pump();
  EXPECT_EQ(page->selectedTab(), QStringLiteral("invites"));
  // The update carries only the id and a new owner. Moving ownership from "1" to "9" is what
  // removes the right, while the page stays open on the tab that disappears.
  f->root.state->community().receiveGuild(Json{{"id", "g1"}, {"owner_id", "9"}});
  pump();
  EXPECT_FALSE(chips().contains(QStringLiteral("invites")));
  EXPECT_EQ(page->selectedTab(), QStringLiteral("overview"));
  // The page and the chip group each report a selection, so both are checked. If only one fell
  // back, the highlighted chip and the body would disagree.
  EXPECT_EQ(page->chips()->selected(), QStringLiteral("overview"));
}

TEST_F(GuildSettingsPageTest, TheOnboardingChipAppearsAfterOverviewOnceTheRecordArrives) {
  ASSERT_NE(open(), nullptr);
  EXPECT_FALSE(chips().contains(QStringLiteral("onboarding")));
  // The page is already open, so this shows that the chips follow the cache without a rebuild by
  // the router. The canned record has no questions, so its arrival is enough.
  await(f->root.state->community().loadOnboarding(QStringLiteral("g1")), 5000);
  pump();
  ASSERT_GE(chips().size(), 2);
  EXPECT_EQ(chips()[1], QStringLiteral("onboarding"));
}

TEST_F(GuildSettingsPageTest, NoOpenServerShowsTheEmptyBlockAlone) {
  // Navigation leaves the server before the list is emptied, so that it does not point at a server
  // that is gone.
  f->root.state->navigation().open(QStringLiteral("friends"));
  f->root.state->community().setGuilds({});
  pump();
  ASSERT_NE(open(), nullptr);
  EXPECT_NE(page->emptyState(), nullptr);
  // The chip group still exists without a server and is only hidden, whereas the body is null.
  EXPECT_FALSE(page->chips()->isVisible());
  EXPECT_EQ(page->body(), nullptr);
}

TEST_F(GuildSettingsPageTest, ChipsMoveByArrowKeysAndHoldOneTabStop) {
  ASSERT_NE(open(), nullptr);
  GuildChoiceItem* overview = page->chips()->item(QStringLiteral("overview"));
  ASSERT_NE(overview, nullptr);
  int stops = 0;
  // Only one chip may take focus by Tab; the others are reached by arrow keys. With several stops,
  // a keyboard user would have to tab through the entire row to reach the body.
  for (GuildChoiceItem* item : page->chips()->items()) stops += item->focusPolicy() == Qt::StrongFocus ? 1 : 0;
  EXPECT_EQ(stops, 1);
  overview->setFocus(Qt::TabFocusReason);
  QTest::keyClick(overview, Qt::Key_Right);
  pump();
  EXPECT_EQ(page->selectedTab(), QStringLiteral("roles"));
  EXPECT_TRUE(page->chips()->item(QStringLiteral("roles"))->hasFocus());
  // Focus moves along with the selection, so each further key goes to whichever chip has focus
  // now. Sending it to the first chip again would not test the walk. End jumps to audit, the last
  // chip, and Left steps back to ageRating.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
  pump();
  EXPECT_EQ(page->selectedTab(), QStringLiteral("audit"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  pump();
  EXPECT_EQ(page->selectedTab(), QStringLiteral("ageRating"));
  EXPECT_EQ(page->chips()->item(QStringLiteral("ageRating"))->accessibleName(), f->t("ageRating"));
}

TEST_F(GuildSettingsPageTest, OverviewAndAgeRatingShareOneEditor) {
  GuildAdminDeps deps = guildAdminDeps(*f->root.state);
  int built = 0;
  // A plain line edit serves as the editor because it can hold unsaved text, and the counter shows
  // how often the page asks for a new body. The builder is registered for overview only, yet
  // ageRating has to use it too.
  deps.bodies.insert(QStringLiteral("overview"), [&built](const GuildTabInput&, QWidget* parent) -> QWidget* {
    ++built;
    return new QLineEdit(parent);
  });
  page = new GuildSettingsPage(deps, f->window.get());
  f->show(page);
  auto* editor = page->body()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("unsaved"));
  page->selectTab(QStringLiteral("ageRating"));
  pump();
  ASSERT_NE(page->body()->findChild<QLineEdit*>(), nullptr);
  // Switching between the two tabs must keep the same body. A rebuilt editor would come back empty
  // and lose what the user typed.
  EXPECT_EQ(page->body()->findChild<QLineEdit*>()->text(), QStringLiteral("unsaved"));
  EXPECT_EQ(built, 1);
  page->selectTab(QStringLiteral("members"));
  pump();
  page->selectTab(QStringLiteral("overview"));
  pump();
  EXPECT_EQ(built, 2) << "another tab in between loads the editor afresh";
}

TEST_F(GuildSettingsPageTest, AReloadMakesNewMemberBlocksButLeavesAutomodAndAudit) {
  ASSERT_NE(open(), nullptr);
  page->selectTab(QStringLiteral("members"));
  ASSERT_TRUE(waitFor([&] { return page->body()->findChild<MemberAdminList*>() != nullptr; }));
  // The body's object name ends in the reload count, so members-0 turning into members-1 shows
  // that a new body was made, not that the old one was refreshed.
  EXPECT_EQ(page->body()->objectName(), QStringLiteral("members-0"));
  // Taken before the reload, so the check below asks for exactly one further request, however many
  // the first showing needed.
  const int loads = rest.count("GET", QStringLiteral("/guilds/g1/members"));
  page->reload();
  pump();
  EXPECT_EQ(page->body()->objectName(), QStringLiteral("members-1"));
  ASSERT_TRUE(waitFor([&] { return rest.count("GET", QStringLiteral("/guilds/g1/members")) == loads + 1; }))
      << rest.requests().join(QLatin1Char('\n')).toStdString();
  page->selectTab(QStringLiteral("audit"));
  ASSERT_TRUE(waitFor([&] { return bodyChild<GuildAuditLog>() != nullptr; }));
  page->reload();
  pump();
  // Still one request after the reload: the audit body was kept. This matches guildTabReloads(),
  // which names only members, invites and emojis.
  EXPECT_EQ(rest.count("GET", QStringLiteral("/guilds/g1/audit-log")), 1);
  page->selectTab(QStringLiteral("automod"));
  // Waits for the first automod request before reloading. Otherwise the count of one below could
  // not tell a first load from a repeated one.
  ASSERT_TRUE(waitFor([&] { return rest.count("GET", QStringLiteral("/guilds/g1/automod")) == 1; }));
  page->reload();
  pump();
  EXPECT_EQ(rest.count("GET", QStringLiteral("/guilds/g1/automod")), 1);
}



class MembersTab : public GuildSettingsPageTest {
 protected:
  // Registers its own member reply before the page opens, so the first load already has n members
  // instead of the three from SetUp. Returns null if the list does not appear in time, so callers
  // assert on the result before using it.
  MemberAdminList* showMembers(int n) {
    rest.on("GET", QStringLiteral("/guilds/g1/members"), members(n));
    open();
    page->selectTab(QStringLiteral("members"));
    if (!waitFor([&] { return bodyChild<MemberAdminList>() != nullptr; })) return nullptr;
    pump();
    return bodyChild<MemberAdminList>();
  }
};

TEST_F(MembersTab, OnlyRowsNearTheViewportExist) {
  MemberAdminList* list = showMembers(2000);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 2000);
  // The lower bound matters as well: a list that built no rows at all would pass the upper one.
  EXPECT_GT(list->rows()->builtRows(), 0);
  EXPECT_LT(list->rows()->builtRows(), 200);
}

TEST_F(MembersTab, EditButtonsAreNamedForTheMember) {
  MemberAdminList* list = showMembers(3);
  ASSERT_NE(list, nullptr);
  MemberAdminRow* row = list->rowOf(QStringLiteral("u0"));
  ASSERT_NE(row, nullptr);
  // u0 has the nick "Nick", yet the row and its button use the username.
  EXPECT_EQ(row->name(), QStringLiteral("person0"));
  EXPECT_EQ(row->editButton()->accessibleName(), f->t("edit") + QStringLiteral(" person0"));
  EXPECT_NE(row->findChild<QLabel*>(), nullptr);
}

class MemberActionsMenu : public MembersTab {};

TEST_F(MemberActionsMenu, TheMenuOpensRightOfTheButtonWithCheckedRolesByMouse) {
  // Wide enough for the menu beside the button.
  f->resize(QSize(1700, 800));
  MemberAdminList* list = showMembers(3);
  ASSERT_NE(list, nullptr);
  MemberAdminRow* row = list->rowOf(QStringLiteral("u1"));
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row->editButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([] { return KMenuHost::active() != nullptr; }));
  KMenuHost* host = KMenuHost::active();
  QList<KMenuItem*> rows = host->rows(0);
  // Four entries: the roles submenu, two destructive actions and one that is not destructive. The
  // checks go by position, so a new entry shifts them.
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0]->label(), f->t("roles"));
  EXPECT_TRUE(rows[1]->options().destructive);
  EXPECT_TRUE(rows[2]->options().destructive);
  EXPECT_FALSE(rows[3]->options().destructive);
  // Both edges are in window coordinates. The panel has to start at or beyond the button's right
  // edge, which needs the wide window set above.
  EXPECT_GE(host->panel(0)->geometry().left(), int(windowRectOf(row->editButton()).right()))
      << "the menu stands right of the button";
  host->openSubmenu(0, rows[0]);
  pump();
  QList<KMenuItem*> roles = host->rows(1);
  ASSERT_EQ(roles.size(), 3);
  EXPECT_EQ(roles[1]->label(), QStringLiteral("Crew"));
  // u1 got r1 from members(), so Crew is ticked and the row after it is not. The expected value is
  // an engaged optional, so an entry with no check state at all would fail too.
  EXPECT_EQ(roles[1]->options().checked, std::optional<bool>(true));
  EXPECT_EQ(roles[2]->options().checked, std::optional<bool>(false));
}

TEST_F(MemberActionsMenu, TheMenuWorksByKeyboardAndEscapeClosesIt) {
  MemberAdminList* list = showMembers(3);
  ASSERT_NE(list, nullptr);
  MemberAdminRow* row = list->rowOf(QStringLiteral("u0"));
  ASSERT_NE(row, nullptr);
  row->editButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(row->editButton(), Qt::Key_Space);
  ASSERT_TRUE(waitFor([] { return KMenuHost::active() != nullptr; }));
  KMenuHost* host = KMenuHost::active();
  QTest::keyClick(host, Qt::Key_Down);
  ASSERT_TRUE(qobject_cast<KMenuItem*>(QApplication::focusWidget()));
  EXPECT_EQ(qobject_cast<KMenuItem*>(QApplication::focusWidget())->label(), f->t("roles"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  pump();
  // Checks the host for null before asking for its levels, since the condition runs repeatedly.
  // Two levels mean that Right opened the roles submenu.
  ASSERT_TRUE(waitFor([] { return KMenuHost::active() && KMenuHost::active()->levelCount() == 2; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  // Accepts a host that is still closing as well as one that is gone, because the host can remain
  // active for a moment after Escape.
  ASSERT_TRUE(waitFor([] { return KMenuHost::active() == nullptr || KMenuHost::active()->closing(); }));
  // Moving through the roles by keyboard must not toggle one on the way.
  EXPECT_EQ(rest.count("PUT", QStringLiteral("/guilds/g1/members/u0/roles/r1")), 0);
}

TEST_F(MemberActionsMenu, ASecondToggleUndoesTheFirst) {
  MemberAdminList* list = showMembers(3);
  ASSERT_NE(list, nullptr);
  MemberAdminRow* row = list->rowOf(QStringLiteral("u0"));
  ASSERT_NE(row, nullptr);
  GuildAdminDeps deps = guildAdminDeps(*f->root.state);
  // Both calls get the same row->member(), whose roles the first call updates. The second
  // therefore sees r2 as held and sends DELETE instead of another PUT. The row is used again after
  // the request, so a toggle must not rebuild the list.
  await(toggleMemberRole(row->editButton(), deps, QStringLiteral("g1"), row->member(), QStringLiteral("r2")), 5000);
  EXPECT_EQ(rest.count("PUT", QStringLiteral("/guilds/g1/members/u0/roles/r2")), 1);
  EXPECT_TRUE(memberHasRole(row->member()->member, QStringLiteral("r2")));
  await(toggleMemberRole(row->editButton(), deps, QStringLiteral("g1"), row->member(), QStringLiteral("r2")), 5000);
  EXPECT_EQ(rest.count("DELETE", QStringLiteral("/guilds/g1/members/u0/roles/r2")), 1);
  EXPECT_FALSE(memberHasRole(row->member()->member, QStringLiteral("r2")));
}

TEST_F(MemberActionsMenu, CancellingTheBanReasonSendsNothing) {
  MemberAdminList* list = showMembers(3);
  ASSERT_NE(list, nullptr);
  MemberAdminRow* row = list->rowOf(QStringLiteral("u2"));
  ASSERT_NE(row, nullptr);
  GuildAdminDeps deps = guildAdminDeps(*f->root.state);
  // The task is started but not awaited yet: it waits for the dialog's answer, so awaiting it here
  // would block until the timeout. The test answers the dialog first and then awaits the task. The
  // kick, emoji and revoke tests follow the same order.
  auto task = moderateMember(row->editButton(), deps, QStringLiteral("g1"), row->member(), QStringLiteral("ban"));
  ASSERT_TRUE(waitFor([&] { return !KDialogHost::openIn(f->window.get()).isEmpty(); }));
  KDialogHost::openIn(f->window.get()).first()->close(std::nullopt);
  await(std::move(task), 5000);
  pump();
  EXPECT_EQ(rest.count("PUT", QStringLiteral("/guilds/g1/bans/u2")), 0);
  // A cancelled action must stay silent, since a toast would suggest that the ban went through.
  EXPECT_EQ(f->window->findChildren<KToastCard*>().size(), 0) << "no \"saved\" toast";
}

TEST_F(MemberActionsMenu, AKickAsksAPlainQuestionAndSendsNoReason) {
  MemberAdminList* list = showMembers(3);
  ASSERT_NE(list, nullptr);
  MemberAdminRow* row = list->rowOf(QStringLiteral("u2"));
  ASSERT_NE(row, nullptr);
  GuildAdminDeps deps = guildAdminDeps(*f->root.state);
  auto task = moderateMember(row->editButton(), deps, QStringLiteral("g1"), row->member(), QStringLiteral("kick"));
  ASSERT_TRUE(waitFor([&] { return !KDialogHost::openIn(f->window.get()).isEmpty(); }));
  KDialogHost* dialog = KDialogHost::openIn(f->window.get()).first();
  EXPECT_EQ(dialog->findChildren<QLineEdit*>().size(), 0) << "no reason field";
  KButton* yes = buttonWithKey(dialog, QStringLiteral("confirm"));
  ASSERT_NE(yes, nullptr);
  QTest::mouseClick(yes, Qt::LeftButton);
  await(std::move(task), 5000);
  const std::vector<Json> sent = rest.bodies("DELETE", QStringLiteral("/guilds/g1/members/u2"));
  ASSERT_EQ(sent.size(), 1u);
  // Only a null body passes. An empty object, or an object with an empty reason, would fail.
  EXPECT_TRUE(sent[0].is_null());
}

TEST_F(MemberActionsMenu, ANarrowWindowOffersDialogsInsteadOfTheMenu) {
  f->resize(QSize(600, 800));
  MemberAdminList* list = showMembers(3);
  ASSERT_NE(list, nullptr);
  MemberAdminRow* row = list->rowOf(QStringLiteral("u0"));
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row->editButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return !KDialogHost::openIn(f->window.get()).isEmpty(); }));
  EXPECT_EQ(KMenuHost::active(), nullptr);
  // The same click that opens a menu in a wide window opens a dialog at 600 pixels, with one tile
  // for each of the four menu entries.
  EXPECT_EQ(KDialogHost::openIn(f->window.get()).first()->findChildren<KivoraTile*>().size(), 4);
}

class RoleEditorScreen : public GuildSettingsPageTest {};

TEST_F(RoleEditorScreen, ByKeyboardAloneANewRoleIsSavedLastInTheRecord) {
  // The reply brings the new id r9, which the request cannot know. The check at the end looks for
  // that id, so the stored role has to come from the reply and not from the draft.
  rest.on("POST", QStringLiteral("/guilds/g1/roles"),
          Json{{"id", "r9"}, {"name", "Painters"}, {"color", "#78D9E8"}, {"permissions", "1073741825"}, {"hoist", false}});
  ASSERT_NE(open(), nullptr);
  page->selectTab(QStringLiteral("roles"));
  pump();
  KButton* add = buttonWithKey(page->body(), QStringLiteral("newRole"));
  ASSERT_NE(add, nullptr);
  add->setFocus(Qt::TabFocusReason);
  QTest::keyClick(add, Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return f->window->findChild<GuildRoleEditor*>() != nullptr; }));
  GuildRoleEditor* editor = f->window->findChild<GuildRoleEditor*>();
  QLineEdit* name = editor->nameField()->findChild<QLineEdit*>();
  ASSERT_NE(name, nullptr);
  name->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(name, QStringLiteral("Painters"));
  GuildChoiceItem* first = editor->swatches()->item(QStringLiteral("#F2CF66"));
  // A new draft starts on the first swatch, so one press of Right has a known result: the next
  // colour, with the focus moved along with the selection.
  ASSERT_TRUE(first->isChecked());
  first->setFocus(Qt::TabFocusReason);
  QTest::keyClick(first, Qt::Key_Right);
  EXPECT_EQ(editor->draft().color, QStringLiteral("#78D9E8"));
  EXPECT_TRUE(editor->swatches()->item(QStringLiteral("#78D9E8"))->hasFocus());
  QCheckBox* admin = editor->permissionRow(0x40000000);
  ASSERT_NE(admin, nullptr);
  admin->setFocus(Qt::TabFocusReason);
  // Space toggles the box, while Return below submits the editor from the same widget. The two
  // keys must stay distinct, or saving by keyboard would change a permission.
  QTest::keyClick(admin, Qt::Key_Space);
  EXPECT_TRUE(editor->draft().permissions & 0x40000000);
  QTest::keyClick(admin, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return rest.count("POST", QStringLiteral("/guilds/g1/roles")) == 1; }));
  const Json body = rest.bodies("POST", QStringLiteral("/guilds/g1/roles")).front();
  // A new role starts with view, 0x1, and the admin box adds 0x40000000: 1073741824 + 1 =
  // 1073741825, sent as decimal text.
  EXPECT_EQ(body, (Json{{"name", "Painters"}, {"color", "#78D9E8"}, {"permissions", "1073741825"}, {"hoist", false}}));
  ASSERT_TRUE(waitFor([&] { return f->window->findChild<GuildRoleEditor*>() == nullptr; }));
  // Reads the record back through navigation, not from the editor, to show that the shared server
  // record has the new role after r2 without a reload.
  const std::optional<Guild> g = f->root.state->navigation().guild();
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(stringAt(field(g->json(), "roles").back(), "id"), QStringLiteral("r9"));
}

TEST_F(RoleEditorScreen, AFailedSaveKeepsTheEditorOpenAndTheRecordUnchanged) {
  rest.fail("PATCH", QStringLiteral("/guilds/g1/roles/r1"), 403, "forbidden");
  ASSERT_NE(open(), nullptr);
  // Index 1 is Crew, the role with id r1. The dialog's task ends only when the dialog closes, so
  // it runs detached, and TearDown closes the editor that this test leaves open.
  detach(roleDialog(page, guildAdminDeps(*f->root.state), field(guildRecord("1"), "roles")[1]), "editor");
  ASSERT_TRUE(waitFor([&] { return f->window->findChild<GuildRoleEditor*>() != nullptr; }));
  GuildRoleEditor* editor = f->window->findChild<GuildRoleEditor*>();
  EXPECT_EQ(editor->draft().color, QStringLiteral("#91E3AC"));
  // The first swatch is the default for a new role. An edited role must not fall back to it, or
  // saving would silently change its colour.
  EXPECT_FALSE(editor->swatches()->item(QStringLiteral("#F2CF66"))->isChecked()) << "no ring for another colour";
  // The save completes even though the service answers 403. The failure shows in what stays: the
  // editor is open, and r2 is still the last role.
  await(editor->save(), 5000);
  EXPECT_EQ(rest.count("PATCH", QStringLiteral("/guilds/g1/roles/r1")), 1);
  EXPECT_NE(f->window->findChild<GuildRoleEditor*>(), nullptr);
  EXPECT_EQ(stringAt(field(f->root.state->navigation().guild()->json(), "roles").back(), "id"), QStringLiteral("r2"));
}

class EmojiTab : public GuildSettingsPageTest {};

TEST_F(EmojiTab, PromptThenPickerThenUploadWithTheNameAsTyped) {
  FakeFilePicker picker;
  picker.files = {PickedFile{QStringLiteral("saw.png"), {}, QStringLiteral("image/png"), 3, QByteArray("png")}};
  GuildAdminDeps deps = guildAdminDeps(*f->root.state);
  deps.filePicker = &picker;
  page = new GuildSettingsPage(deps, f->window.get());
  f->show(page);
  rest.on("POST", QStringLiteral("/guilds/g1/emojis"), Json{{"id", "e2"}, {"name", " saw "}});
  int reloads = 0;
  // The upload asks for the name first and opens the file chooser only after the confirmation. The
  // callback lets the caller reload, and the counter shows that it runs once.
  auto task = uploadGuildEmoji(page, deps, QStringLiteral("g1"), [&reloads] { ++reloads; });
  ASSERT_TRUE(waitFor([&] { return !KDialogHost::openIn(f->window.get()).isEmpty(); }));
  KDialogHost* dialog = KDialogHost::openIn(f->window.get()).first();
  QLineEdit* field = dialog->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, QStringLiteral(" saw "));
  QTest::mouseClick(buttonWithKey(dialog, QStringLiteral("confirm")), Qt::LeftButton);
  await(std::move(task), 5000);
  EXPECT_EQ(picker.opened, 1);
  ASSERT_EQ(picker.groups.size(), 1);
  EXPECT_EQ(picker.groups[0].extensions, (QStringList{"png", "webp", "gif"}));
  const QList<QByteArray> sent = rest.rawBodies("POST", QStringLiteral("/guilds/g1/emojis"));
  ASSERT_EQ(sent.size(), 1);
  // The upload is multipart and not JSON, so the raw bytes are searched. The blank line ends the
  // part's headers, and the blanks around "saw" show that the name is sent untrimmed.
  EXPECT_TRUE(sent[0].contains("name=\"name\"\r\n\r\n saw \r\n")) << sent[0].toStdString();
  EXPECT_EQ(reloads, 1);
}

TEST_F(EmojiTab, CancellingTheNameOpensNoChooserAndDeletingAGoneEmojiSucceeds) {
  FakeFilePicker picker;
  GuildAdminDeps deps = guildAdminDeps(*f->root.state);
  deps.filePicker = &picker;
  ASSERT_NE(open(), nullptr);
  auto task = uploadGuildEmoji(page, deps, QStringLiteral("g1"), {});
  ASSERT_TRUE(waitFor([&] { return !KDialogHost::openIn(f->window.get()).isEmpty(); }));
  KDialogHost::openIn(f->window.get()).first()->close(std::nullopt);
  await(std::move(task), 5000);
  // The name comes first, so cancelling it must end the task before a file is asked for.
  EXPECT_EQ(picker.opened, 0);
  rest.fail("DELETE", QStringLiteral("/guilds/g1/emojis/e1"), 404, "not_found");
  int reloads = 0;
  await(deleteGuildEmoji(page, deps, QStringLiteral("g1"), QStringLiteral("e1"), [&reloads] { ++reloads; }), 5000);
  EXPECT_EQ(rest.count("DELETE", QStringLiteral("/guilds/g1/emojis/e1")), 1);
  // A 404 means the emoji is already gone, which is the result the user wanted. It counts as
  // success, and the list reloads so that the stale entry disappears.
  EXPECT_EQ(reloads, 1);
}

class InviteDialogPanel : public GuildSettingsPageTest {};

TEST_F(InviteDialogPanel, ANarrowWindowWithoutThePhoneThemeGetsTheAnchoredPanel) {
  f->resize(QSize(600, 800));
  ASSERT_NE(open(), nullptr);
  detach(inviteDialog(page, guildAdminDeps(*f->root.state)), "invite");
  // lastInvitePanel() is a free function and not tied to this page, so the test waits for the open
  // panel before reading it. It returns an optional, asserted before the dereferences.
  ASSERT_TRUE(waitFor([] { return KMenuHost::active() != nullptr; }));
  ASSERT_TRUE(lastInvitePanel().has_value());
  // Width alone does not choose the form here, unlike the member menu, which turns into dialogs at
  // the same 600 pixels.
  EXPECT_EQ(lastInvitePanel()->kind, InvitePanelKind::anchored);
  ASSERT_TRUE(lastInvitePanel()->channel.has_value());
  // c1 is the text channel that useGuild() opened, so the panel invites to the channel in use.
  EXPECT_EQ(stringAt(*lastInvitePanel()->channel, "id"), QStringLiteral("c1"));
  EXPECT_EQ(KMenuHost::active()->panel(0)->width(), 456);
}

class InvitesTab : public GuildSettingsPageTest {};

TEST_F(InvitesTab, ARevokeReloadsTheList) {
  ASSERT_NE(open(), nullptr);
  page->selectTab(QStringLiteral("invites"));
  ASSERT_TRUE(waitFor([&] { return bodyChild<GuildInviteRow>() != nullptr; }));
  GuildInviteRow* row = bodyChild<GuildInviteRow>();
  auto task = row->revoke();
  ASSERT_TRUE(waitFor([&] { return !KDialogHost::openIn(f->window.get()).isEmpty(); }));
  QTest::mouseClick(buttonWithKey(KDialogHost::openIn(f->window.get()).first(), QStringLiteral("confirm")), Qt::LeftButton);
  await(std::move(task), 5000);
  // The path names the invite's code alone, without the server id.
  EXPECT_EQ(rest.count("DELETE", QStringLiteral("/invites/abc")), 1);
  // The row belongs to the body that the reload replaces, so it is not used again after the task
  // ends. The second GET follows the one made when the tab was first shown.
  EXPECT_EQ(page->reloadCount(), 1);
  ASSERT_TRUE(waitFor([&] { return rest.count("GET", QStringLiteral("/guilds/g1/invites")) == 2; }));
}

TEST_F(GuildSettingsPageTest, TheAuditLogShowsTheActionAndTheRawActionAsTooltip) {
  ASSERT_NE(open(), nullptr);
  page->selectTab(QStringLiteral("audit"));
  ASSERT_TRUE(waitFor([&] { return bodyChild<GuildAuditLog>() != nullptr; }));
  pump();
  bool found = false;
  for (QLabel* l : bodyChild<GuildAuditLog>()->findChildren<QLabel*>())
    if (l->toolTip() == QLatin1String("member_kick")) found = l->text() == f->t("auditMemberKick");
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kivora::test
