// Threads, polls, onboarding, the status and the media releases, as the
// client's community and desktop calls meet them, against the real service.
#include "support/dev_service_process.h"

#include <gtest/gtest.h>

namespace kivora::test {
namespace {

using Json = DevServiceProcess::Json;

constexpr const char* kLounge = "200000000000000001";  // owned by demo; marina and tomas are members
constexpr const char* kLoungeGeneral = "300000000000000102";
constexpr const char* kPainters = "200000000000000002";  // tomas is no member
constexpr const char* kPaintersWelcome = "300000000000000202";
constexpr const char* kPaintersCritique = "300000000000000203";  // a thread, a decision, two announcements

// Signs in three people before each test and keeps their access tokens, so a test picks who acts
// by the last argument of call(). The service is new for each test, so the counts below start from
// the seed.
class DevServiceCommunity : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    demo = bearer(demo::kEmail, demo::kPassword);
    marina = bearer(demo::kFriendMarinaEmail, demo::kFriendMarinaPassword);
    tomas = bearer(demo::kFriendTomasEmail, demo::kFriendTomasPassword);
  }
  // Returns the access token, or an empty string when the login fails. It uses EXPECT because
  // gtest's ASSERT macros return without a value and so can't stand in a function that returns
  // one.
  QString bearer(const char* email, const char* password) {
    const Json session = service.login(QString::fromLatin1(email), QString::fromLatin1(password));
    EXPECT_TRUE(session.is_object()) << email;
    return session.is_object() ? QString::fromStdString(session.value("access", std::string())) : QString();
  }
  // A null body means a request without a body, which is why tests pass nullptr for GET. It also
  // means that a bare JSON null can't be sent through here. An empty token stands for a caller who
  // isn't signed in.
  DevServiceProcess::Response call(const char* method, const QString& path, const Json& body, const QString& who) {
    return service.api(method, path, body.is_null() ? nullptr : &body, who);
  }
  // channelPath(kLoungeGeneral, "/threads") gives "/channels/300000000000000102/threads". Both
  // values go into one arg() call, which fills the places in a single pass, so a percent sign in
  // the second value is not read as a place marker.
  static QString channelPath(const char* channel, const char* rest) {
    return QStringLiteral("/channels/%1%2").arg(QLatin1String(channel), QLatin1String(rest));
  }

  DevServiceProcess service;
  QString demo, marina, tomas;
};

TEST_F(DevServiceCommunity, ThreadsListTheRootsThatHaveRepliesWithTheirSummary) {
  const auto root = call("POST", channelPath(kLoungeGeneral, "/messages"), {{"content", "a thread starts"}}, demo);
  ASSERT_EQ(root.status, 200) << root.body.toStdString();
  const std::string rootId = root.json["id"];
  // A second message without replies is needed to show that the list leaves such messages out, not
  // just that it holds the root.
  const auto quiet = call("POST", channelPath(kLoungeGeneral, "/messages"), {{"content", "nobody answers"}}, demo);
  ASSERT_EQ(quiet.status, 200);
  // Marina answers before Tomas, and the order matters: the summary checked below names the latest
  // author first.
  ASSERT_EQ(
      call("POST", channelPath(kLoungeGeneral, "/messages"), {{"content", "one"}, {"thread_root_id", rootId}}, marina)
          .status,
      200);
  ASSERT_EQ(
      call("POST", channelPath(kLoungeGeneral, "/messages"), {{"content", "two"}, {"thread_root_id", rootId}}, tomas)
          .status,
      200);

  const auto listed = call("GET", channelPath(kLoungeGeneral, "/threads"), nullptr, demo);
  ASSERT_EQ(listed.status, 200) << listed.body.toStdString();
  ASSERT_TRUE(listed.json["threads"].is_array());
  // Points into listed.json, so it is valid only while listed exists unchanged.
  const Json* found = nullptr;
  for (const Json& t : listed.json["threads"]) {
    EXPECT_NE(t["id"], quiet.json["id"]) << "a message without replies is no thread";
    if (t["id"] == rootId) found = &t;
  }
  ASSERT_NE(found, nullptr) << listed.body.toStdString();
  EXPECT_EQ((*found)["thread"]["count"], 2);
  // Tomas replied last and so comes first. Swapping the two replies above would turn this list
  // around.
  EXPECT_EQ((*found)["thread"]["last_authors"], Json::array({demo::kFriendTomasId, demo::kFriendMarinaId}));
  EXPECT_TRUE((*found)["thread"]["last_message_at"].is_string());

  // Someone who isn't a member gets 404 and not 403, as if the channel did not exist.
  EXPECT_EQ(call("GET", channelPath(kPaintersWelcome, "/threads"), nullptr, tomas).status, 404);
}

