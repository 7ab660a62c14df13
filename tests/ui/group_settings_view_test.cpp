// The settings of a group conversation as a person uses them, offscreen over
// a service that answers as the test says: the menu by admin right, each
// step's request, nothing sent once the conversation changed under an open
// dialog, the picture's 8 MiB limit, and the invite bar.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "platform/fake/fake_file_picker.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/chat_group_settings.h"
#include "ui/chat/group_settings_rules.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/layout_controls.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

// Checks the settings of a group conversation, first through the plain rule functions, then
// through the real menu, dialogs and invite bar. Nearly everything rests on one group, 950, with
// zoe (5) as an admin, Ana B (6) as a plain member and the viewer (1). A view test picks a menu
// entry with choose(), gives the dialog or the file picker its value and reads the recorded
// request. Answers and picked files that matter must be set before choose(), because the flow
// starts there.
Json groupJson(bool admin, const char* icon = "") {
  // The outer group_admin is the viewer's own right and decides the menu; the one on a recipient
  // is that person's and decides who can still be made an admin.
  return Json{{"id", "950"},
              {"type", "group_dm"},
              {"name", "Weekend"},
              {"group_admin", admin},
              {"icon_url", icon},
              {"recipients", Json::array({Json{{"id", "5"}, {"username", "zoe"}, {"group_admin", true}},
                                          Json{{"id", "6"}, {"username", "ana"}, {"display_name", "Ana B"}},
                                          Json{{"id", "1"}, {"username", "me"}}})}};
}

// The order is kept, so the comparisons below fix the sequence of the menu as well as its entries.
QStringList keysOf(const std::vector<GroupMenuEntry>& entries) {
  QStringList out;
  for (const GroupMenuEntry& e : entries) out << e.key;
  return out;
}

TEST(GroupSettingsRules, AMemberWhoIsNoAdminSeesOnlyLeave) {
  EXPECT_EQ(keysOf(groupMenuEntries(Channel(groupJson(false)))), QStringList({QStringLiteral("chatGroupLeave")}));
  EXPECT_EQ(keysOf(groupMenuEntries(Channel(groupJson(true)))),
            QStringList({QStringLiteral("chatGroupAdd"), QStringLiteral("chatGroupInviteLink"),
                         QStringLiteral("chatGroupAdmin"), QStringLiteral("chatGroupRename"),
                         QStringLiteral("chatGroupPhoto"), QStringLiteral("chatGroupLeave")}));
  // An empty icon_url, as in the two checks above, counts as no picture. With an address set, the
  // entry for removing it stands just before leaving.
  EXPECT_EQ(keysOf(groupMenuEntries(Channel(groupJson(true, "https://cdn.example/g.png")))),
            QStringList({QStringLiteral("chatGroupAdd"), QStringLiteral("chatGroupInviteLink"),
                         QStringLiteral("chatGroupAdmin"), QStringLiteral("chatGroupRename"),
                         QStringLiteral("chatGroupPhoto"), QStringLiteral("chatGroupRemovePhoto"),
                         QStringLiteral("chatGroupLeave")}))
      << "removing the picture only while there is one";
}

// Of the five relationships two remain: 5 is already a member, 8 is blocked and the last has no
// user at all, which must be skipped without harm. That leaves 7 and 9.
TEST(GroupSettingsRules, CandidatesAreFriendsOutsideTheGroupAndMembersWhoAreNoAdmins) {
  const std::vector<Json> relationships = {
      Json{{"type", "friend"}, {"user", {{"id", "5"}, {"username", "zoe"}}}},
      Json{{"type", "friend"}, {"user", {{"id", "7"}, {"username", "bia"}}}},
      Json{{"type", "blocked"}, {"user", {{"id", "8"}, {"username", "x"}}}},
      Json{{"type", "friend"}, {"user", {{"id", "9"}, {"display_name", "Caio"}, {"username", "caio"}}}},
      Json{{"type", "friend"}},
  };
  const Channel group(groupJson(true));
  std::vector<Json> add = groupAddCandidates(relationships, group);
  ASSERT_EQ(add.size(), 2u);
  // Someone without a display name goes by the username; Caio has both and is shown by the display
  // name.
  EXPECT_EQ(groupCandidateName(add[0]), QStringLiteral("bia"));
  EXPECT_EQ(groupCandidateName(add[1]), QStringLiteral("Caio"));
  std::vector<Json> admins = groupAdminCandidates(group, QStringLiteral("1"));
  ASSERT_EQ(admins.size(), 1u) << "zoe is an admin and the viewer is left out";
  EXPECT_EQ(stringAt(admins[0], "id"), QStringLiteral("6"));
  EXPECT_EQ(groupCandidateName(admins[0]), QStringLiteral("Ana B"));
  EXPECT_TRUE(groupAddCandidates({relationships[0]}, group).empty()) << "every friend is in already";
}

