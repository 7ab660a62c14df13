// The invitations page: the origin line, the list as the service gave it,
// the detail's answers, and a block that asks first.
#include <QTest>
#include <gtest/gtest.h>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shell/discovery_deps.h"
#include "ui/shell/page_router.h"
#include "ui/social_invitations/social_invitations_page.h"

using namespace kivora;
using namespace kivora::test;

namespace social_invitations_test {
namespace {

// The invitation's kind and its origin's kind are separate fields, so a case can pair them freely:
// ("team", "club", "Reds") gives kind "team" at the top and kind "club" under "origin". The id is
// the same each time, as the origin line does not show it.
SocialInvitation invitation(const char* kind, const char* originKind, const char* originName) {
  return SocialInvitation(Json{{"id", "invite-1"}, {"kind", kind}, {"origin", {{"kind", originKind}, {"name", originName}}}});
}

// Stands in for the translator and returns the key itself, so the expectations name text keys and
// hold in any language.
QString key(const QString& k) { return k; }

TEST(SocialInvitationsPage, TheOriginLine) {
  // A contact's line leaves the name out, although "Ana" is given.
  EXPECT_EQ(socialInvitationOrigin(invitation("contact", "relationship", "Ana"), key), u"socialInviteContact");
  // The name is trimmed before it is joined: " Trip " becomes "Trip" after the dot.
  EXPECT_EQ(socialInvitationOrigin(invitation("group", "group_dm", " Trip "), key), u"socialInviteGroup · Trip");
  // Three spaces trim to nothing, and the separator goes with the name.
  EXPECT_EQ(socialInvitationOrigin(invitation("server", "guild", "   "), key), u"socialInviteServer");
  EXPECT_EQ(socialInvitationOrigin(invitation("team", "club", "Reds"), key), u"socialInviteTeam · Reds");
  EXPECT_EQ(socialInvitationOrigin(invitation("team", "", ""), key), u"socialInviteTeam");
}

// Serves both routes: the whole array answers the list request and element 0 answers the detail
// request, so the id invite-7 agrees in both.
Json list() {
  return parseJson(R"([{"id": "invite-7", "kind": "server", "origin": {"kind": "guild", "name": "Cats"},
                        "sender": {"id": "9", "username": "bia", "display_name": "Bia"}}])");
}

// The order of the members matters: the initialiser of f reads rest.apiBase(), and members are
// constructed in the order they are declared, so rest must stay above f.
struct InvitationsScreen {
  InvitationsScreen() : f({.state = {.texts = true, .apiBase = rest.apiBase()}}) {}
  FakeRest rest;
  WidgetFixture f;
};

TEST(SocialInvitationsPage, ListsTheInvitationsAndOpensOne) {
  InvitationsScreen s;
  s.rest.on("GET", QStringLiteral("/users/@me/invitations"), list());
  s.rest.on("GET", QStringLiteral("/users/@me/invitations/invite-7"), list()[0]);
  const PageFactory factory = pageFactory(QStringLiteral("SocialInvitationsPage"));
  ASSERT_NE(factory, nullptr);
  // Built through the factory registered under the page's name, so the registration is tested too.
  // The cast gives null if the name leads to another type of page.
  auto* page = qobject_cast<SocialInvitationsPage*>(factory(*s.f.root.state, PageRoute{}, nullptr));
  ASSERT_NE(page, nullptr);
  s.f.show(page);
  // The refresh runs on the shared community state, not on the page; the page has to pick the
  // result up from there.
  await(s.f.root.state->community().refreshSocialInvitations());
  s.f.settle();
  EXPECT_TRUE(page->lines().contains(QStringLiteral("Bia")));
  EXPECT_TRUE(page->lines().contains(s.f.t("socialInviteServer") + QStringLiteral(" · Cats")));
  await(s.f.root.state->community().openSocialInvitation(QStringLiteral("invite-7")));
  s.f.settle();
  // The detail may appear some time after the state has changed, so the test waits for it before
  // using the pointer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->detail() != nullptr; }, 5000));
  EXPECT_EQ(page->detail()->buttons().size(), 3);
}

TEST(SocialInvitationsPage, CancellingTheBlockSendsNothingAndEnablesTheButtonsAgain) {
  InvitationsScreen s;
  s.rest.on("GET", QStringLiteral("/users/@me/invitations"), list());
  s.rest.on("GET", QStringLiteral("/users/@me/invitations/invite-7"), list()[0]);
  auto* page = new SocialInvitationsPage(discoveryDeps(*s.f.root.state), {});
  s.f.show(page);
  await(s.f.root.state->community().openSocialInvitation(QStringLiteral("invite-7")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->detail() != nullptr; }, 5000));
  InvitationDetail* detail = page->detail();
  // value(2) answers null when there are fewer than three buttons, which the next check reports
  // instead of reading past the end.
  KButton* block = detail->buttons().value(2);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->labelKey(), u"block");
  QTest::mouseClick(block, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !KDialogHost::openIn(s.f.window.get()).isEmpty(); }, 3000));
  // The detail already counts as responding while the question is open, before anything is sent.
  EXPECT_TRUE(detail->responding());
  // Closing with no value is the cancelled answer, neither yes nor no.
  for (KDialogHost* host : KDialogHost::openIn(s.f.window.get())) host->close(std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !detail->responding(); }, 3000));
  // Counted after responding() has fallen back, so a request sent on the way out of the dialog
  // would show here.
  EXPECT_EQ(s.rest.count("POST", QStringLiteral("/users/@me/invitations/invite-7")), 0);
  EXPECT_TRUE(detail->buttons().value(0)->isEnabled());
}

}  // namespace
}  // namespace social_invitations_test