// Relies on the seed alone and posts nothing. The same thread is read through the history, through
// its replies and through the thread list, and the three must agree.
TEST_F(DevServiceCommunity, TheSeededCritiqueHasAThreadWhoseRootCarriesItsSummaryInTheHistory) {
  const auto history = call("GET", channelPath(kPaintersCritique, "/messages"), nullptr, demo);
  ASSERT_EQ(history.status, 200) << history.body.toStdString();
  const Json* root = nullptr;
  for (const Json& m : history.json) {
    EXPECT_FALSE(m.contains("thread_root_id")) << "replies stay out of the channel's history";
    // The seeded root is the one message here that may carry a summary; any other with a "thread"
    // field fails the test.
    if (m["id"] == "430000000000000001")
      root = &m;
    else
      EXPECT_FALSE(m.contains("thread")) << m.dump();
  }
  ASSERT_NE(root, nullptr) << history.body.toStdString();
  EXPECT_EQ((*root)["thread"]["count"], 3);
  // The count is of replies and the list is of people, so three replies go with two names here.
  EXPECT_EQ((*root)["thread"]["last_authors"], Json::array({demo::kUserId, demo::kFriendMarinaId}));
  // With the thread parameter the same path gives the replies that the plain history leaves out.
  // Their number must match the summary's count of 3.
  const auto replies =
      call("GET", channelPath(kPaintersCritique, "/messages?thread=430000000000000001"), nullptr, demo);
  ASSERT_EQ(replies.status, 200);
  EXPECT_EQ(replies.json.size(), 3u);
  const auto threads = call("GET", channelPath(kPaintersCritique, "/threads"), nullptr, demo);
  ASSERT_EQ(threads.status, 200);
  ASSERT_EQ(threads.json["threads"].size(), 1u);
  EXPECT_EQ(threads.json["threads"][0]["id"], "430000000000000001");
}