// Eight mebibytes are 8 × 1024 × 1024 = 8388608 bytes. That size itself still passes, and one byte
// more doesn't.
TEST(GroupSettingsRules, APictureOfEightMebibytesIsTheLargest) {
  EXPECT_TRUE(groupPictureAccepted(0));
  EXPECT_TRUE(groupPictureAccepted(8388607));
  EXPECT_TRUE(groupPictureAccepted(8388608));
  EXPECT_FALSE(groupPictureAccepted(8388609));
  EXPECT_TRUE(groupPictureExtension(QStringLiteral("a.JPG")));
  EXPECT_TRUE(groupPictureExtension(QStringLiteral("a.webp")));
  EXPECT_FALSE(groupPictureExtension(QStringLiteral("a.svg")));
  // A bare "png" has no dot, so it is a file name without an extension.
  EXPECT_FALSE(groupPictureExtension(QStringLiteral("png")));
}

TEST(GroupSettingsRules, TheInviteLinkCarriesTheCodeAsItsOneParameter) {
  EXPECT_EQ(groupInviteLink(QStringLiteral("kivora.example"), QStringLiteral("abc_DEF-1")),
            QStringLiteral("https://kivora.example/app/?group-invite=abc_DEF-1"));
  // The code is percent-encoded, & as %26 and = as %3D; unencoded, the & would end the value and
  // start a second parameter.
  EXPECT_EQ(groupInviteLink(QStringLiteral("kivora.example"), QStringLiteral("a&b=c")),
            QStringLiteral("https://kivora.example/app/?group-invite=a%26b%3Dc"));
  // Without a code there is no link at all, rather than one with an empty parameter.
  EXPECT_TRUE(groupInviteLink(QStringLiteral("kivora.example"), QString()).isEmpty());
}

class GroupSettingsView : public ::testing::Test {
 protected:
  // The order matters: motion is reduced before any widget exists, and the picker is put into the
  // deps before openGroup() builds the settings from them.
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    screen->deps->filePicker = &picker;
    openGroup(true);
  }
  // Dialogs and the menu are closed first and the screen is pumped, so flows waiting on them can
  // end while the screen still exists. Reduced motion is a global setting and is put back for the
  // tests that follow.
  void TearDown() override {
    for (KDialogHost* d : KDialogHost::openIn(screen->window.get())) d->close(std::nullopt);
    if (KMenuHost* m = KMenuHost::active()) m->dismiss();
    screen->pump();
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  // Puts the group into the state, makes it the open conversation and builds its settings. A test
  // may call it again to change the right or the picture.
  void openGroup(bool admin, const char* icon = "") {
    CommunityArea& community = screen->root.state->community();
    community.setDms({groupJson(admin, icon)});
    community.setRelationships({Json{{"type", "friend"}, {"user", {{"id", "7"}, {"username", "bia"}}}}});
    // The group has to be the open conversation, because a flow stops once another one is open, as
    // the test with the switch shows.
    screen->root.state->navigation()._restoreHistory(
        Location{community.dms().first(), std::nullopt, QStringLiteral("chat")});
    // On the first call the pointer is null and the delete does nothing. Later it removes the old
    // widget, so the window doesn't hold two.
    delete settings;
    settings = new ChatGroupSettings(*screen->deps, community.dms().first(), screen->window.get());
    screen->show(settings);
  }
  // Opens the menu and activates an entry by its object name, which holds the text key and so
  // doesn't depend on the language. A failed assertion in here leaves only this helper; the test
  // itself goes on.
  void choose(const char* key) {
    settings->button()->click();
    ASSERT_TRUE(waitFor([&] { return KMenuHost::active() != nullptr; }));
    KMenuItem* item = KMenuHost::active()->findChild<KMenuItem*>(QStringLiteral("group-menu-") + QLatin1String(key));
    ASSERT_TRUE(item) << key;
    item->activate();
    screen->pump();
  }
  // Takes the last dialog of the list, or null when none is open, which is what the waits test
  // for. Ask for it again after each step instead of keeping the pointer.
  KDialogHost* dialog() {
    const QList<KDialogHost*> open = KDialogHost::openIn(screen->window.get());
    return open.isEmpty() ? nullptr : open.last();
  }
  // Each try pumps the screen before it asks, so the work being waited for can move on. The result
  // is false when the time runs out.
  bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    return QTest::qWaitFor(
        [&] {
          screen->pump(1);
          return done();
        },
        ms);
  }
  QStringList toasts() {
    QStringList out;
    if (KToasts* t = KToasts::of(screen->window.get()))
      for (const auto& toast : t->toasts()) out << toast->text;
    return out;
  }

  // rest and picker stand before screen, so they are destroyed after it and outlive the widgets
  // that use them.
  FakeRest rest;
  FakeFilePicker picker;
  std::unique_ptr<ChatScreen> screen;
  QPointer<ChatGroupSettings> settings;
  // The number is the id given in groupJson(); change the two together.
  const QString group = QStringLiteral("/dms/groups/950");
};

