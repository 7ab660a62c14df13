// Sending: the checks in their order (each asserting that nothing reached
// the service), the body the service gets, the stored answer, and the
// refusals the service turns into state.
#include <gtest/gtest.h>

#include <QTest>
#include <stdexcept>

#include "data/api_error.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace sending_tests {

const QString kPost = QStringLiteral("/channels/c1/messages");

// One send that must be refused locally: where it is made, what it carries and how the call ends.
// A null channel name means that none is opened.
struct CheckCase {
  const char* name;
  const char* open;  // the channel open when sending
  QString content;
  MessageDraft draft;
  // What the call ends with: "none" (nothing, no error), "unauthorized",
  // "dm_blocked", "invalid", "noPermission".
  const char* outcome;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The draft says which account wrote it. The scene is signed in as "1", so "2" stands for a draft
// left over from somebody else.
MessageDraft withExpected(const char* user) {
  MessageDraft d;
  d.expectedUserId = QString::fromLatin1(user);
  return d;
}
MessageDraft inThread(const char* root) {
  MessageDraft d;
  d.threadRootId = QString::fromLatin1(root);
  return d;
}
// A library item travels without text or attachments. The second parameter exists to break that
// rule on purpose.
MessageDraft library(const char* kind, QStringList attachments = {}) {
  MessageDraft d;
  d.libraryId = QStringLiteral("lib1");
  d.libraryKind = QString::fromLatin1(kind);
  d.attachments = std::move(attachments);
  return d;
}

class SendChecks : public ::testing::TestWithParam<CheckCase> {};

// Each row is run against the same lists: d1 is a direct message the service has blocked, d2 a
// group outside any guild, and ro a guild channel that may be read but not written to.
TEST_P(SendChecks, RefuseBeforeAnyRequest) {
  const CheckCase& c = GetParam();
  MessagingScene m;
  m.community().setDms(
      {Json{{"id", "d1"},
            {"type", "dm"},
            {"can_send", false},
            {"dm_send_code", "dm_blocked"},
            {"recipients", Json::array({{{"id", "1"}}, {{"id", "2"}}})}},
       Json{{"id", "d2"}, {"type", "group_dm"}, {"recipients", Json::array({{{"id", "1"}}, {{"id", "3"}}})}}});
  // The overwrite is for the role whose id is the guild's own and denies 2, which is enough to
  // make a send to this channel end in noPermission.
  Json g1 = m.guild("g1").json();
  g1["channels"].push_back({{"id", "ro"},
                            {"guild_id", "g1"},
                            {"type", "text"},
                            {"overwrites", Json::array({{{"role_id", "g1"}, {"allow", "0"}, {"deny", "2"}}})}});
  m.community().setGuilds({Guild(g1), m.guild("g2")});
  if (c.open) m.open(QString::fromLatin1(c.open));
  // Opening a channel makes requests of its own, so the total is taken after it and just before
  // the send.
  const int before = m.rest.total();
  std::optional<Message> sent;
  QString outcome = QStringLiteral("none");
  try {
    // Refusals leave in three ways: an ApiError, an invalid_argument for a malformed library
    // draft, or an empty result. All are reduced to one word, so that the table can name them.
    sent = await(m.msgs().sendMessage(c.content, std::nullopt, c.draft));
  } catch (const ApiError& e) {
    outcome = e.code();
    if (e.code() == QLatin1String("unauthorized")) {
      EXPECT_EQ(e.status(), 401);
      EXPECT_EQ(e.message(), QStringLiteral("Message session changed"));
    }
    if (e.code() == QLatin1String("dm_blocked")) {
      EXPECT_EQ(e.status(), 403);
      EXPECT_EQ(e.message(), m.s().t(QStringLiteral("dm_blocked")));
    }
  } catch (const std::invalid_argument& e) {
    outcome = QStringLiteral("invalid");
    EXPECT_STREQ(e.what(), "Invalid library message");
  }
  // A missing permission is not thrown; it shows only as the session's failure text beside an
  // empty result. Without this step it would look the same as a send that was quietly ignored.
  if (outcome == QLatin1String("none") && m.s().session().failure() == m.s().t(QStringLiteral("noPermission")))
    outcome = QStringLiteral("noPermission");
  EXPECT_EQ(outcome, QString::fromLatin1(c.outcome));
  EXPECT_FALSE(sent.has_value());
  EXPECT_EQ(m.rest.total(), before) << "a request reached the service: " << m.rest.requests().join(' ').toStdString();
}

// One row settles the order of the checks: in d1, a blank text written by account 2 could be
// refused as blank, as blocked or for its account, and the account wins. A new check has to go
// behind that one to keep the row true.
INSTANTIATE_TEST_SUITE_P(
    SendMessage, SendChecks,
    ::testing::Values(
        CheckCase{"another_account_wrote_it", "c1", QStringLiteral("hi"), withExpected("2"), "unauthorized"},
        CheckCase{"the_account_check_comes_first", "d1", QStringLiteral(" "), withExpected("2"), "unauthorized"},
        CheckCase{"thread_reply_outside_a_guild", "d2", QStringLiteral("hi"), inThread("5"), "none"},
        CheckCase{"thread_reply_for_a_thread_not_open", "c1", QStringLiteral("hi"), inThread("5"), "none"},
        CheckCase{"no_channel", nullptr, QStringLiteral("hi"), {}, "none"},
        CheckCase{"only_spaces", "c1", QStringLiteral("   \n "), {}, "none"},
        CheckCase{"a_blocked_direct_message", "d1", QStringLiteral("hi"), {}, "dm_blocked"},
        CheckCase{"library_item_with_text", "c1", QStringLiteral("hi"), library("gif"), "invalid"},
        CheckCase{"library_item_with_attachments", "c1", QString(), library("gif", {"a1"}), "invalid"},
        CheckCase{"library_item_of_another_kind", "c1", QString(), library("video"), "invalid"},
        CheckCase{"without_the_send_permission", "ro", QStringLiteral("hi"), {}, "noPermission"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// A send that names its channel, after the account went: nothing goes out
// and the call ends without a failure.
TEST(SubmitSignedOut, ASendToANamedChannelWithNobodySignedInSendsNothing) {
  MessagingScene m;
  // The channel is fetched while the account is still signed in, because it comes from the lists
  // of that account.
  const Channel group = m.channel(QStringLiteral("d2"));
  await(m.s().logout(false));
  ASSERT_FALSE(m.s().session().user().has_value());
  const int before = m.rest.total();
  MessageDraft draft;
  // With the target named, the send does not end for want of an open channel; what stops it is
  // that nobody is signed in.
  draft.target = group;
  const SendOutcome outcome = await(m.msgs().submitMessage(QStringLiteral("hi"), std::nullopt, draft));
  EXPECT_FALSE(outcome.sent);
  EXPECT_FALSE(outcome.message.has_value());
  EXPECT_EQ(m.rest.count("POST", "/channels/d2/messages"), 0);
  EXPECT_EQ(m.rest.total(), before);
}

TEST(SendMessage, PostsTheBodyInItsOrderAndStoresTheAnswerOnce) {
  MessagingScene m;
  m.open("c1");
  const Json answer = message("77", "c1", "1", "2024-05-01T10:00:00Z", {{"nonce", "n1"}});
  m.rest.on("POST", kPost, answer);
  MessageDraft draft;
  draft.nonce = QStringLiteral("n1");
  draft.attachments = {QStringLiteral("a1"), QStringLiteral("a2")};
  // The text goes out with its outer spaces. Trimming matters only for deciding whether a text is
  // blank, as in the "only_spaces" case.
  const std::optional<Message> sent = await(m.msgs().sendMessage(QStringLiteral(" hi "), QStringLiteral("70"), draft));
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(sent->id(), QStringLiteral("77"));
  const Json body = m.rest.lastBody("POST", kPost);
  // The whole text is compared, not the parsed values, so the order of the keys counts too. Fields
  // the draft leaves unset must be absent rather than null or empty.
  EXPECT_EQ(body.dump(), R"({"content":" hi ","nonce":"n1","reply_to":"70","attachment_ids":["a1","a2"]})");
  EXPECT_EQ(m.held("c1"), QStringList{"77"});
  // The gateway's copy of the same message merges by id.
  m.h.send("MESSAGE_CREATE", answer);
  m.h.frame();
  EXPECT_EQ(m.held("c1"), QStringList{"77"});
  // A successful send also leaves a flag in the preferences, kept per account: the 1 at the end is
  // the user's id.
  EXPECT_EQ(m.h.prefs().getBool(QStringLiteral("mission:message:1")), std::optional<bool>(true));
  // The sent message is written to the stored list of this account and channel too, the list from
  // which a channel is restored before the service answers.
  const Json cached = m.h.prefs().getJson(QStringLiteral("messages.1.c1"));
  ASSERT_TRUE(cached.is_array());
  EXPECT_EQ(cached.back()["id"], "77");
}

TEST(SendMessage, AttachmentsAloneSendAnEmptyText) {
  MessagingScene m;
  m.open("c1");
  MessageDraft draft;
  // An empty text would be refused if it stood alone; an attachment makes the message valid. The
  // content key is still sent, as an empty string.
  draft.attachments = {QStringLiteral("a1")};
  await(m.msgs().sendMessage(QString(), std::nullopt, draft));
  const Json body = m.rest.lastBody("POST", kPost);
  EXPECT_EQ(body["content"], "");
  EXPECT_EQ(body["attachment_ids"], Json::array({"a1"}));
}

TEST(SendMessage, ALibraryItemCarriesItsKind) {
  MessagingScene m;
  m.open("c1");
  // The kind is sent as the message's type. With no attachments the key is left out altogether
  // instead of being sent as an empty list.
  await(m.msgs().sendMessage(QString(), std::nullopt, library("sticker")));
  const Json body = m.rest.lastBody("POST", kPost);
  EXPECT_EQ(body["library_id"], "lib1");
  EXPECT_EQ(body["type"], "sticker");
  EXPECT_FALSE(body.contains("attachment_ids"));
}

TEST(SendMessage, TheDefaultNonceIsTheUserAndStrictlyIncreasingMicroseconds) {
  MessagingScene m;
  m.open("c1");
  await(m.msgs().sendMessage(QStringLiteral("one")));
  const QString first = string(m.rest.lastBody("POST", kPost)["nonce"]);
  // The fake clock does not move between the two sends, so the time alone would give the same
  // nonce twice. If the first is 1-5000, the second must be at least 1-5001.
  await(m.msgs().sendMessage(QStringLiteral("two")));
  const QString second = string(m.rest.lastBody("POST", kPost)["nonce"]);
  const QString micros = QString::number(m.h.clock.nowMs() * 1000);
  EXPECT_EQ(first, QStringLiteral("1-") + micros);
  ASSERT_TRUE(second.startsWith(QStringLiteral("1-")));
  // mid(2) cuts off the "1-" of the user, and the rest is compared as a number, since a text
  // comparison would put 999 above 1000.
  EXPECT_GT(second.mid(2).toLongLong(), first.mid(2).toLongLong()) << "two sends in one millisecond";
}

TEST(SendMessage, ARefusedDirectMessageMarksEveryCopyAndPassesTheErrorOn) {
  MessagingScene m;
  m.open("d1");
  m.rest.fail("POST", "/channels/d1/messages", 403, "dm_friends_only");
  // Read before the send, because the refusal itself moves it on by two.
  const qint64 generation = m.msgs().dmSendStateGeneration();
  try {
    await(m.msgs().sendMessage(QStringLiteral("hi")));
    // Reached only when the send does not throw; without this line a send that wrongly succeeds
    // would skip the catch block and its checks.
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("dm_friends_only"));
    EXPECT_EQ(e.status(), 403);
  }
  m.h.frame();
  const Json listed = m.h.channelMap("d1");
  EXPECT_EQ(listed["can_send"], false);
  EXPECT_EQ(listed["dm_send_code"], "dm_friends_only");
  EXPECT_EQ(listed["dm_can_request_friend"], false);
  // The open channel is checked apart from the listed one, since the refusal has to reach both
  // copies. If one kept its old state, the composer and the list would disagree.
  ASSERT_TRUE(m.nav().channel().has_value());
  EXPECT_EQ(m.nav().channel()->dmSendCode(), std::optional<QString>(QStringLiteral("dm_friends_only")));
  // The refusal steps the generation, so a lookup already running drops its
  // old answer; the lookup the refusal starts steps it once more.
  EXPECT_EQ(m.msgs().dmSendStateGeneration(), generation + 2);
  const int asked = m.rest.total();
  // The first refusal set can_send to false, so this send fails on the local check, like the
  // blocked direct message in the table above, and makes no request.
  EXPECT_THROW(await(m.msgs().sendMessage(QStringLiteral("again"))), ApiError);
  EXPECT_EQ(m.rest.total(), asked) << "the next send is refused here";
}

TEST(SendMessage, AMutedAccountIsSentToSafety) {
  MessagingScene m;
  m.open("c1");
  // The code is only the general "forbidden"; what marks the refusal as a mute are the details
  // sent with it, the end time and the case. The caller gets messageMuted in place of the
  // service's code, with the status kept at 403.
  m.rest.fail("POST", kPost, 403, "forbidden", {{"until", "2024-06-01T00:00:00Z"}, {"case_id", "k1"}});
  try {
    await(m.msgs().sendMessage(QStringLiteral("hi")));
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("messageMuted"));
    EXPECT_EQ(e.status(), 403);
    EXPECT_EQ(e.message(), m.s().t(QStringLiteral("messageMuted")));
  }
  // The mute has effects beyond the error: the user is taken to the safety page and the session
  // shows the same text as the exception carries.
  EXPECT_EQ(m.nav().page(), QStringLiteral("safety"));
  EXPECT_EQ(m.s().session().failure(), std::optional<QString>(m.s().t(QStringLiteral("messageMuted"))));
}

TEST(SendMessage, TheServicesMuteCodeAloneIsEnough) {
  MessagingScene m;
  m.open("c1");
  // This refusal has no end time or case and a status other than 403, so the code has to be
  // recognised by itself. The status is passed on as it came and not turned into 403.
  m.rest.fail("POST", kPost, 400, "chat_silenciado");
  try {
    await(m.msgs().sendMessage(QStringLiteral("hi")));
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("messageMuted"));
    EXPECT_EQ(e.status(), 400) << "the refused request's status";
  }
  EXPECT_EQ(m.nav().page(), QStringLiteral("safety"));
}

TEST(SendMessage, OtherRefusalsPassUnchangedAndStoreNothing) {
  MessagingScene m;
  m.open("c1");
  // An ordinary refusal keeps its own code, leaves the user on the chat page and puts no message
  // into the channel's list.
  m.rest.fail("POST", kPost, 400, "message_too_long");
  try {
    await(m.msgs().sendMessage(QStringLiteral("hi")));
    ADD_FAILURE() << "no failure";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.code(), QStringLiteral("message_too_long"));
  }
  EXPECT_TRUE(m.held("c1").isEmpty());
  EXPECT_EQ(m.nav().page(), QStringLiteral("chat"));
}

