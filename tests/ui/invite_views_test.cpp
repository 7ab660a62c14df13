// The invite card under a message and the server preview: what they show
// for each kind of invite or server, the one lookup after the first frame,
// late answers after an account switch, and joins that run once per press.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/discovery/discovery_preview.h"
#include "ui/discovery/guild_access_preview_page.h"
#include "ui/invites/invite_card.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_toast.h"
#include "ui/shell/discovery_deps.h"
#include "ui/shell/screen_deps.h"
#include "ui/chat/invite_card.h"
#include "ui/chat/message_tile_layout.h"
#include "ui/chat/tile_context.h"

using namespace kivora;
using namespace kivora::test;

namespace invite_views_test {
namespace {

// Shows one or more cards over a fake service. The service is declared first because the fixture's
// constructor needs its address. card() draws a card and frame() then lets its lookup start, so a
// test can look at the state between the two.
struct CardScreen {
  CardScreen() : f({.state = {.texts = true, .apiBase = rest.apiBase()}}) {}
  InviteCard* card(Json invite) {
    auto* c = new InviteCard(discoveryDeps(*f.root.state), std::move(invite), true, f.window.get());
    // The card gets its size before it is shown, because no layout in the window places it.
    c->setGeometry(20, 20, 400, 360);
    f.window->show();
    c->show();
    f.settle();
    return c;
  }
  // The frame after the card was drawn: its lookup starts.
  void frame() {
    // Runs what is queued on the fake clock; the card's lookup waits there until a test calls
    // this.
    f.root.clock.flush();
    f.settle();
  }
  int toasts() const {
    KToasts* stack = KToasts::of(f.window.get());
    return stack ? int(stack->toasts().size()) : 0;
  }
  FakeRest rest;
  WidgetFixture f;
};

// Has the server's name, banner and both counts. The empty banner_url still counts as present, so
// the card has nothing to ask for.
Json fullInvite() {
  return parseJson(R"({"code": "abc", "guild": {"id": "5", "name": "Cats", "banner_url": "", "online_count": 3,
                       "member_count": 9}})");
}

TEST(InviteCard, ACompleteInviteShowsAtOnceWithoutALookup) {
  CardScreen s;
  InviteCard* card = s.card(fullInvite());
  // The frame is run on purpose: a lookup would start here, so without it the count of zero
  // requests would prove nothing.
  s.frame();
  EXPECT_TRUE(card->usable());
  EXPECT_EQ(card->countsText(), QStringLiteral("● 3 ") + s.f.t("online") + QStringLiteral(" · 9 ") + s.f.t("members"));
  QTest::qWait(30);
  // total() covers every route, so a request to an unexpected path would be noticed too.
  EXPECT_EQ(s.rest.total(), 0);
}

TEST(InviteCard, ALinkIsLookedUpOnceAfterTheFrameAndBecomesUsable) {
  CardScreen s;
  s.rest.on("GET", QStringLiteral("/invites/abc"), fullInvite());
  // Just a code marked as not valid, as for a link whose invite hasn't been looked up. Until the
  // answer comes the card shows the text for an invalid invite.
  InviteCard* card = s.card(Json{{"code", "abc"}, {"valid", false}});
  EXPECT_FALSE(card->usable());
  EXPECT_EQ(card->failureText(), s.f.t("invalidInvite"));
  EXPECT_EQ(s.rest.count("GET", QStringLiteral("/invites/abc")), 0) << "not before the frame";
  s.frame();
  // The full invite in the answer replaces the one given, which makes the card usable and gives it
  // a join button.
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->usable(); }, 5000));
  EXPECT_EQ(s.rest.count("GET", QStringLiteral("/invites/abc")), 1);
  ASSERT_NE(card->joinButton(), nullptr);
}

TEST(InviteCard, NotFoundShowsItsTextAndOtherFailuresStaySilent) {
  CardScreen s;
  s.rest.fail("GET", QStringLiteral("/invites/gone"), 404, "not_found");
  InviteCard* gone = s.card(Json{{"code", "gone"}, {"valid", false}});
  s.frame();
  // The request is counted before its answer has been handled, so the text needs a wait of its
  // own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rest.count("GET", QStringLiteral("/invites/gone")) == 1; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return gone->failureText() == s.f.t("inviteNotFound"); }, 5000));
  s.rest.fail("GET", QStringLiteral("/invites/busy"), 500, "internal");
  // This invite has a server but no counts, so it is usable from the start and still looked up.
  // That allows the test to tell a kept display from one cleared by the failure.
  InviteCard* busy = s.card(Json{{"code", "busy"}, {"guild", {{"id", "1"}, {"name", "Dogs"}}}});
  s.frame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rest.count("GET", QStringLiteral("/invites/busy")) == 1; }, 5000));
  // A failure that changes nothing can't be awaited, so its handling gets a fixed time.
  QTest::qWait(50);
  s.f.settle();
  EXPECT_TRUE(busy->usable()) << "a 500 keeps what the card showed";
  EXPECT_EQ(s.toasts(), 0);
}