TEST_F(GroupSettingsView, RenameSendsTheTrimmedNameAndBlanksSendNothing) {
  choose("chatGroupRename");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  QLineEdit* field = dialog()->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), QStringLiteral("Weekend"));
  // Selecting everything first makes the insert replace "Weekend" instead of adding to it.
  field->selectAll();
  field->insert(QStringLiteral("   "));
  buttonWithKey(dialog(), QStringLiteral("confirm"))->click();
  screen->pump();
  EXPECT_EQ(rest.count("PATCH", group), 0);

  choose("chatGroupRename");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  // The second round has a new dialog, so the field must be looked up again; the old pointer
  // belongs to the dialog that was confirmed.
  field = dialog()->findChild<QLineEdit*>();
  field->selectAll();
  field->insert(QStringLiteral("  Crew  "));
  buttonWithKey(dialog(), QStringLiteral("confirm"))->click();
  ASSERT_TRUE(waitFor([&] { return rest.count("PATCH", group) == 1; }));
  EXPECT_EQ(rest.lastBody("PATCH", group), (Json{{"name", "Crew"}}));
}

TEST_F(GroupSettingsView, AConversationSwitchUnderAnOpenDialogSendsNothing) {
  choose("chatGroupRename");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  QLineEdit* field = dialog()->findChild<QLineEdit*>();
  field->selectAll();
  field->insert(QStringLiteral("Crew"));
  // The switch comes after the name is typed and before it is confirmed, so only a check made
  // after the dialog returns can stop the request.
  screen->root.openGuildChannel(0, 0);
  screen->pump();
  buttonWithKey(dialog(), QStringLiteral("confirm"))->click();
  screen->pump();
  // A request that must not come gives no condition to wait on, so a short real wait leaves time
  // for a late one to be counted.
  QTest::qWait(50);
  screen->pump();
  EXPECT_EQ(rest.count("PATCH", group), 0);
  EXPECT_TRUE(toasts().isEmpty()) << "the flow ends silently";
}

TEST_F(GroupSettingsView, AddingAFriendPostsItsIdAndAnAdminIsPut) {
  choose("chatGroupAdd");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  KivoraTile* bia = dialog()->findChild<KivoraTile*>(QStringLiteral("group-candidate-7"));
  ASSERT_TRUE(bia);
  // Activating a person's tile is the choice itself; no confirm button follows.
  bia->activate();
  ASSERT_TRUE(waitFor([&] { return rest.count("POST", group + QStringLiteral("/members")) == 1; }));
  EXPECT_EQ(rest.lastBody("POST", group + QStringLiteral("/members")), (Json{{"recipients", Json::array({"7"})}}));

  choose("chatGroupAdmin");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  EXPECT_FALSE(dialog()->findChild<KivoraTile*>(QStringLiteral("group-candidate-5"))) << "already an admin";
  EXPECT_FALSE(dialog()->findChild<KivoraTile*>(QStringLiteral("group-candidate-1"))) << "the viewer";
  dialog()->findChild<KivoraTile*>(QStringLiteral("group-candidate-6"))->activate();
  // The new admin's id travels in the path, so it is the path that shows who was picked.
  ASSERT_TRUE(waitFor([&] { return rest.count("PUT", group + QStringLiteral("/admins/6")) == 1; }));
}

TEST_F(GroupSettingsView, WithEveryFriendInTheGroupTheDialogSaysSo) {
  // This replaces the friends from SetUp with zoe alone, who is already a member, so nobody is
  // left to offer.
  screen->root.state->community().setRelationships(
      {Json{{"type", "friend"}, {"user", {{"id", "5"}, {"username", "zoe"}}}}});
  choose("chatGroupAdd");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  ASSERT_TRUE(dialog()->findChild<QLabel*>(QStringLiteral("group-candidates-empty")));
  EXPECT_EQ(dialog()->findChild<QLabel*>(QStringLiteral("group-candidates-empty"))->text(),
            screen->t("chatPreviewEmpty"));
  dialog()->close(std::nullopt);
  screen->pump();
  EXPECT_EQ(rest.count("POST", group + QStringLiteral("/members")), 0)
      << "a dialog closed without a choice sends nothing";
}

TEST_F(GroupSettingsView, LeavingNeedsTheConfirmation) {
  choose("chatGroupLeave");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  buttonWithKey(dialog(), QStringLiteral("cancel"))->click();
  screen->pump();
  EXPECT_EQ(rest.count("POST", group + QStringLiteral("/leave")), 0);
  choose("chatGroupLeave");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  // The confirm button carries the same text key as the menu entry; looking inside the dialog
  // finds the button.
  buttonWithKey(dialog(), QStringLiteral("chatGroupLeave"))->click();
  ASSERT_TRUE(waitFor([&] { return rest.count("POST", group + QStringLiteral("/leave")) == 1; }));
}

