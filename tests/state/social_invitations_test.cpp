// Social invitations: which ids may reach a request path, the list and the
// detail with their own generations, gateway updates, the announced ids, the
// one expiry timer on the state's clock, answering, and what signing out
// forgets.
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace invitation_tests {

// The list is read at this path; a detail is a GET and an answer a POST on the same path with "/"
// and the id added. The id therefore becomes part of the path and has to be checked first.
const QString kList = QStringLiteral("/users/@me/invitations");

// 2023-11-14 10:00:00 UTC and five minutes later.
constexpr qint64 kTen = 1'699'956'000'000;
// Five minutes are 5 * 60'000 = 300'000 ms, which gives 1'699'956'300'000.
constexpr qint64 kTenFive = kTen + qint64(5) * 60'000;

// Qt::ISODate writes whole seconds and drops the milliseconds, so an expiry used in these tests
// must fall on a full second, or the timer would fire earlier than the test expects.
QString isoAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate); }

// Without an expiry the field is left out altogether, and such an invitation stays listed however
// far the clock moves.
Json invitation(const char* id, std::optional<qint64> expires = std::nullopt) {
  Json out = {{"id", id}, {"kind", "contact"}, {"sender", {{"id", "2"}, {"username", "ana"}}}};
  if (expires) out["expires_at"] = isoAt(*expires).toStdString();
  return out;
}

// The ids keep the order of the area's list, so comparing with it checks the order as well as the
// content.
QStringList listed(const CommunityArea& c) {
  QStringList out;
  for (const SocialInvitation& i : c.socialInvitations()) out << i.id;
  return out;
}

