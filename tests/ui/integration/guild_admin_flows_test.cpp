// Server administration against the development service, signed in as Ana,
// the owner of Ana's Workshop: a server made from a template with its icon
// (and with the icon refused: still listed and opened), one create request
// for a double click, joining through a link and through a typed code, a
// late preview dropped after the invite text changed, the member actions
// as the service saw them, emojis and roles into the guild record.
#include <QBuffer>
#include <QImage>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "model/records/guild.h"
#include "platform/fake/fake_file_picker.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "support/dev_service_suite.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/guild_admin/guild_admin_rules.h"
#include "ui/guild_admin/guild_create_page.h"
#include "ui/guild_admin/guild_emoji_tab.h"
#include "ui/guild_admin/guild_invite_preview_card.h"
#include "ui/guild_admin/guild_member_actions.h"
#include "ui/guild_admin/guild_roles_tab.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Runs the server administration pages, dialogs and actions against a development service and
// checks them by the requests the client made, the guild records in its state and what the window
// shows. SetUp signs in and prepares an icon for the fake picker; `deps` hands that picker to the
// code under test and `page` shows the create or join page. An action that asks through a dialog
// is started first, answered by a click, and only then awaited. TearDown closes open dialogs
// before the window goes and clears the faults a test has set.
constexpr int kAdminWait = 15000;
constexpr const char* kAdminAnaEmail = "ana@kivora.test";
constexpr const char* kAdminAnaPassword = "kivora-ana";
const QString kAdminWorkshop = QStringLiteral("200000000000000020");

// `picker` is declared before `h` and so outlives the window, whose pages were given its address
// through `deps`.
class GuildAdminFlows : public DevServiceSuite {
 protected:
  void SetUp() override {
    DevServiceSuite::SetUp();
    // A fatal failure in the base SetUp returns only from that function. Without this check the
    // code below would go on without a working service.
    if (HasFatalFailure()) return;
    KMotion::setUserReduceMotion(true);
    h = std::make_unique<WidgetFixture>(
        WidgetFixtureOptions{.state = {.signedIn = false, .texts = true, .service = service}});
    h->root.initialize();
    h->root.signIn(kAdminAnaEmail, kAdminAnaPassword);
    ASSERT_TRUE(h->root.state->session().signedIn());
    picker.files = {PickedFile{QStringLiteral("icon.png"), {}, QStringLiteral("image/png"), 0, QByteArray()}};
    // The length is taken from the bytes after they are set, so the picked file reports the size
    // it really has.
    picker.files[0].bytes = pngBytes();
    picker.files[0].length = picker.files[0].bytes->size();
  }
  // SetUp may have stopped early, so both pointers are checked. Closing with no answer and
  // settling lets an action that still waits on a dialog finish while its window exists.
  void TearDown() override {
    if (h) {
      for (KDialogHost* d : KDialogHost::openIn(h->window.get())) d->close(std::nullopt);
      h->settle();
    }
    h.reset();
    if (service) service->clearFaults();
  }
  // Encodes a real image, so the upload carries a valid PNG and not filler bytes.
  static QByteArray pngBytes() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
  }
  // Starts from the application's own deps and swaps only the file picker, so the rest runs as it
  // does in use.
  GuildAdminDeps deps() {
    GuildAdminDeps d = guildAdminDeps(*h->root.state);
    d.filePicker = &picker;
    return d;
  }
  GuildCreatePage* page(bool join) {
    auto* p = new GuildCreatePage(deps(), join, {}, h->window.get());
    h->show(p);
    // A page made after the window shows stays hidden until shown.
    p->show();
    // A test may build a second page while the first is still in the window; raising puts the new
    // one on top.
    p->raise();
    h->settle();
    return p;
  }
  // Entries are compared whole, method and path: an upload to a guild's `/icon` does not add to
  // the count of `POST /guilds`.
  int count(const QString& request) const { return static_cast<int>(h->root.requests().count(request)); }
  // Searches by name because the service gives a new server its id, which the test cannot know
  // beforehand. Null when no such server is listed.
  const Guild* listed(const QString& name) const {
    for (const Guild& g : h->root.state->community().guilds())
      if (g.name() == name) return &g;
    return nullptr;
  }
  bool until(const std::function<bool()>& done) { return waitUntil(done, kAdminWait); }

  FakeFilePicker picker;
  std::unique_ptr<WidgetFixture> h;
};