TEST_F(GroupSettingsView, APictureOneByteOverEightMebibytesIsRefusedBeforeAnythingIsSent) {
  const QString upload = QStringLiteral("/channels/950/attachments");
  rest.on("POST", upload, Json{{"id", "att-1"}});
  PickedFile big;
  big.name = QStringLiteral("big.png");
  big.bytes = QByteArray(8388609, 'x');
  // Bytes and length are kept equal, so the result is the same whichever of the two the limit is
  // checked against.
  big.length = 8388609;
  picker.files = {big};
  choose("chatGroupPhoto");
  // The toast marks the end of the refused flow, so the zero below isn't merely read too early.
  ASSERT_TRUE(waitFor([&] { return !toasts().isEmpty(); }));
  EXPECT_EQ(toasts().front(), screen->t("attach") + QStringLiteral(" · 8 MB"));
  EXPECT_EQ(rest.count("POST", upload), 0);

  PickedFile exact = big;
  exact.bytes = QByteArray(8388608, 'x');
  exact.length = 8388608;
  picker.files = {exact};
  choose("chatGroupPhoto");
  // Eight mebibytes go through the upload's body and the recording transport:
  // on a loaded machine that alone can take longer than the usual wait.
  ASSERT_TRUE(waitFor([&] { return rest.count("PATCH", group) == 1; }, 30000));
  EXPECT_EQ(rest.count("POST", upload), 1);
  // The icon id is the one the upload was answered with, so the upload has to finish before the
  // group is changed.
  EXPECT_EQ(rest.lastBody("PATCH", group), (Json{{"icon_id", "att-1"}}));
  EXPECT_TRUE(rest.rawBodies("POST", upload).front().contains("expected_user_id"));
}

TEST_F(GroupSettingsView, TheInviteLinkIsCopiedAndShown) {
  rest.on("POST", group + QStringLiteral("/invite"), Json{{"code", "abc"}});
  choose("chatGroupInviteLink");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  QLabel* link = dialog()->findChild<QLabel*>(QStringLiteral("group-invite-link"));
  ASSERT_TRUE(link);
  // Only the start and the end are fixed, because the host between them comes from the screen's
  // setup.
  EXPECT_TRUE(link->text().endsWith(QStringLiteral("/app/?group-invite=abc"))) << link->text().toStdString();
  EXPECT_TRUE(link->text().startsWith(QStringLiteral("https://")));
}

TEST_F(GroupSettingsView, RemovingThePictureSendsANullIcon) {
  // The entry for removing exists only while the group has a picture, so the group is opened anew
  // with one.
  openGroup(true, "https://cdn.example/g.png");
  choose("chatGroupRemovePhoto");
  ASSERT_TRUE(waitFor([&] { return rest.count("PATCH", group) == 1; }));
  EXPECT_TRUE(rest.lastBody("PATCH", group)["icon_id"].is_null());
  // A key that is absent can read as null too; this check tells an explicit null from a body
  // without icon_id.
  EXPECT_TRUE(rest.lastBody("PATCH", group).contains("icon_id"));
}

TEST_F(GroupSettingsView, TheInviteBarJoinsOrDismissesAndStaysAfterAFailure) {
  const QString code = QString(43, QLatin1Char('A'));
  const QString accept = QStringLiteral("/dms/group-invites/%1/accept").arg(code);
  auto* banner = new ChatGroupInviteBanner(*screen->deps, screen->window.get());
  screen->show(banner);
  EXPECT_FALSE(banner->isVisible()) << "no invite pending";
  // The link only makes the invite pending and the bar visible; joining waits for the button.
  await(screen->root.state->navigation().handleLink(QStringLiteral("kivora://group-invite/") + code));
  screen->pump();
  EXPECT_TRUE(banner->isVisible());

  rest.fail("POST", accept, 500, "server_error");
  banner->joinButton()->click();
  // busy() is also false before the click, so the counted request shows the attempt was made and
  // busy() that it is over.
  ASSERT_TRUE(waitFor([&] { return rest.count("POST", accept) == 1 && !banner->busy(); }));
  EXPECT_TRUE(banner->isVisible()) << "the invite stays pending";
  EXPECT_TRUE(banner->joinButton()->isEnabled());

  banner->cancelButton()->click();
  screen->pump();
  EXPECT_FALSE(banner->isVisible());
  // The state must have dropped the invite as well; a bar that was only hidden could come back.
  EXPECT_FALSE(screen->root.state->navigation().pendingGroupInvite());
}

}  // namespace
}  // namespace kivora::test