TEST(SendMessage, AnAnswerAfterLogoutIsDropped) {
  MessagingScene m;
  m.open("c1");
  m.rest.hold("POST", kPost);
  QCoro::Task<std::optional<Message>> sending = m.msgs().sendMessage(QStringLiteral("hi"));
  ASSERT_TRUE(m.arrived("POST", kPost));
  // The account goes while the request is on its way, so the answer belongs to nobody who is
  // signed in.
  await(m.s().logout(false));
  // A complete message is prepared as the answer before the release, so the empty result comes
  // from the logout and not from an answer without content.
  m.rest.on("POST", kPost, message("77", "c1", "1", "2024-05-01T10:00:00Z"));
  m.rest.release("POST", kPost);
  EXPECT_FALSE(await(std::move(sending)).has_value());
  // Not even an empty entry may be left for the channel, or the next account would find a list it
  // never loaded.
  EXPECT_FALSE(m.msgs().messageCache().contains("c1"));
}

TEST(SendMessage, ANotificationsReplyGoesToItsOwnChannelWithItsAccount) {
  MessagingScene m;
  m.open("c1");
  MessageDraft reply;
  // The target takes precedence over the open channel: c1 is open, yet the request and the stored
  // message both belong to d1.
  reply.target = m.channel("d1");
  reply.expectedUserId = QStringLiteral("1");
  m.rest.on("POST", "/channels/d1/messages", message("88", "d1", "1", "2024-05-01T10:00:00Z"));
  const std::optional<Message> sent =
      await(m.msgs().sendMessage(QStringLiteral("on my way"), QStringLiteral("80"), reply));
  ASSERT_TRUE(sent.has_value());
  EXPECT_EQ(m.rest.count("POST", "/channels/d1/messages"), 1);
  EXPECT_EQ(m.rest.count("POST", kPost), 0);
  EXPECT_EQ(m.held("d1"), QStringList{"88"});
  // Shown for account "1"; another account is signed in when it is answered.
  m.h.signInLocally(QStringLiteral("5"), Json::object(), QStringLiteral("family-b"));
  // The draft is reused unchanged and still expects account 1 while 5 is signed in, so it is
  // refused before any request. The count of 1 is the earlier reply.
  EXPECT_THROW(await(m.msgs().sendMessage(QStringLiteral("late"), std::nullopt, reply)), ApiError);
  EXPECT_EQ(m.rest.count("POST", "/channels/d1/messages"), 1);
}

}  // namespace sending_tests
}  // namespace kivora::test