// The steps build on each other: the seed's state, then a read, then a vote, then two new
// announcements. Moving a step changes the counts that the later ones expect.
TEST_F(DevServiceCommunity, TheAttentionCountsTheDecisionsThatWaitForTheCallersVoteAndListsPinnedAnnouncements) {
  const QString attention = channelPath(kPaintersCritique, "/attention");
  const auto before = call("GET", attention, nullptr, demo);
  ASSERT_EQ(before.status, 200) << before.body.toStdString();
  // The starting point for the later checks: one open decision and two pinned announcements, none
  // of them read or voted on by demo in this test yet.
  EXPECT_EQ(before.json["pending_count"], 1);
  EXPECT_EQ(before.json["next"]["id"], "430000000000000005");
  EXPECT_EQ(before.json["next"]["poll"]["is_decision"], true);
  ASSERT_EQ(before.json["announcements"].size(), 2u);
  EXPECT_EQ(before.json["announcements"][0]["id"], "430000000000000007") << "newest first";
  EXPECT_EQ(before.json["announcements"][1]["id"], "430000000000000006");
  EXPECT_EQ(before.json["announcements"][0]["announcement"]["me"], false);

  // Reading an announcement keeps it in the strip; "me" tells the reader.
  const auto read =
      call("PUT", channelPath(kPaintersCritique, "/announcements/430000000000000006/read"), nullptr, demo);
  ASSERT_EQ(read.status, 200) << read.body.toStdString();
  EXPECT_EQ(read.json["me"], true);
  // Nobody had read this announcement before, so demo's read makes the count 1. Both readers are
  // shown that same number below.
  EXPECT_EQ(read.json["read_count"], 1);
  const auto afterRead = call("GET", attention, nullptr, demo);
  ASSERT_EQ(afterRead.json["announcements"].size(), 2u);
  EXPECT_EQ(afterRead.json["announcements"][1]["announcement"]["me"], true);
  EXPECT_EQ(afterRead.json["pending_count"], 1) << "a read announcement is no pending decision";
  // The history tells each reader their own "me" and everyone the count.
  for (const QString* who : {&demo, &marina}) {
    const auto history = call("GET", channelPath(kPaintersCritique, "/messages"), nullptr, *who);
    const Json* shown = nullptr;
    for (const Json& m : history.json)
      if (m["id"] == "430000000000000006") shown = &m;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ((*shown)["announcement"]["read_count"], 1);
    EXPECT_EQ((*shown)["announcement"]["me"], who == &demo);
  }

  // A vote ends the wait for that voter only.
  const auto vote =
      call("PUT", channelPath(kPaintersCritique, "/polls/430000000000000005/votes"), {{"options", {0}}}, demo);
  ASSERT_EQ(vote.status, 200) << vote.body.toStdString();
  const auto voted = call("GET", attention, nullptr, demo);
  EXPECT_EQ(voted.json["pending_count"], 0);
  // With nothing left to vote on, "next" is still there but null, so a client has to allow for
  // both forms.
  EXPECT_TRUE(voted.json["next"].is_null());
  EXPECT_EQ(call("GET", attention, nullptr, marina).json["pending_count"], 1);

  // An announcement posted unpinned is a message, not a strip entry.
  const auto loose = call("POST", channelPath(kPaintersCritique, "/announcements"),
                          {{"content", "Only in the history"}, {"pinned", false}, {"mention_everyone", true}}, demo);
  ASSERT_EQ(loose.status, 200) << loose.body.toStdString();
  EXPECT_EQ(loose.json["pinned"], false);
  // Posting an announcement doesn't mark it as read for its author.
  EXPECT_EQ(loose.json["announcement"]["me"], false);
  // This body leaves "pinned" out and the announcement still lands in the strip, so pinning is the
  // default and staying out of it has to be asked for.
  const auto pinned =
      call("POST", channelPath(kPaintersCritique, "/announcements"), {{"content", "In the strip"}}, demo);
  ASSERT_EQ(pinned.status, 200);
  const auto listed = call("GET", attention, nullptr, demo);
  // Two from the seed and the pinned one make 3; the loose one would have made it 4.
  ASSERT_EQ(listed.json["announcements"].size(), 3u);
  EXPECT_EQ(listed.json["announcements"][0]["id"], pinned.json["id"]);
}