TEST(InviteCard, ARevokedInviteSaysSoWithoutAsking) {
  CardScreen s;
  // The reason makes the difference: "valid" is false here as in the link test, but a known
  // revocation is final and starts no lookup.
  InviteCard* card = s.card(Json{{"code", "abc"}, {"valid", false}, {"reason", "invite_revoked"}});
  s.frame();
  EXPECT_EQ(card->failureText(), s.f.t("inviteRevoked"));
  QTest::qWait(30);
  EXPECT_EQ(s.rest.total(), 0);
}

TEST(InviteCard, ALookupAnsweredAfterAnAccountSwitchIsDropped) {
  CardScreen s;
  s.rest.on("GET", QStringLiteral("/invites/abc"), fullInvite());
  // The answer is held back so that the account can change while the lookup is certainly under
  // way.
  s.rest.hold("GET", QStringLiteral("/invites/abc"));
  InviteCard* card = s.card(Json{{"code", "abc"}, {"valid", false}});
  s.frame();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rest.waiting("GET", QStringLiteral("/invites/abc")) == 1; }, 5000));
  // Another user id and another session family take over before the answer is released, so the
  // answer belongs to a session that is no longer current.
  s.f.root.signInLocally(QStringLiteral("2"), Json::object(), QStringLiteral("family-b"));
  s.rest.release("GET", QStringLiteral("/invites/abc"));
  // The card should stay as it is, so there is no change to wait for; the fixed time lets the late
  // answer arrive and be dropped.
  QTest::qWait(80);
  s.f.settle();
  EXPECT_FALSE(card->usable()) << "the answer was for the account signed in before";
}

TEST(InviteCard, TwoQuickPressesSendOneJoin) {
  CardScreen s;
  s.rest.on("POST", QStringLiteral("/invites/abc"), Json{{"id", "5"}, {"name", "Cats"}});
  // Keeps the first join unanswered, so the second attempt falls into the time when one is already
  // running.
  s.rest.hold("POST", QStringLiteral("/invites/abc"));
  InviteCard* card = s.card(fullInvite());
  QTest::mouseClick(card->joinButton(), Qt::LeftButton);
  // Called directly because the button is disabled by now and would swallow a second click. This
  // shows that join() itself refuses to run twice.
  card->join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.rest.waiting("POST", QStringLiteral("/invites/abc")) == 1; }, 5000));
  EXPECT_TRUE(card->joining());
  EXPECT_FALSE(card->joinButton()->isEnabled());
  s.rest.release("POST", QStringLiteral("/invites/abc"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !card || !card->joining(); }, 5000));
  // Counted after the join has ended, so a second request sent late would be included.
  EXPECT_EQ(s.rest.count("POST", QStringLiteral("/invites/abc")), 1);
}

TEST(InviteCard, AMaxedInviteShowsItsTextWithoutAToastAndOtherFailuresToast) {
  CardScreen s;
  // A used-up invite is a lasting state of the invite, so the card says so in its own text and no
  // toast repeats it.
  s.rest.fail("POST", QStringLiteral("/invites/abc"), 410, "invite_maxed");
  InviteCard* card = s.card(fullInvite());
  card->join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return card->failureText() == s.f.t("inviteMaxed"); }, 5000));
  EXPECT_EQ(s.toasts(), 0);
  s.rest.fail("POST", QStringLiteral("/invites/xyz"), 403, "missing_access");
  Json other = fullInvite();
  // Another code gives the second card a route of its own, apart from the failure set up for
  // "abc".
  other["code"] = "xyz";
  InviteCard* refused = s.card(other);
  refused->join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return s.toasts() == 1; }, 5000));
  // The toast may come before the card leaves its joining state, so the end of the join is awaited
  // separately.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !refused->joining(); }, 5000));
  EXPECT_TRUE(refused->usable()) << "the card stays usable";
}

TEST(InviteCard, TheConversationMakesItsCardsThroughTheComposition) {
  CardScreen s;
  ChatDeps deps = chatDeps(*s.f.root.state);
  const TileContext context = makeTileContext(deps, s.f.window.get(), nullptr);
  ASSERT_TRUE(context.inviteCard);
  // The conversation gets its cards from this function in the context; the cast below checks that
  // the result is the same class the other tests use.
  QWidget* card = context.inviteCard(fullInvite(), true, s.f.window.get());
  EXPECT_NE(qobject_cast<InviteCard*>(card), nullptr);
  const InviteCardPart part;
  // The full stop after the link belongs to the sentence: the part still applies, and the code
  // taken from it is "abc" without the stop.
  const Message linked(Json{{"id", "1"}, {"channel_id", "c1"}, {"content", "come: https://kivora.app/i/abc."}});
  ASSERT_TRUE(part.applies(linked, context));
  QWidget* made = part.create(linked, context, s.f.window.get());
  auto* shown = qobject_cast<InviteCard*>(made);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(stringAt(shown->invite(), "code"), u"abc");
  // A slash after the code makes it a different path, so such a message gets no card.
  EXPECT_FALSE(part.applies(Message(Json{{"id", "2"}, {"content", "https://kivora.app/i/abc/"}}), context));
}