TEST_F(GuildAdminFlows, AServerFromATemplateWithAnIconIsListedAndOpened) {
  GuildCreatePage* p = page(false);
  ASSERT_TRUE(p->desktop());
  p->chooseTemplate(QStringLiteral("music"));
  ASSERT_TRUE(p->customizing());
  // The spaces on both sides are deliberate: the lookup below finds the server only under the
  // trimmed name.
  p->nameController()->setText(QStringLiteral("  Band Room  "));
  await(p->pickIcon(), kAdminWait);
  ASSERT_TRUE(p->icon().has_value());
  EXPECT_EQ(picker.groups.front().extensions, (QStringList{"png", "jpg", "jpeg", "webp"}));
  // One call makes the server and then sends its icon. The counts below tell the two requests
  // apart, and the icon address in the listed record shows that the upload's result got there.
  await(p->create(), kAdminWait);
  const Guild* made = listed(QStringLiteral("Band Room"));
  ASSERT_NE(made, nullptr) << "the trimmed name";
  EXPECT_FALSE(made->json().value("icon_url", Json()).is_null());
  EXPECT_EQ(count(QStringLiteral("POST /guilds")), 1);
  EXPECT_EQ(count(QStringLiteral("POST /guilds/") + made->id() + QStringLiteral("/icon")), 1);
  EXPECT_TRUE(until([&] { return h->root.state->navigation().guildId() == made->id(); }));
  EXPECT_FALSE(p->creating());
}

TEST_F(GuildAdminFlows, ARefusedIconStillListsAndOpensTheServer) {
  // With this fault the icon is refused while the server itself is still made, which splits the
  // two steps of `create`.
  service->setFaults({{"moderation", true}});
  GuildCreatePage* p = page(false);
  p->chooseTemplate(QStringLiteral("gaming"));
  p->nameController()->setText(QStringLiteral("Refused Icon"));
  await(p->pickIcon(), kAdminWait);
  await(p->create(), kAdminWait);
  const Guild* made = listed(QStringLiteral("Refused Icon"));
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(until([&] { return h->root.state->navigation().guildId() == made->id(); }));
  EXPECT_FALSE(h->window->findChildren<KToastCard*>().isEmpty()) << "the icon's refusal is its own message";
  EXPECT_EQ(count(QStringLiteral("POST /guilds")), 1);
}

TEST_F(GuildAdminFlows, ADoubleClickSendsOneCreateRequest) {
  GuildCreatePage* p = page(false);
  p->chooseTemplate(QStringLiteral("study"));
  p->nameController()->setText(QStringLiteral("Twice"));
  h->settle();
  KButton* create = buttonWithKey(p, QStringLiteral("createAction"));
  ASSERT_NE(create, nullptr);
  QTest::mouseClick(create, Qt::LeftButton);
  // Follows at once, with no wait in between, so it arrives while the first create is still
  // running and must be ignored.
  QTest::mouseClick(create, Qt::LeftButton);
  // Waiting for `creating` to end as well means the count is read after the whole create has
  // finished, not halfway through.
  ASSERT_TRUE(until([&] { return listed(QStringLiteral("Twice")) != nullptr && !p->creating(); }));
  EXPECT_EQ(count(QStringLiteral("POST /guilds")), 1);
}

TEST_F(GuildAdminFlows, ALinkToAServerAlreadyJoinedOpensItAndTheTypedCodePreviews) {
  // Leaves for another page first, so finding the join page open afterwards is the link's doing.
  h->root.state->navigation().open(QStringLiteral("home"));
  await(h->root.state->navigation().handleLink(QStringLiteral("kivora://invite/workshop")), kAdminWait);
  ASSERT_EQ(h->root.state->navigation().page(), QStringLiteral("joinServer"));
  GuildCreatePage* p = page(true);
  EXPECT_EQ(p->inviteCode(), QStringLiteral("workshop"));
  // Nobody clicks join here: the account is already a member, so the page opens the server by
  // itself.
  ASSERT_TRUE(until([&] { return h->root.state->navigation().guildId() == kAdminWorkshop; }));
  // Null and an empty string both pass; what matters is that no code is left for a later page to
  // take up again.
  EXPECT_FALSE(h->root.state->navigation().pendingInvite().value_or(QString()).size() > 0) << "taken once";
  EXPECT_FALSE(p->currentPreview().has_value());

  // Typed on the join page, as a user does: an answer that arrives after the
  // session's user record was replaced (the gateway may still be settling
  // from opening the server) is dropped there and asked for again.
  h->root.state->navigation().open(QStringLiteral("joinServer"));
  // A new page, because the first one has used up the link's code and this one must start from
  // typed text.
  GuildCreatePage* typed = page(true);
  typed->inviteController()->setText(QStringLiteral("workshop"));
  await(typed->loadPreview(), kAdminWait);
  ASSERT_TRUE(until([&] { return typed->currentPreview().has_value(); }));
  EXPECT_EQ(stringAt(object(field(*typed->currentPreview(), "guild")), "id"), kAdminWorkshop);
  ASSERT_NE(typed->card(), nullptr);
  EXPECT_EQ(typed->card()->headline(), QStringLiteral("Ana's Workshop"));
}