TEST_F(DevServiceCommunity, APollCountsVotesOnceEachAndOnlyItsAuthorEndsIt) {
  // The bodies try an empty question, an empty list of options, an option of just a space and a
  // duration of zero hours. Each must be turned down before a poll is made.
  const Json bad[] = {{{"question", ""}, {"options", Json::array({{{"text", "a"}}})}},
                      {{"question", "q"}, {"options", Json::array()}},
                      {{"question", "q"}, {"options", Json::array({{{"text", " "}}})}},
                      {{"question", "q"}, {"options", Json::array({{{"text", "a"}}})}, {"duration_hours", 0}}};
  for (const Json& body : bad)
    EXPECT_EQ(call("POST", channelPath(kLoungeGeneral, "/polls"), body, demo).status, 400) << body.dump();

  // Nothing here asks for multiple choice, so a vote may name one option. Demo creates the poll
  // and is therefore the one who may end it.
  const Json poll = {{"question", "Lunch?"},
                     {"options", Json::array({{{"text", "Soup"}}, {{"text", "Salad"}, {"emoji", "🥗"}}})},
                     {"duration_hours", 1}};
  const auto created = call("POST", channelPath(kLoungeGeneral, "/polls"), poll, demo);
  ASSERT_EQ(created.status, 200) << created.body.toStdString();
  EXPECT_EQ(created.json["type"], "poll");
  // Options are numbered from 0, so Salad, the second, is 1. Votes name options by this number.
  EXPECT_EQ(created.json["poll"]["options"][1]["idx"], 1);
  EXPECT_EQ(created.json["poll"]["options"][1]["emoji"], "🥗");
  EXPECT_EQ(created.json["poll"]["closed"], false);
  EXPECT_EQ(created.json["poll"]["me"], Json::array());
  const std::string id = created.json["id"];
  const QString votes = channelPath(kLoungeGeneral, "/polls/") + QString::fromStdString(id) + QStringLiteral("/votes");
  const QString end = channelPath(kLoungeGeneral, "/polls/") + QString::fromStdString(id) + QStringLiteral("/end");

  const auto marinaVotes = call("PUT", votes, {{"options", {1}}}, marina);
  ASSERT_EQ(marinaVotes.status, 200) << marinaVotes.body.toStdString();
  EXPECT_EQ(marinaVotes.json["poll"]["me"], Json::array({1}));
  EXPECT_EQ(call("PUT", votes, {{"options", {0, 1}}}, tomas).status, 400) << "one option only";
  // There are two options, 0 and 1, so 7 names none of them.
  EXPECT_EQ(call("PUT", votes, {{"options", {7}}}, tomas).status, 400);
  const auto again = call("PUT", votes, {{"options", {1}}}, marina);
  EXPECT_EQ(again.json["poll"]["options"][1]["votes"], 1) << "a second vote replaces the first";
  const auto tomasVotes = call("PUT", votes, {{"options", {0}}}, tomas);
  // Counts people, not requests: Marina has voted twice and Tomas once with success, which makes
  // 2.
  EXPECT_EQ(tomasVotes.json["poll"]["total_voters"], 2);
  // An empty list takes the vote back. It has to be written Json::array(), since plain braces
  // would not make an empty list.
  const auto takenBack = call("PUT", votes, {{"options", Json::array()}}, tomas);
  EXPECT_EQ(takenBack.json["poll"]["total_voters"], 1);
  EXPECT_EQ(takenBack.json["poll"]["options"][0]["votes"], 0);

  // Marina can see and vote in the poll, so she is refused with 403. The last line of the test
  // shows the other case, where someone outside the guild gets 404.
  EXPECT_EQ(call("POST", end, nullptr, marina).status, 403);
  const auto ended = call("POST", end, nullptr, demo);
  ASSERT_EQ(ended.status, 200);
  EXPECT_EQ(ended.json["poll"]["closed"], true);
  // The vote itself is well formed and only comes too late, so the answer is 409 and not the 400
  // of a bad vote.
  EXPECT_EQ(call("PUT", votes, {{"options", {0}}}, tomas).status, 409);
  EXPECT_EQ(call("PUT", channelPath(kLoungeGeneral, "/polls/1/votes"), {{"options", {0}}}, tomas).status, 404);
  // Sends the body that was accepted above, so the 404 must come from Tomas not being a member and
  // not from the poll.
  EXPECT_EQ(call("POST", channelPath(kPaintersWelcome, "/polls"), poll, tomas).status, 404);
}

