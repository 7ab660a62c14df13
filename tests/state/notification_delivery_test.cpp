// Which notifications of the service reach the desktop alerts and what their
// toasts say (their presses: notification_owner_test.cpp).
#include <gtest/gtest.h>

#include <functional>

#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/voice/voice_area.h"
#include "support/fakes/fake_rest.h"
#include "state/messaging_scene.h"

namespace kivora::test {
namespace notification_delivery_tests {

// Hands notification payloads to the desktop area and reads the toasts that the fixture's alerts
// collected. Each table case builds a fresh MessagingScene, runs an optional setup that changes
// the account or the read position, delivers its payloads in order and compares the number of
// toasts and the first one's title and type. The NotificationDeliveryToast tests look at single
// effects: the full request, the bounded list of delivered keys, the invitation banner, and an
// alert that opens a page. Deliveries are awaited one by one, because a later one depends on the
// keys and banners an earlier one left.
struct Delivery {
  Json payload;
  bool reminder = false;
};

// A null setup leaves the scene as it was built. The title and type are compared with the first
// toast only, and not at all when toasts is 0, so the silent cases leave them empty.
struct DeliveryCase {
  const char* name;
  std::function<void(MessagingScene&)> setup;
  std::vector<Delivery> deliveries;
  // The toasts handed to the alerts, by title and type (the first two).
  int toasts;
  const char* title;
  const char* type;
};

// Makes a failure show the case's name; GoogleTest would otherwise fall back to dumping the
// struct's bytes.
void PrintTo(const DeliveryCase& c, std::ostream* os) { *os << c.name; }

// Signs in as a linked teen whose guardian's controls read `allowed` for
// notifications.
void teenWithNotifications(MessagingScene& m, bool allowed) {
  m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}, {"age_group", "teen"}, {"guardian_link", "linked"}},
                    QStringLiteral("family-a"));
  // Lists the guilds and direct messages for the new sign-in, since the expected title needs c1 as
  // #general of First.
  m.seed();
  // The answer has to be in place before the refresh below asks for it; the 1 in the path is the
  // id signed in above.
  m.rest.on("GET", QStringLiteral("/family/1/controls"),
            Json{{"notifications_allowed", allowed}, {"live_allowed", true}});
  await(m.s().session().refreshGuardianControls());
  // Makes sure the controls were really read, so that the toast or its absence can be put down to
  // them. A failed ASSERT returns from this helper only; the calling test goes on, already marked
  // as failed.
  ASSERT_EQ(m.s().session().guardianNotificationsAllowed(), allowed);
}

// Puts the read position of c1 at message 50, which the cases stand around: 40 and 50 count as
// read, 51 as new.
void readUpToFifty(MessagingScene& m) {
  m.community().editChannel(Json("c1"), [](Json& c) {
    c["last_read_id"] = "50";
    return true;
  });
}

// The sender in most payloads here: display_name is what the titles begin with, and avatar_url is
// expected back as the toast's image.
const Json kAna = {{"id", "2"}, {"display_name", "Ana"}, {"avatar_url", "http://127.0.0.1/media/avatars/2.png"}};

// The kind and the message id together form the key a delivery is remembered by, such as
// mention:1001. That is why message 60 toasts twice when it comes once as a mention and once as a
// reply.
Json mentionOf(const char* messageId, const char* kind = "mention") {
  return Json{{"kind", kind}, {"channel_id", "c1"}, {"message_id", messageId}, {"author", kAna}, {"body", "hi"}};
}

class NotificationDelivery : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(NotificationDelivery, ShowsWhatIsNewAndNamesItsSender) {
  const DeliveryCase& c = GetParam();
  MessagingScene m;
  // Runs after the scene has listed its channels, because readUpToFifty edits c1 in that list, and
  // before the first delivery, which has to see the change.
  if (c.setup) c.setup(m);
  // Each delivery finishes before the next starts, so a repeated payload meets the key its twin
  // has left.
  for (const Delivery& d : c.deliveries) await(m.s().desktop().deliverNotification(d.payload, d.reminder));
  const auto& toasts = m.h.alerts->notified;
  // An ASSERT, because the lines below index the first toast and must not run on an empty list.
  ASSERT_EQ(int(toasts.size()), c.toasts);
  if (c.toasts == 0) return;
  // The expected titles contain a bullet, which Latin-1 cannot hold, so they are read as UTF-8.
  EXPECT_EQ(toasts[0].request.title, QString::fromUtf8(c.title));
  EXPECT_EQ(toasts[0].request.type, QString::fromUtf8(c.type));
}

