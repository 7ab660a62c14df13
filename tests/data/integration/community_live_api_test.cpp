// The thread, poll and onboarding calls against the development service over
// loopback: what each sends, how it reads the answers the service may give,
// and that the service's refusals reach the caller unchanged (a screen reads
// not found, 405 and 501 as "not offered here").
#include <gtest/gtest.h>
#include <functional>

#include "data/api_error.h"
#include "data/community_live_api.h"
#include "data/http_api.h"
#include "support/await.h"
#include "support/dev_service_process.h"

namespace kivora {
namespace {

using test::await;
using test::DevServiceProcess;

// Kivora Lounge, owned by the demo account, and two of its text channels.
constexpr const char* kGuild = "200000000000000001";
constexpr const char* kChannel = "300000000000000102";
// No case posts here, so its list of threads stays empty.
constexpr const char* kQuietChannel = "300000000000000103";

// Public: the case table's rows drive it from outside.
class CommunityLiveCalls : public ::testing::Test {
 public:
  // Runs before each test, with a new service object and login. A failed ASSERT here makes gtest
  // skip the test body, so the cases can count on a valid token.
  void SetUp() override {
    ASSERT_TRUE(svc.started()) << svc.error().toStdString();
    const Json session = svc.login(QString::fromLatin1(test::demo::kEmail), QString::fromLatin1(test::demo::kPassword));
    ASSERT_TRUE(session.is_object());
    token = QString::fromStdString(session.value("access", std::string()));
    // The client gets the token here, and the token member keeps it for the requests that go
    // straight through svc.api.
    api.setAccessToken(token);
  }

  // A message posted through the service's own route; its id.
  QString post(const char* channel, const char* content, const QString& threadRoot = {}) {
    // Goes around the client under test, so a fault there cannot spoil the setup. thread_root_id
    // is sent only for a reply; without it the message stands in the channel and can serve as a
    // root.
    Json body = {{"content", content}};
    if (!threadRoot.isEmpty()) body["thread_root_id"] = threadRoot.toStdString();
    const auto r = svc.api("POST", QStringLiteral("/channels/%1/messages").arg(QLatin1String(channel)), &body, token);
    // EXPECT and not ASSERT, because gtest's fatal checks only compile in functions that return
    // void.
    EXPECT_EQ(r.status, 200) << r.body.toStdString();
    return QString::fromStdString(r.json.value("id", std::string()));
  }

  // The next request of `method` to `path` (below the API base) gets this
  // status and body instead of the service's own answer.
  void answerNext(const char* method, const QString& path, int status, const Json& body) {
    // The API prefix is added here just as in logged, so a case can pass the same short path to
    // both.
    svc.setFaults({{"http", Json::array({{{"method", method},
                                          {"path_prefix", "/api/v1" + path.toStdString()},
                                          {"status", status},
                                          {"body", body}}})}});
  }

  // The request log's entries for `method` and `path` (below the API base).
  std::vector<Json> logged(const char* method, const QString& path) {
    // The path must match exactly, but the query is a separate member of the entry, so a request
    // is found whatever parameters it carried.
    std::vector<Json> out;
    for (const Json& e : svc.requestLog())
      if (e.value("method", std::string()) == method &&
          e.value("path", std::string()) == "/api/v1" + path.toStdString())
        out.push_back(e);
    return out;
  }

  // Keys come in the object's own iteration order. The cases that expect thread before limit rely
  // on Json keeping insertion order; a sorted object would give limit first.
  static QStringList keysOf(const Json& object) {
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys << QString::fromStdString(it.key());
    return keys;
  }

  // Keeps the order of the list, so comparing the ids also checks how the messages are sorted.
  static QStringList idsOf(const QList<Message>& messages) {
    QStringList ids;
    for (const Message& m : messages) ids << m.id();
    return ids;
  }

  // A poll with two options in the busy channel, made through the client; its id.
  QString createPoll() {
    Json poll = {{"question", "Lunch?"}, {"options", Json::array({{{"text", "Soup"}}, {{"text", "Salad"}}})}};
    const Message made = await(live.createMessagePoll(QString::fromLatin1(kChannel), poll));
    EXPECT_TRUE(field(made.json(), "poll").is_object()) << made.json().dump();
    return made.id();
  }

  // The failure a call ends with; a call that succeeds fails the test.
  template <typename T>
  ApiError failureOf(QCoro::Task<T> call) {
    // Only ApiError is caught; any other exception leaves the helper and fails the test through
    // gtest. When the call succeeds, the failure is recorded and an empty error is returned, so
    // the caller's own checks still run and may fail as well.
    try {
      await(std::move(call));
    } catch (const ApiError& e) {
      return e;
    }
    ADD_FAILURE() << "the call succeeded";
    return ApiError(QString(), QString());
  }