TEST_F(DevServiceCommunity, OnboardingIsSavedByManagersAndAnsweredByMembers) {
  const QString path = QStringLiteral("/guilds/%1/onboarding").arg(QLatin1String(kLounge));
  // A guild that never saved a questionnaire answers 200 with an empty, disabled one, so a client
  // needs no special case for it.
  const auto none = call("GET", path, nullptr, tomas);
  ASSERT_EQ(none.status, 200);
  EXPECT_EQ(none.json["enabled"], false);
  EXPECT_EQ(none.json["questions"], Json::array());

  // The two questions differ on purpose: q1 must be answered and takes one option, q2 may be
  // skipped and takes several. The refused answers below each lean on one of these settings.
  const Json questionnaire = {
      {"enabled", true},
      {"questions",
       Json::array({{{"id", "q1"}, {"required", true}, {"options", Json::array({{{"id", "a"}}, {{"id", "b"}}})}},
                    {{"id", "q2"}, {"multiple", true}, {"options", Json::array({{{"id", "x"}}, {{"id", "y"}}})}}})}};
  // The body is the one that demo saves successfully below, so the refusal is about who sends it.
  EXPECT_EQ(call("PUT", path, questionnaire, tomas).status, 403);
  EXPECT_EQ(call("PUT", path, {{"enabled", "yes"}, {"questions", Json::array()}}, demo).status, 400);
  // A question without a list of options can't be saved.
  EXPECT_EQ(call("PUT", path, {{"enabled", true}, {"questions", Json::array({{{"id", "q"}}})}}, demo).status, 400);
  ASSERT_EQ(call("PUT", path, questionnaire, demo).status, 200);

  const auto shown = call("GET", path, nullptr, tomas);
  EXPECT_EQ(shown.json["enabled"], true);
  EXPECT_EQ(shown.json["questions"].size(), 2u);
  EXPECT_EQ(shown.json["answered"], false);

  const QString answers = path + QStringLiteral("/answers");
  EXPECT_EQ(call("PUT", answers, {{"answers", {{"q2", {"x"}}}}}, tomas).status, 400) << "q1 is required";
  EXPECT_EQ(call("PUT", answers, {{"answers", {{"q1", {"a", "b"}}}}}, tomas).status, 400) << "q1 takes one";
  // The option "c" is not among those of q1. The next line adds a question that doesn't exist
  // beside a valid answer, and the whole request is still refused.
  EXPECT_EQ(call("PUT", answers, {{"answers", {{"q1", {"c"}}}}}, tomas).status, 400);
  EXPECT_EQ(call("PUT", answers, {{"answers", {{"q1", {"a"}}, {"q9", {"a"}}}}}, tomas).status, 400);
  const auto answered = call("PUT", answers, {{"answers", {{"q1", {"a"}}, {"q2", {"x", "y"}}}}}, tomas);
  ASSERT_EQ(answered.status, 200) << answered.body.toStdString();
  EXPECT_EQ(answered.json["answered"], true);
  // Read back with a new request, to show that the answers were stored and not just echoed in the
  // reply.
  EXPECT_EQ(call("GET", path, nullptr, tomas).json["answers"]["q2"], Json::array({"x", "y"}));
  EXPECT_EQ(call("GET", path, nullptr, marina).json["answered"], false) << "answers are each member's own";

  EXPECT_EQ(call("GET", QStringLiteral("/guilds/%1/onboarding").arg(QLatin1String(kPainters)), nullptr, tomas).status,
            404);
}

TEST_F(DevServiceCommunity, AStatusWithADurationAnswersWhenItEnds) {
  const auto timed =
      call("PATCH", QStringLiteral("/users/@me/presence"), {{"status", "dnd"}, {"duration_seconds", 3600}}, demo);
  ASSERT_EQ(timed.status, 200) << timed.body.toStdString();
  EXPECT_EQ(timed.json["status"], "dnd");
  ASSERT_TRUE(timed.json["presence_expires_at"].is_string());
  // A null duration means that the status has no end. It also replaces the timed status set just
  // before, so no expiry is left over from it.
  const auto lasting =
      call("PATCH", QStringLiteral("/users/@me/presence"), {{"status", "idle"}, {"duration_seconds", nullptr}}, demo);
  EXPECT_TRUE(lasting.json["presence_expires_at"].is_null());
  // The settings must show the same status as the presence call, so both have to read one value.
  EXPECT_EQ(call("GET", QStringLiteral("/users/@me/settings"), nullptr, demo).json["status"], "idle");
  // An unknown status, a negative duration and a duration given as text are each refused.
  for (const Json& body : {Json{{"status", "asleep"}}, Json{{"status", "dnd"}, {"duration_seconds", -5}},
                           Json{{"status", "dnd"}, {"duration_seconds", "soon"}}})
    EXPECT_EQ(call("PATCH", QStringLiteral("/users/@me/presence"), body, demo).status, 400) << body.dump();
}

// Nobody joins voice in this test, and leaving still gives 204, so a client may leave twice
// without an error. A named call that doesn't exist gives 404 instead.
TEST_F(DevServiceCommunity, LeavingVoiceOrACallChecksTheOwnership) {
  EXPECT_EQ(call("POST", QStringLiteral("/voice/leave"), nullptr, demo).status, 204);
  EXPECT_EQ(call("POST", QStringLiteral("/voice/leave"), {{"media_ownership_id", "own-1"}}, demo).status, 204);
  EXPECT_EQ(call("POST", QStringLiteral("/voice/leave"), {{"media_ownership_id", 5}}, demo).status, 400);
  EXPECT_EQ(call("POST", QStringLiteral("/calls/123/leave"), {{"media_ownership_id", "own-1"}}, demo).status, 404);
  // The empty token makes this a request from someone who isn't signed in.
  EXPECT_EQ(call("POST", QStringLiteral("/voice/leave"), nullptr, QString()).status, 401);
}