TEST_F(GuildAdminFlows, AnExpiredOrEmptyCodeShowsItsFailureCard) {
  GuildCreatePage* p = page(true);
  p->inviteController()->setText(QStringLiteral("https://elsewhere.example/x y"));
  const int before = count(QStringLiteral("GET /invites/"));
  await(p->loadPreview(), kAdminWait);
  // A failed lookup fills the preview too, with a `reason` in it, so having a value does not mean
  // that the invite works.
  ASSERT_TRUE(p->currentPreview().has_value());
  EXPECT_EQ(stringAt(*p->currentPreview(), "reason"), QStringLiteral("invite_not_found"));
  EXPECT_EQ(count(QStringLiteral("GET /invites/")), before) << "no request for an unreadable code";
  // This code is readable, so here the reason comes from the service's answer.
  p->inviteController()->setText(QStringLiteral("workshop-old"));
  await(p->loadPreview(), kAdminWait);
  ASSERT_TRUE(p->currentPreview().has_value());
  EXPECT_EQ(stringAt(*p->currentPreview(), "reason"), QStringLiteral("invite_expired"));
  ASSERT_NE(p->card(), nullptr);
  EXPECT_EQ(p->card()->headline(), h->t("inviteExpired"));
}

TEST_F(GuildAdminFlows, AnEditDuringAPreviewDropsTheLateReply) {
  // Holding the reply back for 700 ms leaves time to change the text while the request is still
  // open.
  service->setFaults({{"http", Json::array({{{"method", "GET"},
                                             {"path_prefix", "/api/v1/invites/workshop-weekend"},
                                             {"delay_head_ms", 700}}})}});
  GuildCreatePage* p = page(true);
  p->inviteController()->setText(QStringLiteral("workshop-weekend"));
  // The task starts running when called and is kept without awaiting it, so the busy state can be
  // checked and the text edited before the reply.
  QCoro::Task<void> loading = p->loadPreview();
  EXPECT_TRUE(p->previewBusy());
  p->inviteController()->setText(QStringLiteral("workshop-weekend2"));
  EXPECT_FALSE(p->previewBusy()) << "the busy state ends at once";
  // Waits the old request out. Checked any earlier, the missing preview would prove nothing, as
  // the late reply could still be on its way.
  await(std::move(loading), kAdminWait);
  EXPECT_FALSE(p->currentPreview().has_value());
  EXPECT_EQ(p->card(), nullptr);
}

TEST_F(GuildAdminFlows, MemberActionsReachTheServiceAsTheMenuAsks) {
  const QString guest = QStringLiteral("100000000000000035");
  // One handle is shared by all the calls below, so a change made by one action is seen by the
  // next.
  auto member = std::make_shared<GuildMemberHandle>();
  member->member = Json{{"user", {{"id", guest.toStdString()}}}, {"roles", Json::array()}};
  QWidget* view = new QWidget(h->window.get());
  h->show(view);
  const QString roles = QStringLiteral("/guilds/") + kAdminWorkshop + QStringLiteral("/members/") + guest +
                        QStringLiteral("/roles/500000000000000203");
  // The handle starts with no roles, so the first toggle adds the role with PUT. The second finds
  // it there and takes it away with DELETE.
  await(toggleMemberRole(view, deps(), kAdminWorkshop, member, QStringLiteral("500000000000000203")), kAdminWait);
  await(toggleMemberRole(view, deps(), kAdminWorkshop, member, QStringLiteral("500000000000000203")), kAdminWait);
  EXPECT_EQ(count(QStringLiteral("PUT ") + roles), 1);
  EXPECT_EQ(count(QStringLiteral("DELETE ") + roles), 1);

  // Kept as a task because it waits for the confirmation: awaiting it here would block on a dialog
  // that nobody answers.
  auto ban = moderateMember(view, deps(), kAdminWorkshop, member, QStringLiteral("ban"));
  ASSERT_TRUE(until([&] { return !KDialogHost::openIn(h->window.get()).isEmpty(); }));
  QTest::mouseClick(buttonWithKey(KDialogHost::openIn(h->window.get()).first(), QStringLiteral("confirm")),
                    Qt::LeftButton);
  await(std::move(ban), kAdminWait);
  EXPECT_EQ(count(QStringLiteral("PUT /guilds/") + kAdminWorkshop + QStringLiteral("/bans/") + guest), 1);

  // The banned member is gone: a kick of them counts as done.
  auto kick = moderateMember(view, deps(), kAdminWorkshop, member, QStringLiteral("kick"));
  ASSERT_TRUE(until([&] { return !KDialogHost::openIn(h->window.get()).isEmpty(); }));
  QTest::mouseClick(buttonWithKey(KDialogHost::openIn(h->window.get()).first(), QStringLiteral("confirm")),
                    Qt::LeftButton);
  await(std::move(kick), kAdminWait);
  EXPECT_EQ(count(QStringLiteral("DELETE /guilds/") + kAdminWorkshop + QStringLiteral("/members/") + guest), 1);
  h->settle();
  bool error = false;
  // Toasts as such are allowed, since an action may report success; only one flagged as an error
  // fails the test.
  for (KToastCard* card : h->window->findChildren<KToastCard*>()) error = error || card->toast()->error;
  EXPECT_FALSE(error);
}

