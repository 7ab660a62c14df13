// The actions on one message: the request each sends, the copies it changes
// only after the service took it, and what a refusal leaves.
#include <gtest/gtest.h>

#include <QDateTime>

#include "data/api_error.h"
#include "model/format_error.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"

namespace kivora::test {
namespace action_tests {

// c1 open holding 10 and 11, a context window of c1 holding 11, and the
// thread of root 11 open with reply 12.
struct Held : MessagingScene {
  // The reply has to be set before open("c1"), which loads the history from it. The thread is
  // built afterwards, because its root is taken from the cache that this load fills.
  Held() {
    rest.on("GET", "/channels/c1/messages",
            Json::array(
                {message("10", "c1", "2", "2024-05-01T09:00:00Z"), message("11", "c1", "2", "2024-05-01T09:01:00Z")}));
    open("c1");
    // last() is message 11, the later of the two. On an empty cache this call would be invalid, so
    // the channel must be open by now.
    auto thread = std::make_shared<ThreadConversation>(msgs().messageCache().value("c1").last());
    thread->upsert(Message(message("12", "c1", "2", "2024-05-01T09:02:00Z", {{"thread_root_id", "11"}})));
    community().setActiveThread(thread);
  }
  // Gives a copy of the message as the cache of c1 holds it now, so a test has to ask again after
  // an action. For an id not in the cache it builds a plain message of c1 with that id, without a
  // thread root or a pin.
  Message at(const QString& id) const {
    for (const Message& m : msgs().messageCache().value("c1"))
      if (m.id() == id) return m;
    return Message(message(id.toLatin1().constData(), "c1", "2", "2024-05-01T09:00:00Z"));
  }
  // Gives the window a record of 11 of its own. The message is then held three times: in the
  // cache, in the window and as the root of the thread.
  void showWindow() {
    msgs().showMessageContext(MessageContextWindow(
        QStringLiteral("c1"), Json{{"messages", Json::array({message("11", "c1", "2", "2024-05-01T09:01:00Z")})}}));
  }
};

// One action and the single request it must cause. An empty value stands for the actions that take
// none.
struct RequestCase {
  const char* name;
  const char* id;
  const char* action;
  QVariant value;
  const char* request;  // "METHOD /path" the service gets
};

void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ActionRequests : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ActionRequests, SendOneRequest) {
  const RequestCase& c = GetParam();
  Held m;
  // Counted once the scene is built, so the requests made by opening the channel stay out of the
  // comparison.
  const int before = m.rest.total();
  // An edit takes the message from the reply, so the service has to answer with one. The other
  // cases send no PATCH and leave this unused.
  m.rest.on("PATCH", "/channels/c1/messages/10",
            message("10", "c1", "2", "2024-05-01T09:00:00Z", {{"content", "new"}}));
  await(m.msgs().messageAction(m.at(QString::fromLatin1(c.id)), QString::fromLatin1(c.action), c.value));
  ASSERT_EQ(m.rest.total(), before + 1);
  // The path is compared in readable form, with the emoji as a character, hence fromUtf8. How it
  // is encoded on the wire has a test of its own below.
  EXPECT_EQ(m.rest.requests().last(), QString::fromUtf8(c.request));
}

INSTANTIATE_TEST_SUITE_P(
    MessageActions, ActionRequests,
    ::testing::Values(RequestCase{"delete", "10", "delete", {}, "DELETE /channels/c1/messages/10"},
                      RequestCase{"edit", "10", "edit", QStringLiteral("new"), "PATCH /channels/c1/messages/10"},
                      RequestCase{"pin", "10", "pin", {}, "PUT /channels/c1/pins/10"},
                      RequestCase{"favorite", "10", "favorite", {}, "PUT /inbox/favorites/10"},
                      RequestCase{"reaction", "10", "reaction", QStringLiteral("\U0001F44D"),
                                  "PUT /channels/c1/messages/10/reactions/\U0001F44D/@me"},
                      RequestCase{"removeReaction", "10", "removeReaction", QStringLiteral("\U0001F44D"),
                                  "DELETE /channels/c1/messages/10/reactions/\U0001F44D/@me"},
                      RequestCase{"remind", "10", "remind", QDateTime::fromMSecsSinceEpoch(1714554000123, Qt::UTC),
                                  "POST /inbox/reminders"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST(MessageActions, AnUnknownActionSendsNothing) {
  Held m;
  const int before = m.rest.total();
  // An unknown name is ignored without an error; a throw would fail the test at this await.
  await(m.msgs().messageAction(m.at("10"), QStringLiteral("archive")));
  EXPECT_EQ(m.rest.total(), before);
}

TEST(MessageActions, AReactionOutsideAsciiTravelsPercentEncoded) {
  Held m;
  m.rest.on("PUT", QStringLiteral("/channels/c1/messages/10/reactions/\U0001F44D/@me"), Json::object());
  await(m.msgs().messageAction(m.at("10"), QStringLiteral("reaction"), QStringLiteral("\U0001F44D")));
  // U+1F44D is the four UTF-8 bytes F0 9F 91 8D, each escaped. The "@" may stand unescaped in a
  // path segment, so both spellings of "@me" are accepted.
  EXPECT_TRUE(m.rest.rawTargets().contains("/api/v1/channels/c1/messages/10/reactions/%F0%9F%91%8D/%40me") ||
              m.rest.rawTargets().contains("/api/v1/channels/c1/messages/10/reactions/%F0%9F%91%8D/@me"))
      << m.rest.rawTargets().last().toStdString();
}

TEST(MessageActions, AReminderCarriesAnUtcInstantWithMilliseconds) {
  Held m;
  // 1714554000123 ms after the epoch is 2024-05-01 09:00:00.123 UTC. The odd 123 ms would show if
  // the text were cut to whole seconds.
  await(m.msgs().messageAction(m.at("10"), QStringLiteral("remind"),
                               QDateTime::fromMSecsSinceEpoch(1714554000123, Qt::UTC)));
  EXPECT_EQ(m.rest.lastBody("POST", "/inbox/reminders"),
            Json({{"message_id", "10"}, {"remind_at", "2024-05-01T09:00:00.123Z"}}));
  const int before = m.rest.total();
  // A text is not accepted as an instant, and the error comes before anything is sent.
  EXPECT_THROW(await(m.msgs().messageAction(m.at("10"), QStringLiteral("remind"), QStringLiteral("tomorrow"))),
               FormatError);
  EXPECT_EQ(m.rest.total(), before) << "no instant, no request";
}

TEST(MessageActions, TakingBackAReactionTheServiceNoLongerHoldsIsDone) {
  Held m;
  m.rest.fail("DELETE", QStringLiteral("/channels/c1/messages/10/reactions/\U0001F44D/@me"), 404, "not_found");
  EXPECT_NO_THROW(
      await(m.msgs().messageAction(m.at("10"), QStringLiteral("removeReaction"), QStringLiteral("\U0001F44D"))));
  // Replaces the 404 for the same path. A missing reaction counts as taken back, whereas a server
  // error says nothing about the reaction and must reach the caller.
  m.rest.fail("DELETE", QStringLiteral("/channels/c1/messages/10/reactions/\U0001F44D/@me"), 500, "server_error");
  EXPECT_THROW(
      await(m.msgs().messageAction(m.at("10"), QStringLiteral("removeReaction"), QStringLiteral("\U0001F44D"))),
      ApiError);
}

TEST(MessageActions, PinningFlipsEveryHeldCopy) {
  Held m;
  m.showWindow();
  // The action names no direction: the message passed in decides. Without a pin it sends PUT, with
  // one it sends DELETE. The second call must therefore read 11 again through at(), since an older
  // copy would pin once more.
  await(m.msgs().messageAction(m.at("11"), QStringLiteral("pin")));
  EXPECT_EQ(m.rest.count("PUT", "/channels/c1/pins/11"), 1);
  EXPECT_TRUE(isTrue(m.at("11").json(), "pinned"));
  EXPECT_TRUE(isTrue(m.msgs().messageContext()->messages.first().json(), "pinned"));
  EXPECT_TRUE(isTrue(m.community()._activeThread()->root.json(), "pinned"));
  await(m.msgs().messageAction(m.at("11"), QStringLiteral("pin")));
  EXPECT_EQ(m.rest.count("DELETE", "/channels/c1/pins/11"), 1);
  EXPECT_FALSE(isTrue(m.at("11").json(), "pinned"));
  EXPECT_FALSE(isTrue(m.community()._activeThread()->root.json(), "pinned"));
}

TEST(MessageActions, AHeldRecordIsNeverChangedUnderItsHolder) {
  Held m;
  // Taken before the action. Were the pin written into the record that is already held, it could
  // show in this copy as well.
  const Message kept = m.at("11");
  await(m.msgs().messageAction(m.at("11"), QStringLiteral("pin")));
  EXPECT_FALSE(isTrue(kept.json(), "pinned")) << "a new copy replaced the record";
}

TEST(MessageActions, AnEditReplacesEveryCopyWithTheServicesCopy) {
  Held m;
  m.showWindow();
  m.rest.on("PATCH", "/channels/c1/messages/11",
            message("11", "c1", "2", "2024-05-01T09:01:00Z", {{"content", "edited"}}));
  // The cache, the window and the thread root each hold their own record, so an edit that misses
  // one would leave the old text on screen there.
  await(m.msgs().messageAction(m.at("11"), QStringLiteral("edit"), QStringLiteral("edited")));
  EXPECT_EQ(m.rest.lastBody("PATCH", "/channels/c1/messages/11"), Json({{"content", "edited"}}));
  EXPECT_EQ(m.at("11").content(), QStringLiteral("edited"));
  EXPECT_EQ(m.msgs().messageContext()->messages.first().content(), QStringLiteral("edited"));
  EXPECT_EQ(m.community()._activeThread()->root.content(), QStringLiteral("edited"));
}

TEST(MessageActions, DeletingWhatIsGoneAlreadyRemovesItLocally) {
  Held m;
  // The 404 says the message is gone at the service, which is what the delete wanted, so it goes
  // from the cache as after a success.
  m.rest.fail("DELETE", "/channels/c1/messages/10", 404, "not_found");
  const qint64 access = m.msgs().messageAccessGeneration();
  EXPECT_NO_THROW(await(m.msgs().messageAction(m.at("10"), QStringLiteral("delete"))));
  EXPECT_EQ(m.held("c1"), QStringList{"11"});
  // A removal moves this generation on by exactly one; the refused delete further down must leave
  // it alone.
  EXPECT_EQ(m.msgs().messageAccessGeneration(), access + 1);
}

TEST(MessageActions, DeletingTheRootClosesTheThreadAndAReplyLeavesIt) {
  Held m;
  ThreadConversation* thread = m.community().activeThread();
  ASSERT_TRUE(thread);
  // Both numbers are read before the deletion, because the reply must move the revision of the
  // thread and leave that of the channel alone.
  const qint64 revision = thread->_revision;
  const qint64 channelRevision = m.msgs().messageRevision("c1");
  m.h.resetCounts();
  // Built by hand, since the cache of c1 does not hold 12 and at("12") would give a message
  // without thread_root_id, the field that ties the reply to root 11.
  await(m.msgs().messageAction(Message(message("12", "c1", "2", "2024-05-01T09:02:00Z", {{"thread_root_id", "11"}})),
                               QStringLiteral("delete")));
  ASSERT_TRUE(m.community().activeThread());
  EXPECT_TRUE(m.community().activeThread()->replies.isEmpty());
  EXPECT_GT(m.community().activeThread()->_revision, revision);
  EXPECT_EQ(m.msgs().messageRevision("c1"), channelRevision) << "a reply is not the channel's history";
  EXPECT_EQ(m.h.notifications, 1) << "but the listeners hear of it";
  // Message 11 is in the history of the channel and the root of the thread at once. Deleting it
  // must do both: close the thread and leave c1 with 10 alone.
  await(m.msgs().messageAction(m.at("11"), QStringLiteral("delete")));
  EXPECT_FALSE(m.community()._activeThread());
  EXPECT_EQ(m.held("c1"), QStringList{"10"});
}

TEST(MessageActions, ARefusalChangesNothing) {
  Held m;
  m.showWindow();
  // One refusal for each action that changes held copies, so a change made before the service
  // answered would show in the checks at the end.
  m.rest.fail("DELETE", "/channels/c1/messages/10", 403, "forbidden");
  m.rest.fail("PUT", "/channels/c1/pins/11", 403, "forbidden");
  m.rest.fail("PATCH", "/channels/c1/messages/11", 400, "bad_request");
  const qint64 access = m.msgs().messageAccessGeneration();
  EXPECT_THROW(await(m.msgs().messageAction(m.at("10"), QStringLiteral("delete"))), ApiError);
  EXPECT_THROW(await(m.msgs().messageAction(m.at("11"), QStringLiteral("pin"))), ApiError);
  EXPECT_THROW(await(m.msgs().messageAction(m.at("11"), QStringLiteral("edit"), QStringLiteral("x"))), ApiError);
  // The order matters too: a message removed early and put back at the end would give 11 before
  // 10.
  EXPECT_EQ(m.held("c1"), (QStringList{"10", "11"}));
  EXPECT_FALSE(isTrue(m.at("11").json(), "pinned"));
  EXPECT_EQ(m.at("11").content(), QStringLiteral("hi"));
  EXPECT_EQ(m.msgs().messageAccessGeneration(), access);
}

TEST(MessageActions, UnpinningWhatTheServiceNoLongerPinsIsDone) {
  Held m;
  Json pinned = m.at("11").json();
  pinned["pinned"] = true;
  // Stores a pinned copy of 11 in place of the held one, without a request, so that the pin action
  // below takes the DELETE way.
  m.msgs()._upsert(Message(pinned));
  m.rest.fail("DELETE", "/channels/c1/pins/11", 404, "not_found");
  EXPECT_NO_THROW(await(m.msgs().messageAction(m.at("11"), QStringLiteral("pin"))));
  // With the 404 taken as done, the local pin has to go as well, or the message would look pinned
  // with no way to clear it.
  EXPECT_FALSE(isTrue(m.at("11").json(), "pinned"));
}

TEST(MessageActions, DeletingWhileAnOlderPageLoadsDropsThatPage) {
  Held m;
  // Held before the paging starts, so that the deletion surely falls between the request for the
  // page and its answer.
  m.rest.hold("GET", "/channels/c1/messages");
  m.rest.on("GET", "/channels/c1/messages", Json::array({message("5", "c1", "2", "2024-05-01T08:00:00Z")}));
  // A QCoro task starts running when it is called, so the request goes out now although the task
  // is awaited at the end.
  QCoro::Task<void> paging = m.msgs().history();
  ASSERT_TRUE(m.arrived("GET", "/channels/c1/messages"));
  // The page was asked for before this deletion, so it could still describe the history as it was
  // then.
  await(m.msgs().messageAction(m.at("11"), QStringLiteral("delete")));
  m.rest.release("GET", "/channels/c1/messages");
  await(std::move(paging));
  // Message 5 came with the late page and is missing because the whole page was dropped; 11 is
  // gone through the deletion.
  EXPECT_EQ(m.held("c1"), QStringList{"10"});
}

}  // namespace action_tests
}  // namespace kivora::test