TEST_F(DevServiceCommunity, AnAdminMadeUserCanSignIn) {
  // Goes past call() because this path takes the admin token in a header of its own instead of a
  // user's access token.
  const auto admin = [&](const Json& body) {
    return service.request("POST", QStringLiteral("/_dev/users"), &body,
                           {{"X-Dev-Admin-Token", service.adminToken().toUtf8()}});
  };
  const auto made = admin({{"username", "lena"}, {"email", "lena@kivora.test"}, {"password", "kivora-lena"}});
  ASSERT_EQ(made.status, 200) << made.body.toStdString();
  EXPECT_FALSE(made.json.value("id", std::string()).empty());
  EXPECT_FALSE(made.json.contains("password"));
  // An email or an id that is already taken gives 409; the seeded demo account serves for both.
  EXPECT_EQ(admin({{"email", demo::kEmail}}).status, 409);
  EXPECT_EQ(admin({{"id", demo::kUserId}}).status, 409);
  // Sent without the admin header. The body holds the id of the account just made, which would be
  // a conflict, so the 403 shows that the admin check comes first.
  EXPECT_EQ(service.request("POST", QStringLiteral("/_dev/users"), &made.json).status, 403);
  EXPECT_TRUE(service.login(QStringLiteral("lena@kivora.test"), QStringLiteral("kivora-lena")).is_object());
}

// Leaves something behind in several areas, checks that the state shows it, then resets and checks
// that it is gone.
TEST_F(DevServiceCommunity, EveryAreasStateIsForgottenOnReset) {
  const auto sent = call("POST", channelPath(kLoungeGeneral, "/messages"), {{"content", "react to me"}}, demo);
  ASSERT_EQ(sent.status, 200);
  const QString message = channelPath(kLoungeGeneral, "/messages/") + QString::fromStdString(sent.json["id"]);
  // The emoji is percent-encoded because it is part of the path. It is appended with + because
  // arg() would read a sequence such as %91 as a place marker.
  ASSERT_EQ(call("PUT", message + QStringLiteral("/reactions/%F0%9F%91%8D/@me"), nullptr, marina).status, 204);
  ASSERT_EQ(call("PUT", QStringLiteral("/media-lib/items/g1/favorite"), {{"favorite", true}}, demo).status, 200);
  const Json questionnaire = {{"enabled", true},
                              {"questions", Json::array({{{"id", "q"}, {"options", Json::array({{{"id", "a"}}})}}})}};
  ASSERT_EQ(
      call("PUT", QStringLiteral("/guilds/%1/onboarding").arg(QLatin1String(kLounge)), questionnaire, demo).status,
      200);

  // Without these checks the test would also pass if nothing had been recorded in the first place.
  const Json before = service.state()["areas"];
  EXPECT_FALSE(before["messages"]["reactions"].empty()) << before.dump();
  EXPECT_FALSE(before["media_library"]["favorites"].empty());
  EXPECT_FALSE(before["onboarding"].empty());
  EXPECT_FALSE(before["auth"]["received"].empty()) << "the sign-ins of SetUp were noted";

  service.reset();
  // Has to be fetched again: the earlier value is a copy and doesn't change with the reset.
  const Json after = service.state()["areas"];
  EXPECT_TRUE(after["messages"]["reactions"].empty()) << after.dump();
  EXPECT_TRUE(after["media_library"]["favorites"].empty());
  EXPECT_TRUE(after["onboarding"].empty());
  EXPECT_TRUE(after["auth"]["received"].empty());
  EXPECT_TRUE(after["auth"]["mfa_codes"].empty());
  // The number follows the seed, so adding or removing a seeded person means changing it here.
  EXPECT_EQ(service.state()["users"].size(), 121u) << "the seed's people (with the workshop's 40, the 62 of the friends list and the quiet account), and no one the test added";
}

}  // namespace
}  // namespace kivora::test