TEST_F(GuildAdminFlows, AnEmojiIsUploadedAndOneAlreadyRemovedDeletes) {
  QWidget* view = new QWidget(h->window.get());
  h->show(view);
  int reloads = 0;
  // The file comes from the fake picker without any input, so the dialog that opens is the one
  // asking for the name. The callback counts how often the caller is told to reload.
  auto upload = uploadGuildEmoji(view, deps(), kAdminWorkshop, [&reloads] { ++reloads; });
  ASSERT_TRUE(until([&] { return !KDialogHost::openIn(h->window.get()).isEmpty(); }));
  KDialogHost* dialog = KDialogHost::openIn(h->window.get()).first();
  QTest::keyClicks(dialog->findChild<QLineEdit*>(), QStringLiteral("planer"));
  QTest::mouseClick(buttonWithKey(dialog, QStringLiteral("confirm")), Qt::LeftButton);
  await(std::move(upload), kAdminWait);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(count(QStringLiteral("POST /guilds/") + kAdminWorkshop + QStringLiteral("/emojis")), 1);
  await(deleteGuildEmoji(view, deps(), kAdminWorkshop, QStringLiteral("510000000000000999"), [&reloads] { ++reloads; }),
        kAdminWait);
  EXPECT_EQ(reloads, 2) << "an emoji already gone counts as deleted";
}

TEST_F(GuildAdminFlows, ARoleMadeAndEditedGoesLastInTheGuildRecord) {
  // The role dialog is given no guild id and works on the open guild, so the workshop has to be
  // selected first.
  await(h->root.state->navigation().selectGuild(kAdminWorkshop), kAdminWait);
  ASSERT_EQ(h->root.state->navigation().guildId(), kAdminWorkshop);
  QWidget* view = new QWidget(h->window.get());
  h->show(view);
  // Detached because the dialog's task lasts as long as the dialog, and the test has to work the
  // editor meanwhile.
  detach(roleDialog(view, deps(), std::nullopt), "new role");
  ASSERT_TRUE(until([&] { return h->window->findChild<GuildRoleEditor*>() != nullptr; }));
  GuildRoleEditor* editor = h->window->findChild<GuildRoleEditor*>();
  QTest::keyClicks(editor->nameField()->findChild<QLineEdit*>(), QStringLiteral("Sanders"));
  await(editor->save(), kAdminWait);
  std::optional<Guild> g = h->root.state->navigation().guild();
  ASSERT_TRUE(g.has_value());
  // Copied, not referenced, as `g` is assigned again further down. A saved role is expected at the
  // end of the list.
  const Json made = field(g->json(), "roles").back();
  EXPECT_EQ(stringAt(made, "name"), QStringLiteral("Sanders"));
  EXPECT_EQ(stringAt(made, "permissions"), QStringLiteral("1"));
  // Watches the first editor until it is deleted. If it were still in the window, the next
  // `findChild` could return it instead of the editor for the second role.
  QPointer<GuildRoleEditor> first = editor;
  ASSERT_TRUE(until([&] { return first.isNull(); })) << "the saved dialog closes";

  // Edits the role at index 1. After the save it is looked for at the end, and its id shows that
  // it is the same role moved and not a new one.
  detach(roleDialog(view, deps(), field(g->json(), "roles")[1]), "edit role");
  ASSERT_TRUE(until([&] { return h->window->findChild<GuildRoleEditor*>() != nullptr; }));
  editor = h->window->findChild<GuildRoleEditor*>();
  editor->permissionRow(0x2000)->setChecked(false);
  await(editor->save(), kAdminWait);
  g = h->root.state->navigation().guild();
  const Json edited = field(g->json(), "roles").back();
  EXPECT_EQ(stringAt(edited, "id"), QStringLiteral("500000000000000201"));
  EXPECT_TRUE(isTrue(edited, "hoist")) << "sent back unchanged";
  // Tests the one bit that was unticked: a mask of 0x2001 would become 0x1, and 0x1 & 0x2000 is 0.
  // Other permissions do not affect the result.
  EXPECT_EQ(roleMaskFromText(field(edited, "permissions")) & 0x2000, 0u);
}

}  // namespace
}  // namespace kivora::test