// Like CardScreen without the card: the service comes first because the fixture takes its address
// while being constructed.
struct PreviewScreen {
  PreviewScreen() : f({.state = {.texts = true, .apiBase = rest.apiBase()}}) {}
  FakeRest rest;
  WidgetFixture f;
};

TEST(GuildPreview, FlagsInTheirOrderAndTheEntryDecidesTheButton) {
  PreviewScreen s;
  const DiscoveryDeps deps = discoveryDeps(*s.f.root.state);
  // The members stand in another order than the expected lines, with the age rating before the fan
  // community, so the order checked below is the view's own.
  const Json server = parseJson(R"({"id": "5", "name": "Fans", "private": true, "age_rating": "adult",
                                    "fan_community": true, "joined": true})");
  auto* preview = new DiscoveryPreview(deps, server, GuildEntry::open, {}, s.f.window.get());
  EXPECT_EQ(preview->flagLines(),
            (QStringList{s.f.t("privateServer"), s.f.t("fanCommunity"), QStringLiteral("18+")}));
  ASSERT_NE(preview->joinButton(), nullptr);
  // The key is compared and not the translated text. With GuildEntry::open the button remains,
  // labelled as already joined.
  EXPECT_EQ(preview->joinButton()->labelKey(), u"joinedServer");
  // GuildEntry::unavailable leaves the button out altogether, instead of showing one that is
  // disabled.
  auto* closed = new DiscoveryPreview(deps, Json{{"id", "6"}, {"name", "Closed"}, {"private", true}},
                                      GuildEntry::unavailable, {}, s.f.window.get());
  EXPECT_EQ(closed->joinButton(), nullptr);
}

TEST(GuildPreview, ThePageShowsTheLoadFailureWithRetryAndNoJoin) {
  PreviewScreen s;
  s.rest.fail("GET", QStringLiteral("/guilds/77/preview"), 500, "internal");
  // The load is finished before the page is built, so the page starts out from the failure.
  await(s.f.root.state->community().openGuildPreview(QStringLiteral("77")));
  auto* page = new GuildAccessPreviewPage(discoveryDeps(*s.f.root.state));
  s.f.show(page);
  // The failed load still leaves a preview entry in the state, and it is this entry that the page
  // shows with a retry button.
  ASSERT_TRUE(s.f.root.state->community().guildPreview().has_value());
  EXPECT_EQ(page->joinButton(), nullptr);
  ASSERT_NE(page->retryButton(), nullptr);
  // Replaces the failure for the same route, so the retry gets a proper answer.
  s.rest.on("GET", QStringLiteral("/guilds/77/preview"),
            Json{{"id", "77"}, {"name", "Birds"}, {"member_count", 4}, {"joinable", true}});
  QTest::mouseClick(page->retryButton(), Qt::LeftButton);
  // The button is asked for anew at every poll, because it comes into being when the page is built
  // from the new answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->joinButton() != nullptr; }, 5000));
  EXPECT_EQ(page->joinButton()->labelKey(), u"join");
  EXPECT_TRUE(page->lines().contains(s.f.t("serverNotMember")));
}

TEST(GuildPreview, JoiningFromThePageSendsOneJoin) {
  PreviewScreen s;
  s.rest.on("GET", QStringLiteral("/guilds/77/preview"),
            Json{{"id", "77"}, {"name", "Birds"}, {"member_count", 4}, {"joinable", true}});
  s.rest.on("POST", QStringLiteral("/discovery/guilds/77/join"), Json{{"id", "77"}, {"name", "Birds"}});
  // Holding the answer keeps the page in its joining state long enough to be looked at.
  s.rest.hold("POST", QStringLiteral("/discovery/guilds/77/join"));
  await(s.f.root.state->community().openGuildPreview(QStringLiteral("77")));
  auto* page = new GuildAccessPreviewPage(discoveryDeps(*s.f.root.state));
  s.f.show(page);
  ASSERT_NE(page->joinButton(), nullptr);
  QTest::mouseClick(page->joinButton(), Qt::LeftButton);
  // Checked with no wait in between: the page must be joining, and its button disabled, by the
  // time the click returns, or a quick second press could get through.
  ASSERT_TRUE(page->joining());
  ASSERT_FALSE(page->joinButton()->isEnabled());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return s.rest.waiting("POST", QStringLiteral("/discovery/guilds/77/join")) == 1; }, 5000));
  s.rest.release("POST", QStringLiteral("/discovery/guilds/77/join"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->joining(); }, 5000));
  // The count is taken after the join has finished, so it covers the whole run of that one press.
  EXPECT_EQ(s.rest.count("POST", QStringLiteral("/discovery/guilds/77/join")), 1);
}

}  // namespace
}  // namespace invite_views_test