// The clock starts at 09:50, so kTen lies 600'000 ms ahead and an expiry twenty minutes before
// kTen has already passed. It is set before a test loads anything.
struct Invitations : MessagingScene {
  Invitations() { h.clock.setNow(kTen - qint64(10) * 60'000); }
};

// ---- ids -----------------------------------------------------------------------------

struct IdCase {
  // It becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
  // underscores.
  const char* name;
  const char* id;
  bool valid;
};

class SocialInvitationsIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(SocialInvitationsIds, OnlyValidIdsReachARequestOrTheList) {
  const IdCase& c = GetParam();
  Invitations m;
  EXPECT_EQ(SocialInvitation::validId(QString::fromLatin1(c.id)), c.valid);
  // The service itself offers the id here, so the list load has to filter it and may not rely on
  // the checks of the other two calls.
  m.rest.on("GET", kList, Json::array({invitation(c.id)}));
  await(m.community().refreshSocialInvitations());
  EXPECT_EQ(m.community().socialInvitations().size(), c.valid ? 1 : 0);
  // Counted after the list load, so that only requests caused by the two calls with the id make a
  // difference.
  const int before = m.rest.total();
  // A valid id gets a 404 for both requests. Opening takes that as gone and answering as resolved
  // elsewhere, so neither call throws and one test body serves valid and invalid ids alike.
  m.rest.fail("GET", kList + "/" + c.id, 404, "not_found");
  m.rest.fail("POST", kList + "/" + c.id, 404, "not_found");
  await(m.community().openSocialInvitation(QString::fromLatin1(c.id)));
  await(m.community().respondToSocialInvitation(QString::fromLatin1(c.id), QStringLiteral("accept")));
  // This is no exact count, because an answer met with a 404 also reloads the list after the GET
  // and the POST of the id.
  EXPECT_EQ(m.rest.total() > before, c.valid);
}

// Together the cases mark the edges: the prefixes contact- and invite- pass, one digit and
// nineteen digits pass, while twenty digits, a leading zero, another prefix or characters after
// the number are refused.
INSTANTIATE_TEST_SUITE_P(Cases, SocialInvitationsIds,
                         ::testing::Values(IdCase{"leading_zero", "contact-0123", false},
                                           IdCase{"one_digit", "invite-7", true},
                                           IdCase{"nineteen_digits", "contact-1234567890123456789", true},
                                           IdCase{"twenty_digits", "contact-12345678901234567890", false},
                                           IdCase{"other_prefix", "group-12", false},
                                           IdCase{"path_characters", "invite-1/../x", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the list -------------------------------------------------------------------------

TEST(SocialInvitations, AListLoadKeepsValidUnexpiredInvitationsAndAn404MeansNone) {
  Invitations m;
  // At 09:50 contact-1 has ten minutes left and stays, contact-2 ran out at 09:40, and "bad" is no
  // valid id. One of the three remains.
  m.rest.on("GET", kList,
            Json::array({invitation("contact-1", kTen), invitation("contact-2", kTen - qint64(20) * 60'000),
                         invitation("bad")}));
  await(m.community().refreshSocialInvitations());
  EXPECT_EQ(listed(m.community()), QStringList({"contact-1"}));
  EXPECT_EQ(m.community().socialInvitationsLoaded(), true);
  EXPECT_EQ(m.community().invitationCount(), 1);
  EXPECT_FALSE(m.community().loadingSocialInvitations());

  // A 500 says nothing about the invitations, so it only sets the failed flag. The 404 further
  // down is an answer in itself: it empties the list and clears that flag.
  m.rest.fail("GET", kList, 500, "down");
  await(m.community().refreshSocialInvitations());
  EXPECT_TRUE(m.community().socialInvitationsFailed());
  EXPECT_EQ(listed(m.community()), QStringList({"contact-1"})) << "a failure keeps the list";

  // Only the incoming request counts, not the friend, which makes 1. The count was also 1 before,
  // but then it came from contact-1 in the list.
  m.community().setRelationships(
      {Json{{"type", "incoming"}, {"user", {{"id", "4"}}}}, Json{{"type", "friend"}, {"user", {{"id", "5"}}}}});
  m.rest.fail("GET", kList, 404, "not_found");
  await(m.community().refreshSocialInvitations());
  // The value has three states: true once a list was loaded, false when the service answered 404,
  // and empty when nothing is known, as after signing out.
  EXPECT_EQ(m.community().socialInvitationsLoaded(), false);
  EXPECT_TRUE(m.community().socialInvitations().isEmpty());
  EXPECT_FALSE(m.community().socialInvitationsFailed());
  EXPECT_EQ(m.community().invitationCount(), 1) << "the incoming friend requests count instead";
}

TEST(SocialInvitations, OnlyTheNewestListLoadApplies) {
  Invitations m;
  m.rest.on("GET", kList, Json::array({invitation("contact-1")}));
  m.rest.hold("GET", kList);
  // The load is started without being awaited, because it stays held until the release below.
  MessagingScene::start(m.community().refreshSocialInvitations());
  ASSERT_TRUE(m.arrived("GET", kList));
  m.rest.release("GET", kList);
  // The first load took contact-1 as its answer at the release, but that has not been handled yet.
  // The second load now becomes the newest and gets contact-2.
  m.rest.on("GET", kList, Json::array({invitation("contact-2")}));
  await(m.community().refreshSocialInvitations());
  // Gives the older load time to finish as well. Without this the check could pass before its
  // answer had a chance to overwrite the list.
  m.settle();
  EXPECT_EQ(listed(m.community()), QStringList({"contact-2"}));
}

// ---- expiry -----------------------------------------------------------------------------

TEST(SocialInvitations, TheTimerFiresAtTheEarliestExpiryAndRearmsForTheNext) {
  Invitations m;
  // The list comes unsorted, with 10:05 first, then 10:00, then no expiry. The timer therefore has
  // to look for the earliest time and cannot take the first row.
  m.rest.on("GET", kList,
            Json::array({invitation("contact-2", kTenFive), invitation("contact-1", kTen), invitation("contact-3")}));
  await(m.community().refreshSocialInvitations());
  ASSERT_EQ(listed(m.community()), QStringList({"contact-2", "contact-1", "contact-3"}));
  // Moves to one millisecond before ten: 600'000 - 1 = 599'999 ms from 09:50.
  m.h.clock.advance(kTen - m.h.clock.nowMs() - 1);
  EXPECT_EQ(listed(m.community()).size(), 3);
  // An invitation is gone in the very millisecond of its expiry, not one later.
  m.h.clock.advance(1);
  EXPECT_EQ(listed(m.community()), QStringList({"contact-2", "contact-3"})) << "10:00";
  // Only the timer set anew at 10:00 can bring the next expiry; 299'999 ms later it is still one
  // millisecond away.
  m.h.clock.advance(5 * 60'000 - 1);
  EXPECT_EQ(listed(m.community()).size(), 2);
  m.h.clock.advance(1);
  EXPECT_EQ(listed(m.community()), QStringList({"contact-3"})) << "10:05";
  EXPECT_EQ(m.rest.count("GET", kList), 1) << "expiry needs no request";
}

TEST(SocialInvitations, TheShownInvitationExpiresToo) {
  Invitations m;
  // No list is loaded in this test, so the expiry can come only from the detail. The timer has to
  // watch the shown invitation besides the rows.
  m.rest.on("GET", kList + "/invite-5", invitation("invite-5", kTen));
  await(m.community().openSocialInvitation("invite-5"));
  ASSERT_TRUE(m.community().shownInvitation().has_value());
  EXPECT_EQ(m.nav().page(), "invitations");
  m.h.clock.advance(kTen - m.h.clock.nowMs());
  EXPECT_FALSE(m.community().shownInvitation().has_value());
  EXPECT_EQ(m.community().openInvitation(), "invite-5") << "still open: the page shows it as gone";
}

// What the timer forgets goes everywhere: the banner announcing it and a
// detail still loading it, not only its list row.
TEST(SocialInvitationExpiry, TheBannerOfAnInvitationExpiringAtTenIsGoneAtTen) {
  Invitations m;
  m.rest.on("GET", kList, Json::array({invitation("contact-1", kTen), invitation("contact-3")}));
  await(m.community().refreshSocialInvitations());
  // The notification carries no expiry of its own. The one that ends the banner comes from the
  // list row with the same id, which is why the list is loaded first.
  await(m.s().desktop().deliverNotification(
      Json{{"kind", "invite"}, {"invite_id", "contact-1"}, {"author", {{"id", "2"}, {"display_name", "Ana"}}}},
      false));
  ASSERT_TRUE(m.community().invitationBanner().has_value());
  m.h.clock.advance(kTen - m.h.clock.nowMs() - 1);
  EXPECT_TRUE(m.community().invitationBanner().has_value()) << "09:59:59.999";
  // Read just before the last millisecond, so the increase belongs to the expiry and not to the
  // notification or the list load.
  const qint64 revision = m.community().revision().value();
  m.h.clock.advance(1);
  EXPECT_FALSE(m.community().invitationBanner().has_value()) << "10:00";
  EXPECT_EQ(listed(m.community()), QStringList({"contact-3"}));
  EXPECT_GT(m.community().revision().value(), revision) << "the banner's readers hear of it";
}

TEST(SocialInvitationExpiry, ADetailStillLoadingAtItsExpiryStopsAndDropsTheLateAnswer) {
  Invitations m;
  // While the detail is loading, this row is all that tells when invite-5 expires, and it is what
  // ends the load at ten.
  m.rest.on("GET", kList, Json::array({invitation("invite-5", kTen)}));
  await(m.community().refreshSocialInvitations());
  // The service's answer raced the expiry and still offers it.
  m.rest.on("GET", kList + "/invite-5", invitation("invite-5", kTenFive));
  m.rest.hold("GET", kList + "/invite-5");
  MessagingScene::start(m.community().openSocialInvitation("invite-5"));
  ASSERT_TRUE(m.arrived("GET", kList + "/invite-5"));
  ASSERT_TRUE(m.community().loadingInvitation());
  m.h.clock.advance(kTen - m.h.clock.nowMs());
  EXPECT_FALSE(m.community().loadingInvitation()) << "the page shows it as gone at once";
  EXPECT_FALSE(m.community().invitationFailed());
  EXPECT_EQ(m.community().openInvitation(), "invite-5");
  // The answer released here names 10:05 as its expiry, so at ten it would still count as valid.
  // It stays hidden only because the load it belongs to was given up.
  m.rest.release("GET", kList + "/invite-5");
  m.settle();
  EXPECT_FALSE(m.community().shownInvitation().has_value()) << "the late answer belongs to a forgotten load";
  EXPECT_FALSE(m.community().loadingInvitation());
}

// ---- the detail --------------------------------------------------------------------------

TEST(SocialInvitations, TheDetailLoadsUnderItsOwnGeneration) {
  Invitations m;
  m.rest.on("GET", kList + "/invite-5", invitation("invite-5"));
  m.rest.hold("GET", kList + "/invite-5");
  MessagingScene::start(m.community().openSocialInvitation("invite-5"));
  ASSERT_TRUE(m.arrived("GET", kList + "/invite-5"));
  EXPECT_TRUE(m.community().loadingInvitation());
  await(m.community().refreshSocialInvitations());
  EXPECT_TRUE(m.community().loadingInvitation()) << "a list load leaves the detail running";
  m.rest.release("GET", kList + "/invite-5");
  // The load was started without a task to await, so its end is seen only by polling the flag.
  ASSERT_TRUE(waitUntil([&] { return !m.community().loadingInvitation(); }, 5000));
  ASSERT_TRUE(m.community().shownInvitation().has_value());

  // Three answers follow without an invitation to show: a 404 means gone, a 500 means failed and
  // sets the flag, and a body with another id is not shown.
  m.rest.fail("GET", kList + "/invite-6", 404, "not_found");
  await(m.community().openSocialInvitation("invite-6"));
  EXPECT_FALSE(m.community().shownInvitation().has_value());
  EXPECT_FALSE(m.community().invitationFailed()) << "gone, not failed";
  m.rest.fail("GET", kList + "/invite-7", 500, "down");
  await(m.community().openSocialInvitation("invite-7"));
  EXPECT_TRUE(m.community().invitationFailed());
  m.rest.on("GET", kList + "/invite-8", invitation("invite-9"));
  await(m.community().openSocialInvitation("invite-8"));
  EXPECT_FALSE(m.community().shownInvitation().has_value()) << "an answer for another id shows it as gone";

  // Going to the list closes the open detail, though the page keeps the same name; openInvitation
  // is what tells the two views apart.
  await(m.community().openSocialInvitations());
  EXPECT_FALSE(m.community().openInvitation().has_value());
  EXPECT_EQ(m.nav().page(), "invitations");
}

TEST(SocialInvitations, OpeningTheAnnouncedInvitationClearsItsBanner) {
  Invitations m;
  m.community().showInvitationBanner(Json{{"invite_id", "invite-5"}});
  await(m.community().openSocialInvitation("invite-5"));
  EXPECT_FALSE(m.community().invitationBanner().has_value());
}

// ---- gateway updates and announcements ----------------------------------------------------

TEST(SocialInvitations, UpdatesMoveReplaceAndResolve) {
  Invitations m;
  m.rest.on("GET", kList, Json::array({invitation("contact-1"), invitation("contact-2")}));
  await(m.community().refreshSocialInvitations());
  // The update carries the whole invitation with a new kind. The old row is replaced and moved to
  // the front, so the list does not end up with contact-2 twice.
  Json moved = invitation("contact-2");
  moved["kind"] = "group";
  m.community().receiveSocialInvitationUpdate(Json{{"id", "contact-2"}, {"state", "pending"}, {"invitation", moved}});
  EXPECT_EQ(listed(m.community()), QStringList({"contact-2", "contact-1"}));
  EXPECT_EQ(m.community().socialInvitations().front().kind, "group");
  const int loads = m.rest.count("GET", kList);
  // The outer id is contact-3 but the embedded invitation is contact-4, so neither is put in the
  // list and the list is fetched again instead.
  m.community().receiveSocialInvitationUpdate(
      Json{{"id", "contact-3"}, {"state", "pending"}, {"invitation", invitation("contact-4")}});
  EXPECT_TRUE(waitUntil([&] { return m.rest.count("GET", kList) == loads + 1; }, 5000));
  // The wait above ends at the first reload. Settling lets a second one show itself before the
  // count is checked.
  m.settle();
  EXPECT_EQ(m.rest.count("GET", kList), loads + 1) << "an embedded invitation of another id reloads once";
  m.community().showInvitationBanner(Json{{"invite_id", "contact-1"}});
  // The reload brought back contact-1 and contact-2. A resolved update needs only the id: it
  // removes the row and the banner, which leaves contact-2.
  m.community().receiveSocialInvitationUpdate(Json{{"id", "contact-1"}, {"state", "resolved"}});
  EXPECT_FALSE(m.community().invitationBanner().has_value());
  EXPECT_EQ(listed(m.community()), QStringList({"contact-2"}));
}

TEST(SocialInvitations, AResolvedUnlistedIdIsRememberedSoALateNotificationIsQuiet) {
  Invitations m;
  m.community().receiveSocialInvitationUpdate(Json{{"id", "invite-9"}, {"state", "resolved"}});
  // The call returns true only when the id was not yet remembered. The resolved update has already
  // put invite-9 there, although it was never listed.
  EXPECT_FALSE(m.community()._rememberSocialInvitation("invite-9"));
  m.community().receiveSocialInvitationUpdate(
      Json{{"id", "invite-9"}, {"state", "pending"}, {"invitation", invitation("invite-9")}});
  EXPECT_TRUE(m.community()._rememberSocialInvitation("invite-9")) << "pending while unlisted: announced anew";
  // The previous update put invite-9 in the list, so this one finds it there and leaves the
  // remembered id alone.
  m.community().receiveSocialInvitationUpdate(
      Json{{"id", "invite-9"}, {"state", "pending"}, {"invitation", invitation("invite-9")}});
  EXPECT_FALSE(m.community()._rememberSocialInvitation("invite-9"))
      << "an update of a listed one is no new announcement";
}

TEST(SocialInvitations, TheTwoHundredAndFirstAnnouncedIdDropsTheOldest) {
  Invitations m;
  for (int i = 1; i <= 200; ++i)
    ASSERT_TRUE(m.community()._rememberSocialInvitation(QStringLiteral("invite-%1").arg(i)));
  // Asking again for a known id does not make it newer: invite-1 remains the oldest and is the one
  // that invite-201 pushes out.
  EXPECT_FALSE(m.community()._rememberSocialInvitation("invite-1"));
  EXPECT_TRUE(m.community()._rememberSocialInvitation("invite-201"));
  EXPECT_TRUE(m.community()._rememberSocialInvitation("invite-1")) << "the oldest went, so it is announced again";
  // Bringing invite-1 back pushed out invite-2, the oldest by then, so invite-3 is still
  // remembered.
  EXPECT_FALSE(m.community()._rememberSocialInvitation("invite-3"));
}

// ---- answering --------------------------------------------------------------------------

TEST(SocialInvitations, AnsweringAnInvitationResolvedElsewhereReturnsFalseRemovesItAndReloads) {
  Invitations m;
  m.rest.on("GET", kList, Json::array({invitation("contact-1"), invitation("contact-2")}));
  await(m.community().refreshSocialInvitations());
  // Set before the answer is sent, so the reload that follows the 404 finds the list without
  // contact-1.
  m.rest.on("GET", kList, Json::array({invitation("contact-2")}));
  m.rest.fail("POST", kList + "/contact-1", 404, "not_found");
  EXPECT_FALSE(await(m.community().respondToSocialInvitation("contact-1", "accept")));
  EXPECT_EQ(listed(m.community()), QStringList({"contact-2"}));
  // The reload runs on after the call has returned its false, so it is waited for. The count of 2
  // is the first load and this one.
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("GET", kList) == 2; }, 5000));

  m.rest.on("POST", kList + "/contact-2", Json::object());
  EXPECT_TRUE(await(m.community().respondToSocialInvitation("contact-2", "block")));
  EXPECT_EQ(m.rest.lastBody("POST", kList + "/contact-2"), (Json{{"action", "block"}}));
  // contact-3 is in no list, yet its id is valid and the request goes out. Unlike the 404, a 500
  // reaches the caller as an exception, since the answer may not have been taken.
  m.rest.fail("POST", kList + "/contact-3", 500, "down");
  EXPECT_THROW(await(m.community().respondToSocialInvitation("contact-3", "decline")), ApiError);
}

// ---- signing out ------------------------------------------------------------------------------

TEST(SocialInvitations, SigningOutForgetsEverythingOfTheInvitations) {
  Invitations m;
  m.rest.on("GET", kList, Json::array({invitation("contact-1", kTen)}));
  await(m.community().refreshSocialInvitations());
  m.community()._rememberSocialInvitation("invite-1");
  m.community().showInvitationBanner(Json{{"invite_id", "invite-1"}});
  Json settings = m.s().desktop().settings();
  for (const char* key :
       {"invite_auto_contacts", "invite_auto_groups", "invite_auto_teams", "invite_known_only", "theme"})
    settings[key] = true;
  m.s().desktop().setSettings(settings);
  await(m.s().logout(false));
  EXPECT_TRUE(m.community().socialInvitations().isEmpty());
  // Empty and not false: false would claim that the service has no invitations for the next
  // account.
  EXPECT_FALSE(m.community().socialInvitationsLoaded().has_value());
  EXPECT_FALSE(m.community().invitationBanner().has_value());
  for (const char* key : {"invite_auto_contacts", "invite_auto_groups", "invite_auto_teams", "invite_known_only"})
    EXPECT_TRUE(field(m.s().desktop().settings(), key).is_null()) << key;
  // Signing in again starts a new session in the same scene, where an id left over from the old
  // one would make the next call return false.
  m.h.signIn();
  EXPECT_TRUE(m.community()._rememberSocialInvitation("invite-1")) << "the announced ids went too";
}

}  // namespace invitation_tests
}  // namespace kivora::test