  // The order of these members matters: api needs the address from svc, and live is built on api.
  // Destruction runs the other way round, so the service object outlives both.
  DevServiceProcess svc;
  HttpApi api{svc.apiBase()};
  CommunityLiveApi live{api};
  QString token;
};

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// and underscores. run receives the fixture as an argument because the lambdas are not members of
// it.
struct LiveCallCase {
  const char* name;
  std::function<void(CommunityLiveCalls&)> run;
};

// gtest finds this by argument lookup when it prints a parameter; without it a row would show up
// as raw bytes.
void PrintTo(const LiveCallCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface because the fixture already derives from testing::Test; TestWithParam
// would bring in a second Test base.
class CommunityLiveCases : public CommunityLiveCalls, public ::testing::WithParamInterface<LiveCallCase> {};

// An ASSERT inside a row's lambda returns only from that lambda. Nothing may follow the call here
// that depends on its having passed.
TEST_P(CommunityLiveCases, Behave) { GetParam().run(*this); }

// These live at namespace scope so that the rows' lambdas can use them without captures. They are
// initialised from top to bottom, so liveChannel and liveGuild must stay above the paths built
// from them.
const QString liveChannel = QString::fromLatin1(kChannel);
const QString liveQuietChannel = QString::fromLatin1(kQuietChannel);
const QString liveGuild = QString::fromLatin1(kGuild);
const QString liveMessagesPath = QStringLiteral("/channels/%1/messages").arg(liveChannel);
const QString liveThreadsPath = QStringLiteral("/channels/%1/threads").arg(liveChannel);
const QString liveOnboardingPath = QStringLiteral("/guilds/%1/onboarding").arg(liveGuild);

// Most rows follow one pattern: set up through post, createPoll or answerNext, call the client
// through t.live, then check the result and, where the request itself matters, the service's log.
// A new row needs only a name and a lambda.
INSTANTIATE_TEST_SUITE_P(
    Calls, CommunityLiveCases,
    ::testing::Values(
        LiveCallCase{"thread_messages_without_before_send_thread_and_limit",
                     [](CommunityLiveCalls& t) {
                       const QString root = t.post(kChannel, "root");
                       const QString first = t.post(kChannel, "first reply", root);
                       const QString second = t.post(kChannel, "second reply", root);
                       // Dropping the setup's requests leaves the log with just what the client
                       // call sends, so the count of one below is exact.
                       t.svc.clearRequestLog();
                       const QList<Message> replies = await(t.live.threadMessages(liveChannel, root));
                       // Replies arrive oldest first, and the root itself is not among them.
                       EXPECT_EQ(CommunityLiveCalls::idsOf(replies), (QStringList{first, second}));
                       const std::vector<Json> asked = t.logged("GET", liveMessagesPath);
                       ASSERT_EQ(asked.size(), 1u);
                       EXPECT_EQ(CommunityLiveCalls::keysOf(asked[0].at("query")), (QStringList{"thread", "limit"}));
                       EXPECT_EQ(asked[0].at("query")["thread"], root.toStdString());
                       // The log holds query values as text, so the limit is compared with "50"
                       // and not with a number. The call passes no limit, so this is the client's
                       // default.
                       EXPECT_EQ(asked[0].at("query")["limit"], "50");
                     }},
        LiveCallCase{
            "thread_messages_with_before_send_thread_limit_and_before_in_that_order",
            [](CommunityLiveCalls& t) {
              const QString root = t.post(kChannel, "root");
              const QString first = t.post(kChannel, "first reply", root);
              const QString second = t.post(kChannel, "second reply", root);
              t.svc.clearRequestLog();
              const QList<Message> older = await(t.live.threadMessages(liveChannel, root, second));
              // before is exclusive: with the replies first and second, asking before second gives
              // only first.
              EXPECT_EQ(CommunityLiveCalls::idsOf(older), QStringList{first});
              const std::vector<Json> asked = t.logged("GET", liveMessagesPath);
              ASSERT_EQ(asked.size(), 1u);
              EXPECT_EQ(CommunityLiveCalls::keysOf(asked[0].at("query")), (QStringList{"thread", "limit", "before"}));
              EXPECT_EQ(asked[0].at("query")["before"], second.toStdString());
            }},
        LiveCallCase{"channel_threads_read_the_threads_member_of_an_object",
                     [](CommunityLiveCalls& t) {
                       const QString root = t.post(kChannel, "root");
                       t.post(kChannel, "reply", root);
                       const std::optional<QList<Message>> threads = await(t.live.channelThreads(liveChannel));
                       ASSERT_TRUE(threads.has_value());
                       // Only the root is listed, not its reply, and it is the reply that makes
                       // the root a thread.
                       EXPECT_EQ(CommunityLiveCalls::idsOf(*threads), QStringList{root});
                       ASSERT_TRUE(threads->first().thread().has_value());
                     }},
        LiveCallCase{"channel_threads_of_an_empty_threads_list_are_an_empty_list",
                     [](CommunityLiveCalls& t) {
                       const std::optional<QList<Message>> threads = await(t.live.channelThreads(liveQuietChannel));
                       // An empty list and no value mean different things to the caller: the first
                       // is an answer that holds no threads, the second an answer that could not
                       // be read as a list of threads.
                       ASSERT_TRUE(threads.has_value()) << "the service answered {\"threads\": []}";
                       EXPECT_TRUE(threads->isEmpty());
                     }},
        LiveCallCase{"channel_threads_of_an_object_without_a_threads_list_are_none",
                     [](CommunityLiveCalls& t) {
                       // threads is present but is a string, so the answer counts as having no
                       // list. The items array beside it is not taken in its place.
                       t.answerNext("GET", liveThreadsPath, 200, Json{{"threads", "later"}, {"items", Json::array()}});
                       EXPECT_FALSE(await(t.live.channelThreads(liveChannel)).has_value());
                     }},
        LiveCallCase{"channel_threads_of_a_bare_empty_list_are_an_empty_list",
                     [](CommunityLiveCalls& t) {
                       t.answerNext("GET", liveThreadsPath, 200, Json::array());
                       const std::optional<QList<Message>> threads = await(t.live.channelThreads(liveChannel));
                       ASSERT_TRUE(threads.has_value());
                       EXPECT_TRUE(threads->isEmpty());
                     }},
        LiveCallCase{"channel_threads_of_a_bare_list_read_each_element_as_an_object",
                     [](CommunityLiveCalls& t) {
                       t.answerNext("GET", liveThreadsPath, 200, Json::array({{{"id", "5"}}, 3, "x"}));
                       const std::optional<QList<Message>> threads = await(t.live.channelThreads(liveChannel));
                       ASSERT_TRUE(threads.has_value());
                       // Elements that are not objects are kept, not skipped: 3 and "x" each
                       // become a message with an empty id, so the result is as long as the
                       // answer.
                       EXPECT_EQ(CommunityLiveCalls::idsOf(*threads), (QStringList{"5", "", ""}));
                     }},
        LiveCallCase{"thread_messages_of_an_answer_that_is_no_list_are_empty",
                     [](CommunityLiveCalls& t) {
                       // Unlike channelThreads, this call does not look inside an object: the
                       // message under "messages" is ignored. The result is a plain list, so an
                       // unreadable answer looks the same as one without replies.
                       t.answerNext("GET", liveMessagesPath, 200, Json{{"messages", Json::array({{{"id", "1"}}})}});
                       EXPECT_TRUE(await(t.live.threadMessages(liveChannel, QStringLiteral("1"))).isEmpty());
                     }},
        LiveCallCase{
            "a_vote_with_an_empty_list_still_votes",
            [](CommunityLiveCalls& t) {
              const QString poll = t.createPoll();
              const Json voted = await(t.live.updateMessagePoll(liveChannel, poll, QList<int>{1}));
              // The default of -1 is a count the service cannot give, so a missing total_voters
              // fails the check instead of passing as zero.
              EXPECT_EQ(voted.value("total_voters", -1), 1) << voted.dump();
              t.svc.clearRequestLog();
              // An empty list is still a vote: it takes back the one cast above, and the count
              // goes from 1 to 0. Ending the poll needs nullopt, so the two must not be folded
              // together in the client.
              const Json withdrawn = await(t.live.updateMessagePoll(liveChannel, poll, QList<int>{}));
              EXPECT_EQ(withdrawn.value("total_voters", -1), 0) << withdrawn.dump();
              // The default is true here, so an answer without closed fails too.
              EXPECT_EQ(withdrawn.value("closed", true), false) << "an empty vote ended the poll";
              const QString votes = QStringLiteral("/channels/%1/polls/%2/votes").arg(liveChannel, poll);
              ASSERT_EQ(t.logged("PUT", votes).size(), 1u);
              // The log is checked from both sides: one PUT to votes and no POST to end.
              EXPECT_TRUE(t.logged("POST", QStringLiteral("/channels/%1/polls/%2/end").arg(liveChannel, poll)).empty());
            }},
        LiveCallCase{"no_list_ends_the_poll",
                     [](CommunityLiveCalls& t) {
                       const QString poll = t.createPoll();
                       // nullopt picks the other route, a POST to end in place of a PUT to votes.
                       const Json ended = await(t.live.updateMessagePoll(liveChannel, poll, std::nullopt));
                       EXPECT_EQ(ended.value("closed", false), true) << ended.dump();
                       EXPECT_EQ(ended.value("question", std::string()), "Lunch?") << "the answer's \"poll\" is taken";
                       EXPECT_EQ(
                           t.logged("POST", QStringLiteral("/channels/%1/polls/%2/end").arg(liveChannel, poll)).size(),
                           1u);
                     }},
        LiveCallCase{"a_poll_answer_without_poll_is_returned_whole",
                     [](CommunityLiveCalls& t) {
                       const QString poll = t.createPoll();
                       // Nobody has voted in this poll, so a count of 4 can only come from the
                       // prepared answer.
                       const Json bare = {{"question", "Lunch?"}, {"closed", false}, {"total_voters", 4}};
                       t.answerNext("PUT", QStringLiteral("/channels/%1/polls/%2/votes").arg(liveChannel, poll), 200,
                                    bare);
                       EXPECT_EQ(await(t.live.updateMessagePoll(liveChannel, poll, QList<int>{0})), bare);
                     }},
        LiveCallCase{"a_poll_answer_that_is_no_object_reads_as_an_empty_one",
                     [](CommunityLiveCalls& t) {
                       t.answerNext("POST", QStringLiteral("/channels/%1/polls").arg(liveChannel), 200, Json::array());
                       Json poll = {{"question", "Q"}, {"options", Json::array({{{"text", "A"}}})}};
                       // The answer is an array, yet the caller gets a message with an empty
                       // object and no error, so its id has to be checked before use.
                       EXPECT_EQ(await(t.live.createMessagePoll(liveChannel, poll)).json(), Json::object());
                     }},
        LiveCallCase{"a_guild_that_never_saved_a_questionnaire_reads_as_a_disabled_one",
                     [](CommunityLiveCalls& t) {
                       const std::optional<GuildOnboarding> onboarding = await(t.live.guildOnboarding(liveGuild));
                       // A value is expected even though nothing was saved: a disabled
                       // questionnaire is a readable answer, and none is kept for answers of the
                       // wrong shape.
                       ASSERT_TRUE(onboarding.has_value());
                       EXPECT_FALSE(onboarding->enabled());
                       EXPECT_TRUE(onboarding->questions().isEmpty());
                     }},
        LiveCallCase{
            "a_saved_questionnaire_is_read_back_and_answered",
            [](CommunityLiveCalls& t) {
              const Json questions = Json::array(
                  {{{"id", "q1"},
                    {"title", "Why are you here?"},
                    {"options", Json::array({{{"id", "o1"}, {"title", "Art"}}, {{"id", "o2"}, {"title", "Games"}}})}}});
              // Saving has to come before answering: the service answers 404 to answers for a
              // guild without a questionnaire, as a later row shows.
              await(t.live.saveGuildOnboarding(liveGuild, true, questions));
              const std::vector<Json> saved = t.logged("PUT", liveOnboardingPath);
              ASSERT_EQ(saved.size(), 1u);
              await(t.live.answerGuildOnboarding(liveGuild, Json{{"q1", Json::array({"o2"})}}));
              const std::optional<GuildOnboarding> onboarding = await(t.live.guildOnboarding(liveGuild));
              ASSERT_TRUE(onboarding.has_value());
              EXPECT_TRUE(onboarding->enabled());
              ASSERT_EQ(onboarding->questions().size(), 1);
              EXPECT_TRUE(onboarding->answered());
              // Answers map a question's id to a list of option ids, so choosing Games in q1 is
              // sent as {"q1": ["o2"]} and read back as the same list.
              EXPECT_EQ(onboarding->answers().value(QStringLiteral("q1")), QStringList{"o2"});
            }},
        LiveCallCase{
            "an_onboarding_answer_without_a_bool_enabled_and_a_list_of_questions_is_none",
            [](CommunityLiveCalls& t) {
              // Both answers have status 200, so it is the client's reading that rejects them. The
              // first has a proper questions list but the text "yes" for enabled; the second is
              // not an object at all.
              t.answerNext("GET", liveOnboardingPath, 200, Json{{"enabled", "yes"}, {"questions", Json::array()}});
              EXPECT_FALSE(await(t.live.guildOnboarding(liveGuild)).has_value());
              t.answerNext("GET", liveOnboardingPath, 200, Json::array());
              EXPECT_FALSE(await(t.live.guildOnboarding(liveGuild)).has_value());
            }},
        LiveCallCase{"threads_of_an_unknown_channel_are_not_found",
                     [](CommunityLiveCalls& t) {
                       const ApiError e = t.failureOf(t.live.channelThreads(QStringLiteral("399999999999999999")));
                       EXPECT_EQ(e.status(), 404);
                       EXPECT_TRUE(e.notFound());
                     }},
        LiveCallCase{"a_vote_in_an_unknown_poll_is_not_found",
                     [](CommunityLiveCalls& t) {
                       const ApiError e = t.failureOf(
                           t.live.updateMessagePoll(liveChannel, QStringLiteral("499999999999999999"), QList<int>{0}));
                       EXPECT_EQ(e.status(), 404);
                       EXPECT_TRUE(e.notFound());
                     }},
        LiveCallCase{"answers_to_a_guild_without_onboarding_are_not_found",
                     [](CommunityLiveCalls& t) {
                       // Nothing was saved for this guild in this test. Reading its questionnaire
                       // gives a disabled one, but answering it is refused with 404.
                       const ApiError e =
                           t.failureOf(t.live.answerGuildOnboarding(liveGuild, Json{{"q1", Json::array({"o1"})}}));
                       EXPECT_EQ(e.status(), 404);
                       EXPECT_TRUE(e.notFound());
                     }},
        LiveCallCase{"a_405_reaches_the_caller_unchanged",
                     [](CommunityLiveCalls& t) {
                       // The code sits in the nested error object and the status in the response
                       // itself; the client has to carry both into the ApiError.
                       t.answerNext(
                           "GET", liveThreadsPath, 405,
                           Json{{"error", {{"code", "method_not_allowed"}, {"message", "Method not allowed."}}}});
                       const ApiError e = t.failureOf(t.live.channelThreads(liveChannel));
                       EXPECT_EQ(e.status(), 405);
                       EXPECT_EQ(e.code(), QStringLiteral("method_not_allowed"));
                       // notFound stays false for 405, so a caller that treats both as not offered
                       // has to test the status as well.
                       EXPECT_FALSE(e.notFound());
                     }},
        LiveCallCase{"a_501_reaches_the_caller_unchanged",
                     [](CommunityLiveCalls& t) {
                       t.answerNext("GET", liveOnboardingPath, 501,
                                    Json{{"error", {{"code", "not_implemented"}, {"message", "Not here."}}}});
                       // guildOnboarding gives no value for an unreadable 200 but throws for a
                       // refusal, so callers have to handle both outcomes.
                       const ApiError e = t.failureOf(t.live.guildOnboarding(liveGuild));
                       EXPECT_EQ(e.status(), 501);
                       EXPECT_EQ(e.code(), QStringLiteral("not_implemented"));
                       EXPECT_FALSE(e.notFound());
                     }},
        LiveCallCase{"a_501_to_a_vote_reaches_the_caller_unchanged",
                     [](CommunityLiveCalls& t) {
                       // The poll is made before the answer is prepared, because its id is part of
                       // the path that the answer is bound to.
                       const QString poll = t.createPoll();
                       t.answerNext("PUT", QStringLiteral("/channels/%1/polls/%2/votes").arg(liveChannel, poll), 501,
                                    Json{{"error", {{"code", "not_implemented"}, {"message", "Not here."}}}});
                       const ApiError e = t.failureOf(t.live.updateMessagePoll(liveChannel, poll, QList<int>{0}));
                       EXPECT_EQ(e.status(), 501);
                       EXPECT_EQ(e.code(), QStringLiteral("not_implemented"));
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

// The service itself answers 405 to a method it does not take on a path it
// knows, which is what an older service says of a call it never had.
TEST_F(CommunityLiveCalls, TheServiceRefusesAnUnknownMethodOnAKnownPathWith405) {
  // Sent through svc.api without a body and with no prepared answer, so the reply is the service's
  // own. It has the same status and code as the prepared 405 in the table above, which keeps that
  // row true to the real service.
  const auto r = svc.api("DELETE", QStringLiteral("/channels/%1/threads").arg(liveChannel), nullptr, token);
  EXPECT_EQ(r.status, 405);
  EXPECT_EQ(r.json["error"].value("code", std::string()), "method_not_allowed");
}

}  // namespace
}  // namespace kivora