// The titles show the order in which names are looked for. A given title stays as it is; otherwise
// a channel message reads as sender, channel and server, with the scene's names filling in what
// the payload leaves out: c1 gives "#general (First)", and d2, which has no server, just "Group".
// With neither title, sender nor channel the toast is titled Kivora. Types mostly repeat the kind,
// but a missing kind becomes message, while safety or a case_id becomes security. A reminder gets
// past the read check: 40 lies below 50 and still shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotificationDelivery,
    ::testing::Values(
        DeliveryCase{"a_message_already_read_is_not_shown", readUpToFifty, {{mentionOf("40")}}, 0, "", ""},
        DeliveryCase{"the_read_position_itself_is_read", readUpToFifty, {{mentionOf("50")}}, 0, "", ""},
        DeliveryCase{"a_reminder_of_a_read_message_is_shown",
                     readUpToFifty,
                     {{mentionOf("40"), true}},
                     1,
                     "Ana \u2022 #general (First)",
                     "reminder"},
        DeliveryCase{"a_newer_message_is_shown",
                     readUpToFifty,
                     {{mentionOf("51")}},
                     1,
                     "Ana \u2022 #general (First)",
                     "mention"},
        DeliveryCase{"one_message_and_kind_shows_once",
                     nullptr,
                     {{mentionOf("60")}, {mentionOf("60")}},
                     1,
                     "Ana \u2022 #general (First)",
                     "mention"},
        DeliveryCase{"a_mention_and_a_reply_of_one_message_show_twice",
                     nullptr,
                     {{mentionOf("60")}, {mentionOf("60", "reply")}},
                     2,
                     "Ana \u2022 #general (First)",
                     "mention"},
        DeliveryCase{
            "a_reply_names_who_replied", nullptr, {{mentionOf("61", "reply")}}, 1, "Ana replied to you", "reply"},
        DeliveryCase{"a_given_title_stays",
                     nullptr,
                     {{Json{{"kind", "announcement"}, {"title", "News"}, {"author", kAna}}}},
                     1,
                     "News",
                     "announcement"},
        DeliveryCase{"a_friend_request_is_titled_by_the_name",
                     nullptr,
                     {{Json{{"kind", "friend_request"}, {"author", kAna}, {"body", "wants to be friends"}}}},
                     1,
                     "Ana",
                     "friend_request"},
        DeliveryCase{"nothing_usable_still_toasts_as_the_product", nullptr, {{Json::object()}}, 1, "Kivora", "message"},
        DeliveryCase{
            "a_safety_notice_is_a_security_toast", nullptr, {{Json{{"kind", "safety"}}}}, 1, "Kivora", "security"},
        DeliveryCase{"a_message_with_a_case_is_a_security_toast",
                     nullptr,
                     {{Json{{"kind", "message"}, {"case_id", "k1"}}}},
                     1,
                     "Kivora",
                     "security"},
        DeliveryCase{"a_call_that_no_longer_rings_shows_nothing",
                     nullptr,
                     {{Json{{"kind", "call"}, {"call_id", "77"}, {"channel_id", "d1"}, {"author", kAna}}}},
                     0,
                     "",
                     ""},
        DeliveryCase{"the_payloads_channel_and_server_names_win",
                     nullptr,
                     {{Json{{"kind", "message"},
                            {"channel_id", "c1"},
                            {"author", kAna},
                            {"channel", {{"name", "news"}}},
                            {"guild", {{"id", "g1"}, {"name", "Far"}}}}}},
                     1,
                     "Ana \u2022 #news (Far)",
                     "message"},
        DeliveryCase{"a_teen_whose_guardian_allows_no_notifications_gets_no_toast",
                     [](MessagingScene& m) { teenWithNotifications(m, false); },
                     {{mentionOf("62")}},
                     0,
                     "",
                     ""},
        DeliveryCase{"a_teen_whose_guardian_allows_them_gets_the_toast",
                     [](MessagingScene& m) { teenWithNotifications(m, true); },
                     {{mentionOf("62")}},
                     1,
                     "Ana \u2022 #general (First)",
                     "mention"},
        DeliveryCase{"a_direct_message_has_no_server_part",
                     nullptr,
                     {{Json{{"kind", "dm"}, {"channel_id", "d2"}, {"message_id", "3"}, {"author", kAna}}}},
                     1,
                     "Ana \u2022 Group",
                     "dm"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotificationDeliveryToast, CarriesTheRoutingThePicturesAndTheFlags) {
  MessagingScene m;
  Json payload = mentionOf("70");
  payload["action_token"] = "tok";
  payload["mention_everyone"] = true;
  payload["can_reply"] = false;
  // This guild has no name, only the id and the icon, which must come back as the request's guild
  // and serverImage.
  payload["guild"] = Json{{"id", "g1"}, {"icon_url", "http://127.0.0.1/media/icons/g1.png"}};
  await(m.s().desktop().deliverNotification(payload, false));
  ASSERT_EQ(m.h.alerts->notified.size(), 1u);
  const NotifyRequest& r = m.h.alerts->notified[0].request;
  EXPECT_EQ(r.body, QStringLiteral("hi"));
  EXPECT_EQ(r.channel, QStringLiteral("c1"));
  EXPECT_EQ(r.guild, QStringLiteral("g1"));
  EXPECT_EQ(r.image, QStringLiteral("http://127.0.0.1/media/avatars/2.png"));
  EXPECT_EQ(r.serverImage, QStringLiteral("http://127.0.0.1/media/icons/g1.png"));
  EXPECT_TRUE(r.mention);
  EXPECT_TRUE(r.everyone);
  EXPECT_FALSE(r.canReply);
  // The routing data has to carry the kind, the message and the token, as a press is handled from
  // it and not from a callback.
  EXPECT_EQ(field(r.routing, "kind"), "mention");
  EXPECT_EQ(field(r.routing, "message_id"), "70");
  EXPECT_EQ(field(r.routing, "action_token"), "tok");
  EXPECT_FALSE(r.owner.isEmpty()) << "the toast names the account it is shown to";
  // Both checks are needed: this one alone would also pass if the two owners were empty.
  EXPECT_EQ(r.owner, m.s().desktop().toastOwner());
  EXPECT_FALSE(m.h.alerts->notified[0].onAction) << "its presses are routed, not handled aside";
}

TEST(NotificationDeliveryToast, TheTwoHundredAndFirstKeyForgetsTheOldest) {
  MessagingScene m;
  // Delivers the ids 1000 to 1200, one more than is kept, so mention:1000 drops out and
  // mention:1001 becomes the first key. The text from to_string lives until the end of the full
  // expression, and mentionOf has copied it into the Json by then.
  for (int i = 0; i < DesktopArea::kDeliveredNotificationsKept + 1; ++i)
    await(m.s().desktop().deliverNotification(mentionOf(std::to_string(1000 + i).c_str()), false));
  EXPECT_EQ(m.s().desktop().deliveredNotifications().size(), DesktopArea::kDeliveredNotificationsKept);
  EXPECT_EQ(m.s().desktop().deliveredNotifications().constFirst(), QStringLiteral("mention:1001"));
  const size_t shown = m.h.alerts->notified.size();
  // The newest 200 are still known; the first may toast again.
  await(m.s().desktop().deliverNotification(mentionOf("1200"), false));
  // 1200 was the last one delivered and is still held, so repeating it adds no toast; 1000 has
  // been dropped and adds one.
  EXPECT_EQ(m.h.alerts->notified.size(), shown);
  await(m.s().desktop().deliverNotification(mentionOf("1000"), false));
  EXPECT_EQ(m.h.alerts->notified.size(), shown + 1);
}

TEST(NotificationDeliveryToast, SigningOutForgetsWhatWasShown) {
  MessagingScene m;
  await(m.s().desktop().deliverNotification(mentionOf("80"), false));
  // A key such as mention:80 names no account, so a list kept past this point would silence the
  // same notification for the next one to sign in.
  m.s().desktop().forgetAccount();
  EXPECT_TRUE(m.s().desktop().deliveredNotifications().isEmpty());
}

TEST(NotificationDeliveryToast, AnInvitationAlreadyAnnouncedShowsNothing) {
  MessagingScene m;
  // There is no message_id here, only an invite_id, and the second, identical delivery must still
  // be recognised as a repeat.
  const Json invitation = {{"kind", "invite"}, {"invite_id", "invite-42"}, {"author", kAna}};
  await(m.s().desktop().deliverNotification(invitation, false));
  ASSERT_EQ(m.h.alerts->notified.size(), 1u);
  // Stops the test when no banner was set, since the next line dereferences the optional.
  ASSERT_TRUE(m.community().invitationBanner().has_value());
  EXPECT_EQ(field(*m.community().invitationBanner(), "invite_id"), "invite-42");
  await(m.s().desktop().deliverNotification(invitation, false));
  EXPECT_EQ(m.h.alerts->notified.size(), 1u);
}

TEST(NotificationDeliveryToast, AnInvitationOnTheInvitationsPageGetsNoBannerButStillToasts) {
  MessagingScene m;
  // The expiry lies far in the future, so the invitation does not lapse whenever the test is run.
  m.rest.on("GET", "/users/@me/invitations/invite-43",
            Json{{"id", "invite-43"}, {"kind", "guild"}, {"expires_at", "2999-01-01T00:00:00Z"}});
  await(m.community().openSocialInvitation(QStringLiteral("invite-43")));
  // The page and the open invitation are both checked first, because the missing banner below
  // proves something only if invite-43 is really on show.
  ASSERT_EQ(m.nav().page(), QStringLiteral("invitations"));
  ASSERT_EQ(m.community().openInvitation(), std::optional<QString>(QStringLiteral("invite-43")));
  await(m.s().desktop().deliverNotification(Json{{"kind", "invite"}, {"invite_id", "invite-43"}, {"author", kAna}},
                                            false));
  // Only the banner is held back for the open invitation; the toast still goes out.
  EXPECT_EQ(m.h.alerts->notified.size(), 1u);
  EXPECT_FALSE(m.community().invitationBanner().has_value()) << "the page already shows it";
  // Another invitation while that page is open does get its banner.
  await(m.s().desktop().deliverNotification(Json{{"kind", "invite"}, {"invite_id", "invite-44"}, {"author", kAna}},
                                            false));
  EXPECT_EQ(m.h.alerts->notified.size(), 2u);
  ASSERT_TRUE(m.community().invitationBanner().has_value());
  EXPECT_EQ(field(*m.community().invitationBanner(), "invite_id"), "invite-44");
}

TEST(NotificationDeliveryToast, TheFamilyAlertOpensItsPageForItsAccountOnly) {
  MessagingScene m;
  m.s().desktop().desktopNotify(QStringLiteral("system"), QStringLiteral("Family"), QStringLiteral("Requests"),
                                QStringLiteral("family"));
  // desktopNotify is not awaited, so the toast may come a little later; the ASSERT keeps the index
  // below from running on an empty list.
  ASSERT_TRUE(waitUntil([&] { return m.h.alerts->notified.size() == 1u; }, 2000));
  const auto& toast = m.h.alerts->notified[0];
  EXPECT_EQ(toast.request.type, QStringLiteral("system"));
  EXPECT_EQ(toast.request.title, QStringLiteral("Family"));
  EXPECT_FALSE(toast.onAction);
  toast.onOpen();
  EXPECT_EQ(m.nav().page(), QStringLiteral("family"));
  // Leaves the family page, or the last check could not tell a new opening from the page left by
  // the first press.
  m.nav().open(QStringLiteral("chat"));
  m.h.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  // The same toast is pressed again, now with account 5 signed in; its callback belongs to the
  // account before and must not move the page.
  toast.onOpen();
  EXPECT_NE(m.nav().page(), QStringLiteral("family"));
}

}  // namespace notification_delivery_tests
}  // namespace kivora::test
