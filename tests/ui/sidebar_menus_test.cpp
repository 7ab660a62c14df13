// The sidebar's channel and category menus and the server menu with its
// header drop-down, built fresh at each opening from the state: entries by
// rights, membership and pins, the category loops one request at a time,
// renaming, and leaving a server the service may already have let go.
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include "ui/shell_neighbours.h"
#include "ui/sidebar/channel_sidebar.h"
#include "ui/footer/user_footer.h"

#include "sidebar_scene.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/sidebar/server_menu.h"
#include "ui/sidebar/sidebar_menus.h"

namespace kivora::test {
namespace sidebar_menus {
namespace {

// Tests the menus as plain lists of MenuAction: a test puts server g1 into the state, builds a
// menu, and compares its labels or taps one entry. The effect is then read from the requests
// counted by rest, the calls recorded by neighbours, the clipboard or the state. Rights,
// membership and pins are read when a menu is built, so a test builds a new one after changing
// them. Requests are asynchronous: a test waits for those it expects, and lets a short time pass
// before it counts one that must not come.
Json channel(const char* id, const char* type, const char* parent = nullptr) {
  Json c = {{"id", id}, {"guild_id", "g1"}, {"type", type}, {"name", std::string("name-") + id}};
  if (parent) c["parent_id"] = parent;
  return c;
}

QStringList labels(const std::vector<MenuAction>& actions) {
  QStringList out;
  for (const MenuAction& a : actions) out << a.label;
  return out;
}

// Returns a pointer into actions, or null when no label matches. The pointer is good only while
// the vector lives: tapping in the same expression that builds the menu works, because the
// temporary lasts to the end of that statement, but keeping the pointer longer needs a named
// vector.
const MenuAction* find(const std::vector<MenuAction>& actions, const char* label) {
  for (const MenuAction& a : actions)
    if (a.label == QLatin1String(label)) return &a;
  return nullptr;
}

class Menus : public SidebarScene {
 protected:
  void SetUp() override {
    // The base part runs first, since the lines below use the inherited window.
    SidebarScene::SetUp();
    view = new QWidget(window.get());
    view->setGeometry(10, 10, 200, 40);
    window->show();
    settleWidgets();
  }

  // One server "g1" with a category "k" of three channels and a channel
  // outside it; `owner` makes the user its owner (every right).
  void scene(bool owner, Json extra = Json::object(), bool member = true) {
    // The signed-in user has the id 1, so an owner_id of 99 makes the server someone else's.
    Json g = {{"id", "g1"},
              {"name", "One"},
              {"owner_id", owner ? "1" : "99"},
              {"channels", Json::array({channel("t0", "text"), channel("k", "category"), channel("c1", "text", "k"),
                                        channel("c2", "voice", "k"), channel("c3", "text", "k")})}};
    // Fields of extra are written last, so they can add a field such as mandatory_membership or
    // replace one set above.
    for (auto it = extra.begin(); it != extra.end(); ++it) g[it.key()] = it.value();
    // Without membership the state is left as it was, including a g1 from an earlier call. A test
    // that wants an outsider after a member scene must empty the guild list first.
    if (member) {
      h->state->community().setGuilds({Guild(g)});
      h->openGuildChannel(0, 0);
    }
    // A separate copy that later changes to the state do not reach. It is set for outsiders too,
    // so channelOf and the server menu work without membership.
    guild = Guild(g);
    settleWidgets();
  }
  SidebarDeps deps() { return sidebarDeps(*h->state, neighbours); }
  // An unknown id gives a channel built from an empty object and not a failure, so a misspelt id
  // shows only in what the menu does with it.
  Channel channelOf(const char* id) const {
    for (const Channel& c : guild->channels())
      if (c.id() == QLatin1String(id)) return c;
    return Channel(Json::object());
  }
  // Takes the last of the open dialogs, or null when there is none, which is what the waits in the
  // tests poll for.
  KDialogHost* dialog() const {
    const auto open = KDialogHost::openIn(window.get());
    return open.isEmpty() ? nullptr : open.last();
  }
  // Answers the open question or prompt: the text (for a prompt) and confirm.
  void answer(bool confirm, std::optional<QString> text = std::nullopt) {
    // An ASSERT in a helper leaves only the helper. The failure is recorded, but the calling test
    // goes on after answer returns.
    ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
    if (text) {
      auto* field = dialog()->findChild<QLineEdit*>();
      ASSERT_NE(field, nullptr);
      // Typed, as a person does: the typing replaces the name shown.
      field->selectAll();
      QTest::keyClicks(field, *text);
    }
    KButton* button = buttonWithKey(dialog(), confirm ? QStringLiteral("confirm") : QStringLiteral("cancel"));
    ASSERT_NE(button, nullptr);
    button->click();
    settleWidgets();
  }
  // Changes a copy of the settings and sets it back whole, so the other settings survive. The
  // given ids replace the old pins and keep their order, which decides the move entries.
  void pins(QStringList ids) {
    Json settings = h->state->desktop().settings();
    Json list = Json::array();
    for (const QString& id : ids) list.push_back(id.toStdString());
    settings["pinned_guilds"] = list;
    h->state->desktop().setSettings(settings);
  }