namespace kivora::test {
namespace sending_tests {

// A composer puts back only what never left: the outcome tells a draft the
// state did not send from one the service took, also when the copy of a
// taken one is dropped because the account changed meanwhile.
TEST(SendMessage, TheOutcomeTellsANotSentDraftFromOneTheServiceTook) {
  MessagingScene m;
  Json g1 = m.guild("g1").json();
  g1["channels"].push_back({{"id", "ro"},
                            {"guild_id", "g1"},
                            {"type", "text"},
                            {"overwrites", Json::array({{{"role_id", "g1"}, {"allow", "0"}, {"deny", "2"}}})}});
  m.community().setGuilds({Guild(g1), m.guild("g2")});
  m.open("ro");
  // submitMessage reports a local refusal through its outcome, where sent is false, so the
  // composer knows to put the text back.
  SendOutcome refused = await(m.msgs().submitMessage(QStringLiteral("hi")));
  EXPECT_FALSE(refused.sent) << "without the send permission";
  EXPECT_FALSE(refused.message.has_value());

  m.open("c1");
  SendOutcome blank = await(m.msgs().submitMessage(QStringLiteral("  ")));
  EXPECT_FALSE(blank.sent);

  m.rest.on("POST", kPost, message("78", "c1", "1", "2024-05-01T10:00:00Z"));
  SendOutcome taken = await(m.msgs().submitMessage(QStringLiteral("hi")));
  EXPECT_TRUE(taken.sent);
  ASSERT_TRUE(taken.message.has_value());
  EXPECT_EQ(taken.message->id(), QStringLiteral("78"));

  m.rest.hold("POST", kPost);
  QCoro::Task<SendOutcome> late = m.msgs().submitMessage(QStringLiteral("again"));
  // The logout must come after the request has reached the service. If it came earlier nothing
  // would have been sent, and the outcome would rightly be false.
  ASSERT_TRUE(QTest::qWaitFor([&] { return m.rest.waiting("POST", kPost) == 1; }, 5000));
  await(m.s().logout(false));
  m.rest.release("POST", kPost);
  // The two fields part here: sent is true because the service took the message, while message is
  // empty because its account has gone. Judging by the message alone would restore a text that was
  // already posted.
  const SendOutcome dropped = await(std::move(late));
  EXPECT_TRUE(dropped.sent) << "the service has it even though its copy is dropped";
  EXPECT_FALSE(dropped.message.has_value());
}

TEST(SendMessage, ASentMessageReadsItsChannelBeforeTheGatewaysCopyArrives) {
  MessagingScene m;
  m.open("c1");
  // The channel starts with values the send has to change: unread goes from true to false, the
  // mentions from 3 to 0 and the marker from 5 to 79, the id of the sent message.
  m.community().editChannel(Json("c1"), [](Json& c) {
    c["unread"] = true;
    c["mention_count"] = 3;
    c["last_read_id"] = "5";
    return true;
  });
  m.h.resetCounts();
  // Taken after the edit above, so that only the send can account for a higher number.
  const qint64 channelRevision = m.msgs().channelRevision();
  m.rest.on("POST", kPost, message("79", "c1", "1", "2024-05-01T10:00:00Z"));
  ASSERT_TRUE(await(m.msgs().submitMessage(QStringLiteral("hi"))).sent);
  const Channel after = m.channel(QStringLiteral("c1"));
  EXPECT_FALSE(after.unread()) << "one's own message is never news";
  EXPECT_EQ(field(after.json(), "mention_count"), 0);
  EXPECT_EQ(field(after.json(), "last_read_id"), "79");
  EXPECT_GT(m.msgs().channelRevision(), channelRevision) << "the view learns the read state moved";
  EXPECT_GE(m.h.steps(m.s().unreadSignal()), 1) << "the rail and lists learn it too";

  // A reply into a thread says nothing about the channel's own history.
  m.community().editChannel(Json("c1"), [](Json& c) {
    // The send has just cleared the flag, so it is set again to show that the thread reply leaves
    // it alone.
    c["unread"] = true;
    return true;
  });
  // The step is called directly with a message that has a thread root. It must return without
  // touching the channel, or a reply in a thread would mark unread messages of the channel as
  // read.
  m.msgs().readUpToOwnMessage(Message(message("80", "c1", "1", "2024-05-01T10:01:00Z", {{"thread_root_id", "79"}})));
  EXPECT_TRUE(m.channel(QStringLiteral("c1")).unread());
}

}  // namespace sending_tests
}  // namespace kivora::test