  QWidget* view = nullptr;
  std::optional<Guild> guild;
};

TEST_F(Menus, SidebarMenusEntriesFollowTheRightToManageChannels) {
  scene(false);
  const SidebarDeps d = deps();
  EXPECT_EQ(labels(channelMenu(view, d, channelOf("c1"))),
            (QStringList{"markRead", "muteDuration", "notifications", "invite"}));
  EXPECT_EQ(labels(categoryMenu(view, d, channelOf("k"))), (QStringList{"markRead", "muteOneHour", "copyId"}));
  // The same server again, now owned by the user, so the differences below come from the rights
  // alone.
  scene(true);
  const SidebarDeps manager = deps();
  EXPECT_EQ(labels(channelMenu(view, manager, channelOf("c1"))),
            (QStringList{"markRead", "muteDuration", "notifications", "invite", "edit"}));
  // A voice channel gets the same list.
  EXPECT_EQ(labels(channelMenu(view, manager, channelOf("c2"))), labels(channelMenu(view, manager, channelOf("c1"))));
  // arrangedMenuActions puts the dividers in, each labelled with a dash; the member's category
  // menu above is compared as built and so has none.
  EXPECT_EQ(labels(arrangedMenuActions(categoryMenu(view, manager, channelOf("k")))),
            (QStringList{"markRead", "muteOneHour", "newChannel", "edit", "-", "copyId"}));
}

TEST_F(Menus, SidebarMenusMuteDurationAndNotificationsOpenTheChannelsPreferencesAtTheRow) {
  scene(false);
  // Kept in a variable because two entries are looked up and tapped in it.
  const auto menu = channelMenu(view, deps(), channelOf("c1"));
  find(menu, "muteDuration")->onTapAt(QRectF(1, 2, 3, 4));
  find(menu, "notifications")->onTap();
  // Both entries make the same call, so the recorded anchors are what tells them apart: onTapAt
  // hands on the tapped rectangle, while onTap has none to give.
  EXPECT_EQ(neighbours.calls, (QStringList{"notifications:c1:channel", "notifications:c1:channel"}));
  EXPECT_EQ(neighbours.anchors[0], std::optional<QRectF>(QRectF(1, 2, 3, 4)));
  EXPECT_EQ(neighbours.anchors[1], std::nullopt);
}

TEST_F(Menus, SidebarMenusCategoryMuteStopsAtTheFirstRefusal) {
  scene(false);
  // The refusal sits on the middle child so that both sides can be seen: c1 before it is muted and
  // c3 after it must not be asked.
  rest.fail("PATCH", QStringLiteral("/channels/c2/notification-settings"), 500, "server_error");
  find(categoryMenu(view, deps(), channelOf("k")), "muteOneHour")->onTap();
  ASSERT_TRUE(
      waitUntil([&] { return rest.count("PATCH", QStringLiteral("/channels/c2/notification-settings")) == 1; }));
  settleWidgets();
  // A loop that wrongly went on would send c3 only after the refusal of c2 had arrived. Without
  // this pause the count of 0 below could be read too early to notice.
  QTest::qWait(50);
  EXPECT_EQ(rest.count("PATCH", QStringLiteral("/channels/c1/notification-settings")), 1);
  EXPECT_EQ(rest.count("PATCH", QStringLiteral("/channels/c3/notification-settings")), 0);
  EXPECT_EQ(rest.count("PATCH", QStringLiteral("/channels/k/notification-settings")), 0) << "not the category itself";
  EXPECT_EQ(rest.lastBody("PATCH", QStringLiteral("/channels/c1/notification-settings")), (Json{{"mute_for", "1h"}}));
}

TEST_F(Menus, SidebarMenusCategoryMarkReadTriesEveryChild) {
  scene(false);
  // Each channel gets a single message named after it, so the acknowledged path shows whose
  // message was used: c2 leads to m-c2.
  for (const char* id : {"c1", "c2", "c3"})
    rest.on("GET", QStringLiteral("/channels/%1/messages").arg(id), Json::array({{{"id", std::string("m-") + id}}}));
  rest.fail("POST", QStringLiteral("/channels/c2/messages/m-c2/ack"), 500, "server_error");
  find(categoryMenu(view, deps(), channelOf("k")), "markRead")->onTap();
  // The requests go one at a time in channel order, so once c3 is acknowledged the counts for c1
  // and c2 are final. Reaching c3 also shows that the refusal of c2 did not end the loop, unlike
  // muting.
  ASSERT_TRUE(waitUntil([&] { return rest.count("POST", QStringLiteral("/channels/c3/messages/m-c3/ack")) == 1; }));
  EXPECT_EQ(rest.count("POST", QStringLiteral("/channels/c1/messages/m-c1/ack")), 1);
  EXPECT_EQ(rest.count("POST", QStringLiteral("/channels/c2/messages/m-c2/ack")), 1);
}

TEST_F(Menus, SidebarMenusRenameSendsTheNameOnlyWhenConfirmed) {
  scene(true);
  find(channelMenu(view, deps(), channelOf("c1")), "edit")->onTap();
  answer(false);
  // Gives a request sent despite the cancel time to arrive before it is counted.
  QTest::qWait(50);
  EXPECT_EQ(rest.count("PATCH", QStringLiteral("/channels/c1")), 0);
  find(channelMenu(view, deps(), channelOf("c1")), "edit")->onTap();
  answer(true, QStringLiteral("renamed"));
  ASSERT_TRUE(waitUntil([&] { return rest.count("PATCH", QStringLiteral("/channels/c1")) == 1; }));
  // The body holds the name alone, so a rename sends none of the channel's other fields.
  EXPECT_EQ(rest.lastBody("PATCH", QStringLiteral("/channels/c1")), (Json{{"name", "renamed"}}));
}

TEST_F(Menus, SidebarMenusChannelRenameStopsWhenItsRowWentButCategoryRenameIsSent) {
  scene(true);
  // A widget apart from view, so that it can be deleted while the fixture's own stays.
  auto* row = new QWidget(window.get());
  find(channelMenu(row, deps(), channelOf("c1")), "edit")->onTap();
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
  // Deleted only once the prompt is open, which is the case in question: the prompt outlives the
  // row it was opened from and can still be confirmed.
  delete row;
  answer(true, QStringLiteral("gone"));
  QTest::qWait(50);
  EXPECT_EQ(rest.count("PATCH", QStringLiteral("/channels/c1")), 0);

  auto* categoryRow = new QWidget(window.get());
  find(categoryMenu(categoryRow, deps(), channelOf("k")), "edit")->onTap();
  ASSERT_TRUE(waitUntil([&] { return dialog() != nullptr; }, 3000));
  delete categoryRow;
  // The same steps as for the channel, but the category's rename does not depend on its row, so
  // this time the confirmed name is sent.
  answer(true, QStringLiteral("still"));
  ASSERT_TRUE(waitUntil([&] { return rest.count("PATCH", QStringLiteral("/channels/k")) == 1; }));
  EXPECT_EQ(rest.lastBody("PATCH", QStringLiteral("/channels/k")), (Json{{"name", "still"}}));
}

TEST_F(Menus, SidebarMenusCopyIdCopiesTheCategorysOwnId) {
  scene(false);
  find(categoryMenu(view, deps(), channelOf("k")), "copyId")->onTap();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("k"));
}

// ---- the server menu ------------------------------------------------------------

struct PinRow {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  int pinned;    // how many servers are pinned
  int position;  // where "g1" is among them; -1: not pinned
  QStringList expected;
  // Speaks of the first entry only, the one that pins or unpins.
  bool pinEnabled;
};

// Takes the Menus fixture and adds the parameter, so each row starts with a fresh scene and none
// sees another's pins.
class ServerMenuPins : public Menus, public testing::WithParamInterface<PinRow> {};

TEST_P(ServerMenuPins, ServerMenuPinEntries) {
  const PinRow& r = GetParam();
  QList<Guild> guilds;
  QStringList order;
  // Makes g1 and x1 to x5. Five others are needed for the row where every pinned server is a
  // different one.
  for (int i = 0; i < 6; ++i) {
    const std::string id = i == 0 ? "g1" : "x" + std::to_string(i);
    guilds << Guild(Json{{"id", id}, {"name", id}, {"channels", Json::array()}});
  }
  h->state->community().setGuilds(guilds);
  QStringList pinned;
  // Counts the other servers apart from the slot, so g1 takes a place without using up a number:
  // five pins with position 2 give x1, x2, g1, x3, x4, and position -1 gives x1 to x5.
  int other = 1;
  for (int i = 0; i < r.pinned; ++i)
    pinned << (i == r.position ? QStringLiteral("g1") : QStringLiteral("x%1").arg(other++));
  pins(pinned);
  const auto actions = pinActions(view, deps(), guilds.first());
  EXPECT_EQ(labels(actions), r.expected);
  // Relies on the pin entry coming first in the list. With five others pinned it is still listed
  // but disabled, while unpinning stays enabled at five.
  EXPECT_EQ(actions.front().enabled, r.pinEnabled);
}

// The rows go through the ends of the list: a sole pin cannot move, the first of five only down,
// the last only up, and one between them both ways.
INSTANTIATE_TEST_SUITE_P(Table, ServerMenuPins,
                         testing::Values(PinRow{"NoPins", 0, -1, {"pinServer"}, true},
                                         PinRow{"OneOtherPinned", 1, -1, {"pinServer"}, true},
                                         PinRow{"FivePinnedASixthIsDisabled", 5, -1, {"pinServer"}, false},
                                         PinRow{"TheOnlyPin", 1, 0, {"unpinServer"}, true},
                                         PinRow{"TheFirstOfFive", 5, 0, {"unpinServer", "moveDown"}, true},
                                         PinRow{"TheLastOfFive", 5, 4, {"unpinServer", "moveUp"}, true},
                                         PinRow{"InTheMiddle", 5, 2, {"unpinServer", "moveUp", "moveDown"}, true}),
                         [](const testing::TestParamInfo<PinRow>& info) { return std::string(info.param.name); });

TEST_F(Menus, ServerMenuForAMemberAndForAServerOutsideTheList) {
  scene(false);
  EXPECT_EQ(labels(serverMenu(view, deps(), *guild)),
            (QStringList{"markRead", "muteDuration", "notifications", "pinServer", "invite", "copyId", "leaveServer"}));
  // Two things change at once here: the user becomes the owner and membership becomes mandatory.
  // The menu gains serverSettings and no longer offers leaveServer.
  scene(true, Json{{"mandatory_membership", true}});
  EXPECT_EQ(labels(serverMenu(view, deps(), *guild)), (QStringList{"markRead", "muteDuration", "notifications",
                                                                   "pinServer", "invite", "serverSettings", "copyId"}));
  // The header's list brings its own dividers, including the one at the end, so it is compared as
  // returned.
  EXPECT_EQ(labels(serverHeaderActions(view, deps(), *guild)),
            (QStringList{"guildOverview", "-", "invite", "serverSettings", "newChannel", "createEvent", "-",
                         "notifications", "markRead", "-"}));
  // A server opened only for its settings: the user is no member.
  h->state->community().setGuilds({});
  // The list was emptied just above because this call leaves the state alone; otherwise the g1 of
  // the scene before would still make the user a member.
  scene(false, Json::object(), false);
  EXPECT_EQ(labels(serverMenu(view, deps(), *guild)), (QStringList{"invite", "copyId"}));
}

TEST_F(Menus, ShellHooksWithoutTheirScreensLeaveTheirEntriesOut) {
  // The shell's own hooks: new groups and feedback have no screen yet, so
  // no entry leads to them; invitations (the server settings' invite
  // dialog), new events (the event editor) and sharing a profile have theirs.
  StateShellNeighbours shell(*h->state);
  // The user owns the server, so no entry is missing for lack of rights and any absence comes from
  // the hooks.
  scene(true);
  SidebarDeps real = sidebarDeps(*h->state, shell);
  const QStringList server = labels(serverMenu(view, real, *guild));
  EXPECT_TRUE(server.contains(QStringLiteral("invite"))) << server.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(server.contains(QStringLiteral("copyId")));
  const QStringList header = labels(serverHeaderActions(view, real, *guild));
  EXPECT_TRUE(header.contains(QStringLiteral("invite")));
  EXPECT_TRUE(header.contains(QStringLiteral("newChannel"))) << "a hook with its screen stays";
  EXPECT_TRUE(header.contains(QStringLiteral("createEvent"))) << "the event editor is there";
  UserFooter footer(footerDeps(*h->state, shell), window.get());
  QStringList identity;
  for (const MenuAction& a : footer.identityMenu()) identity << a.label;
  // The exact list is compared and not single entries, so an entry for a screen that is not there
  // yet would fail the test.
  EXPECT_EQ(identity, (QStringList{"profile", "copyHandle", "shareProfile"}));
  auto* sidebar = new ChannelSidebar(real, false, window.get());
  settleWidgets();
  EXPECT_NE(sidebar->findChild<QWidget*>(QStringLiteral("sidebar-invite")), nullptr) << "the invite entry has its screen";
  // The recording hooks offer everything: the same places show the entries.
  EXPECT_TRUE(labels(serverMenu(view, deps(), *guild)).contains(QStringLiteral("invite")));
}

TEST_F(Menus, ServerMenuInviteTakesTheFirstTextChannelOrNone) {
  scene(false);
  // t0 is the text channel outside the category. The second server has a voice channel only, and
  // its entry still calls the hook, with no channel to name.
  find(serverMenu(view, deps(), *guild), "invite")->onTap();
  h->state->community().setGuilds(
      {Guild(Json{{"id", "g2"}, {"name", "Two"}, {"channels", Json::array({channel("vv", "voice")})}})});
  find(serverMenu(view, deps(), h->state->community().guilds().first()), "invite")->onTap();
  EXPECT_EQ(neighbours.calls, (QStringList{"invite:t0", "invite:none"}));
}

TEST_F(Menus, ServerMenuLeavingAskedFirstAndAServerAlreadyLeftStillGoesHome) {
  scene(false);
  find(serverMenu(view, deps(), *guild), "leaveServer")->onTap();
  answer(false);
  QTest::qWait(50);
  EXPECT_EQ(rest.count("DELETE", QStringLiteral("/guilds/g1/members/@me")), 0) << "cancelled: nothing sent";
  EXPECT_EQ(h->state->community().guilds().size(), 1);

  // A 404 means that the service no longer counts the user as a member, so the outcome wanted is
  // already there: the server is dropped and the home page opens as after a successful leave.
  rest.fail("DELETE", QStringLiteral("/guilds/g1/members/@me"), 404, "unknown_member");
  find(serverMenu(view, deps(), *guild), "leaveServer")->onTap();
  answer(true);
  ASSERT_TRUE(waitUntil([&] { return h->state->community().guilds().isEmpty(); }));
  // The total over both attempts is one, so the confirmed leave was sent once and not repeated
  // after the 404.
  EXPECT_EQ(rest.count("DELETE", QStringLiteral("/guilds/g1/members/@me")), 1);
  EXPECT_EQ(h->state->navigation().page(), QStringLiteral("home"));
}

TEST_F(Menus, ServerMenuARefusedLeaveChangesNothing) {
  scene(false);
  // Unlike the 404 above, a 500 says nothing about the membership, so the server must stay in the
  // list.
  rest.fail("DELETE", QStringLiteral("/guilds/g1/members/@me"), 500, "server_error");
  find(serverMenu(view, deps(), *guild), "leaveServer")->onTap();
  answer(true);
  ASSERT_TRUE(waitUntil([&] { return rest.count("DELETE", QStringLiteral("/guilds/g1/members/@me")) == 1; }));
  // The request is counted before its refusal has been handled. The pause lets a wrong removal
  // happen first, so that the size below would show it.
  QTest::qWait(50);
  settleWidgets();
  EXPECT_EQ(h->state->community().guilds().size(), 1);
}

}  // namespace
}  // namespace sidebar_menus
}  // namespace kivora::test
