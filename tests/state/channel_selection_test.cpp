// Opening guilds and channels: the access check, the cached history shown at
// once, the newest page merged over what arrived meanwhile, late answers of
// selections the user has left, refusals, context windows and the
// remembered channels.
#include <gtest/gtest.h>

#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora::test {
namespace selection_tests {

// Holds and answers are set by this bare path, while `requests()` lists the same call with its
// query, as in "GET /channels/c1/messages?limit=50".
const QString kPage = QStringLiteral("/channels/c1/messages");

Json page(std::initializer_list<Json> messages) { return Json(messages); }

TEST(ChannelSelection, ShowsTheCachedHistoryAtOnceAndMergesTheNewestPage) {
  MessagingScene m;
  m.h.prefs().setJson(
      QStringLiteral("messages.1.c1"),
      Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z"), message("11", "c1", "2", "2024-05-01T09:01:00Z"),
                   message("12", "c1", "2", "2024-05-01T09:02:00Z", {{"thread_root_id", "10"}})}));
  // The hold keeps the newest page back, so the state between the selection and its answer can be
  // looked at. The selection is therefore started and not awaited: it cannot finish before the
  // release below.
  m.rest.hold("GET", kPage);
  m.start(m.nav().selectChannel(m.channel("c1")));
  EXPECT_EQ(m.nav().channelId(), QStringLiteral("c1")) << "set before the first request";
  EXPECT_EQ(m.nav().page(), QStringLiteral("chat"));
  EXPECT_EQ(m.ids(m.msgs().messages()), (QStringList{"10", "11"})) << "thread replies never enter the history";
  EXPECT_GE(m.h.notifications, 1) << "the cached history is shown before the page arrives";
  ASSERT_TRUE(m.arrived("GET", kPage));
  EXPECT_TRUE(m.rest.requests().contains("GET /channels/c1/messages?limit=50"));
  // The answer is set only now, while the request is held, and the release delivers it. The wait
  // below depends on this: 13 exists nowhere but in this page.
  m.rest.on("GET", kPage,
            page({message("11", "c1", "2", "2024-05-01T09:01:00Z", {{"content", "edited"}}),
                  message("13", "c1", "2", "2024-05-01T09:03:00Z")}));
  // Read before the release, so that a higher value afterwards can only come from applying the
  // page.
  const qint64 revision = m.msgs().messageRevision("c1");
  m.rest.release("GET", kPage);
  // Of the cached messages, 10 (09:00) is missing from the page and older than its newest message
  // at 09:03, so it goes. 11 comes back with the content from the page, and 13 is new. The
  // selection runs on its own after `start`, hence the wait instead of a direct check.
  ASSERT_TRUE(waitUntil(
      [&] {
        return m.held("c1") == QStringList({"11", "13"});
      },
      5000))
      << m.held("c1").join(',').toStdString();
  EXPECT_GT(m.msgs().messageRevision("c1"), revision);
  EXPECT_TRUE(m.msgs().knownMessageIds().contains("13"));
  EXPECT_EQ(field(m.msgs().messageCache().value("c1").first().json(), "content"), "edited");
  const Json stored = m.h.prefs().getJson(QStringLiteral("messages.1.c1"));
  ASSERT_TRUE(stored.is_array());
  EXPECT_EQ(stored.size(), 2u) << "the merged list is what is cached";
}

// One merge: `held` is put into the channel while the request is out, `page` is then delivered,
// and `expected` lists the ids that remain, in display order.
struct MergeCase {
  const char* name;
  std::vector<Json> held;  // what the channel holds when its page arrives
  Json page;
  QStringList expected;
};

// GoogleTest finds this overload by its name and prints the case name in a failure message.
// Without it the parameter would be shown as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class FirstPageMerge : public ::testing::TestWithParam<MergeCase> {};

// The order of the steps is the point here: the request must have arrived before the held messages
// go in, and they must be in before the release. Otherwise they would not count as received while
// the page was on its way.
TEST_P(FirstPageMerge, KeepsOnlyHeldMessagesStrictlyNewerThanThePage) {
  const MergeCase& c = GetParam();
  MessagingScene m;
  m.rest.hold("GET", kPage);
  m.start(m.nav().selectChannel(m.channel("c1")));
  ASSERT_TRUE(m.arrived("GET", kPage));
  // Received through the gateway while the page was on its way.
  for (const Json& h : c.held) m.msgs()._upsert(Message(h));
  m.rest.on("GET", kPage, c.page);
  m.rest.release("GET", kPage);
  // In all four cases the ids put in differ from the expected ones, so the wait cannot end before
  // the page has been merged. This matters most for the empty page, where 30 must first be there
  // and then vanish.
  ASSERT_TRUE(waitUntil([&] { return m.held("c1") == c.expected; }, 5000)) << m.held("c1").join(',').toStdString();
}

// The limit is the time of the newest message on the page. With a page ending at 10:00, 30 at
// 10:05 stays, while 18 at 09:00 and 19 at exactly 10:00 go. A held 20 at 10:09 is newer than a
// page ending at 10:01, so it replaces the page's own 20 and sorts after 21. An empty page offers
// no message to compare with, and the held 30 goes as well.
INSTANTIATE_TEST_SUITE_P(ChannelSelection, FirstPageMerge,
                         ::testing::Values(MergeCase{"newer_messages_survive",
                                                     {message("30", "c1", "2", "2024-05-01T10:05:00Z")},
                                                     page({message("20", "c1", "2", "2024-05-01T10:00:00Z")}),
                                                     {"20", "30"}},
                                           MergeCase{"older_and_equal_ones_go",
                                                     {message("18", "c1", "2", "2024-05-01T09:00:00Z"),
                                                      message("19", "c1", "2", "2024-05-01T10:00:00Z")},
                                                     page({message("20", "c1", "2", "2024-05-01T10:00:00Z")}),
                                                     {"20"}},
                                           MergeCase{"a_held_copy_replaces_the_page_copy",
                                                     {message("20", "c1", "2", "2024-05-01T10:09:00Z")},
                                                     page({message("20", "c1", "2", "2024-05-01T10:00:00Z"),
                                                           message("21", "c1", "2", "2024-05-01T10:01:00Z")}),
                                                     {"21", "20"}},
                                           MergeCase{"an_empty_page_keeps_nothing",
                                                     {message("30", "c1", "2", "2024-05-01T10:05:00Z")},
                                                     Json::array(),
                                                     {}}),
                         [](const ::testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST(ChannelSelection, ASecondSelectionDropsTheFirstsLateAnswerWithoutAFailure) {
  MessagingScene m;
  m.rest.hold("GET", kPage);
  // A QCoro task starts running when it is called, so the request goes out without an await. The
  // task is kept in a variable to be awaited once the second selection is through.
  QCoro::Task<void> first = m.nav().selectChannel(m.channel("c1"));
  ASSERT_TRUE(m.arrived("GET", kPage));
  await(m.nav().selectChannel(m.channel("c2")));
  // The first request is still held and gets this failure only after c2 has been opened, so the
  // error belongs to a selection that no longer counts.
  m.rest.fail("GET", kPage, 500, "boom");
  m.rest.release("GET", kPage);
  // The first selection must have run to its end before the checks. Without this await they could
  // pass merely because the late answer had not been handled yet.
  await(std::move(first));
  EXPECT_FALSE(m.s().session().failure().has_value());
  EXPECT_EQ(m.nav().channelId(), QStringLiteral("c2"));
  EXPECT_FALSE(m.msgs().messageCache().contains("c1"));
}

// Same course as the test before, but the late answer succeeds. It must leave no trace in the
// cached history or in the set of known ids, which are checked separately.
TEST(ChannelSelection, ALatePageForAChannelLeftIsNotApplied) {
  MessagingScene m;
  m.rest.hold("GET", kPage);
  QCoro::Task<void> first = m.nav().selectChannel(m.channel("c1"));
  ASSERT_TRUE(m.arrived("GET", kPage));
  await(m.nav().selectChannel(m.channel("c2")));
  m.rest.on("GET", kPage, page({message("50", "c1", "2", "2024-05-01T10:00:00Z")}));
  m.rest.release("GET", kPage);
  await(std::move(first));
  EXPECT_FALSE(m.msgs().messageCache().contains("c1"));
  EXPECT_FALSE(m.msgs().knownMessageIds().contains("50"));
}

// Something that happens while the first page of c1 is on its way and makes that page outdated,
// without the user choosing another channel.
struct StaleCase {
  const char* name;
  // Takes the scene as an argument because the test body builds a new one for each case.
  std::function<void(MessagingScene&)> move;
};

void PrintTo(const StaleCase& c, std::ostream* os) { *os << c.name; }

class StaleFirstPage : public ::testing::TestWithParam<StaleCase> {};

TEST_P(StaleFirstPage, IsDroppedSilently) {
  MessagingScene m;
  m.rest.hold("GET", kPage);
  QCoro::Task<void> first = m.nav().selectChannel(m.channel("c1"));
  ASSERT_TRUE(m.arrived("GET", kPage));
  // The move runs after the request has arrived and before the release, so the page was asked for
  // under the old state and answered under the new one.
  GetParam().move(m);
  m.rest.on("GET", kPage, page({message("50", "c1", "2", "2024-05-01T10:00:00Z")}));
  m.rest.release("GET", kPage);
  await(std::move(first));
  EXPECT_FALSE(m.msgs().knownMessageIds().contains("50"));
  // Only message 50 is looked for, not an empty channel, so a case is free to leave other messages
  // in c1.
  EXPECT_FALSE(m.held("c1").contains("50"));
}

INSTANTIATE_TEST_SUITE_P(
    ChannelSelection, StaleFirstPage,
    ::testing::Values(StaleCase{"after_a_deletion",
                                [](MessagingScene& m) {
                                  // The page is still held, so the channel needs a message of its
                                  // own to delete. A page requested before a deletion could still
                                  // list what was deleted, which is why the whole page is dropped.
                                  m.msgs()._upsert(Message(message("5", "c1", "1", "2024-05-01T08:00:00Z")));
                                  // `first()` needs a non-empty list; the upsert just above
                                  // provides it.
                                  await(m.msgs().messageAction(m.msgs().messageCache().value("c1").first(), "delete"));
                                }},
                      StaleCase{"after_logout", [](MessagingScene& m) { await(m.s().logout(false)); }},
                      StaleCase{"after_an_access_change", [](MessagingScene& m) { m.msgs().accessChanged(); }},
                      StaleCase{"after_the_channel_became_unreadable",
                                [](MessagingScene& m) {
                                  // The user id and the session name stay the same and only the
                                  // user record changes, so the page has to be dropped because of
                                  // the lost access, not because of a new session.
                                  m.h.signInLocally(QStringLiteral("1"),
                                                    Json{{"age_group", "teen"}, {"guardian_link", "required"}},
                                                    QStringLiteral("family-a"));
                                }}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

TEST(ChannelSelection, TwoGuildsInARowTheFirstsMembersNeverOverwriteTheSeconds) {
  MessagingScene m;
  m.rest.on("GET", "/guilds/g1/members", Json::array({{{"user", {{"id", "first"}}}}}));
  m.rest.on("GET", "/guilds/g2/members", Json::array({{{"user", {{"id", "second"}}}}}));
  // The answers are already set; the hold only delays the one for g1 until g2 has been opened
  // completely.
  m.rest.hold("GET", "/guilds/g1/members");
  QCoro::Task<void> first = m.nav().selectGuild("g1");
  ASSERT_TRUE(m.arrived("GET", "/guilds/g1/members"));
  await(m.nav().selectGuild("g2"));
  // Checked before the release too, so that the same check afterwards shows the late answer of g1
  // changed nothing.
  ASSERT_EQ(m.community().members().size(), 1u);
  m.rest.release("GET", "/guilds/g1/members");
  await(std::move(first));
  ASSERT_EQ(m.community().members().size(), 1u);
  EXPECT_EQ(stringAt(field(m.community().members().front(), "user"), "id"), QStringLiteral("second"));
  EXPECT_EQ(m.rest.count("GET", "/guilds/g1/emojis"), 0) << "the first guild stopped before its emojis";
}

// The counterpart to the test above: what makes a members answer outdated is leaving the guild,
// not choosing another channel within it. The guild selection goes on to its emojis and does not
// move the user back from c2.
TEST(ChannelSelection, AnotherChannelOfTheGuildChosenWhileItsMembersLoadKeepsThem) {
  // The quick switcher opens a guild and at once one of its channels.
  MessagingScene m;
  m.rest.on("GET", "/guilds/g1/members", Json::array({{{"user", {{"id", "member"}}}}}));
  m.rest.on("GET", "/guilds/g1/emojis", Json::array({{{"id", "e1"}, {"name", "wave"}}}));
  m.rest.hold("GET", "/guilds/g1/members");
  QCoro::Task<void> guild = m.nav().selectGuild("g1");
  ASSERT_TRUE(m.arrived("GET", "/guilds/g1/members"));
  await(m.nav().selectChannel(m.channel("c2")));
  m.rest.release("GET", "/guilds/g1/members");
  await(std::move(guild));
  EXPECT_EQ(m.nav().channelId(), QStringLiteral("c2"));
  ASSERT_EQ(m.community().members().size(), 1u);
  EXPECT_EQ(stringAt(field(m.community().members().front(), "user"), "id"), QStringLiteral("member"));
  EXPECT_TRUE(m.community().guildEmojis().contains("e1"));
}

// When the first answer arrives, g1 is the open guild again, so comparing guild ids would wrongly
// accept it. The two openings have to be told apart as separate selections.
TEST(ChannelSelection, AGuildOpenedAgainAfterAnotherDropsItsFirstSelectionsMembers) {
  MessagingScene m;
  m.rest.on("GET", "/guilds/g1/members", Json::array({{{"user", {{"id", "old"}}}}}));
  m.rest.hold("GET", "/guilds/g1/members");
  QCoro::Task<void> first = m.nav().selectGuild("g1");
  ASSERT_TRUE(m.arrived("GET", "/guilds/g1/members"));
  await(m.nav().selectGuild("g2"));
  // The second opening of g1 is held too; its own answer is what counts.
  QCoro::Task<void> again = m.nav().selectGuild("g1");
  // The 2 asks for the second request to this path. The first one has already arrived and would
  // satisfy a plain check at once, before the second opening had sent anything.
  ASSERT_TRUE(m.arrived("GET", "/guilds/g1/members", 2));
  // Both openings receive the same members, so the list cannot show which answer was used. The
  // number of emoji requests shows it instead: one, from the opening that still counted.
  m.rest.release("GET", "/guilds/g1/members");
  await(std::move(first));
  await(std::move(again));
  EXPECT_EQ(m.rest.count("GET", "/guilds/g1/emojis"), 1) << "only the second opening goes on to the emojis";
}

TEST(ChannelSelection, AGuildLoadsMembersAndEmojisAfterItsEntryChannel) {
  MessagingScene m;
  m.rest.on("GET", "/guilds/g1/emojis", Json::array({{{"id", "e1"}, {"name", "wave"}}, {{"name", "noid"}}}));
  m.rest.on("GET", "/guilds/g1/events", Json::array({{{"id", "ev"}}}));
  await(m.nav().selectGuild("g1"));
  m.settle();
  EXPECT_EQ(m.nav().channelId(), QStringLiteral("c1"));
  EXPECT_TRUE(m.community().guildEmojis().contains("e1"));
  EXPECT_TRUE(m.community().guildEmojis().contains(QString())) << "an emoji without an id is kept under the empty text";
  EXPECT_EQ(m.rest.count("GET", "/guilds/g1/members"), 1);
  // The events reach the guild record apart from the awaited selection, so their arrival is waited
  // for.
  ASSERT_TRUE(waitUntil([&] { return field(m.guild("g1").json(), "events").size() == 1; }, 5000));
  const QStringList order = m.rest.requests();
  EXPECT_LT(order.indexOf("GET /channels/c1/messages?limit=50"), order.indexOf("GET /guilds/g1/members"));
}

TEST(ChannelSelection, AGuildWithoutAReadableChannelNotifiesOnceAndStillLoadsMembers) {
  MessagingScene m;
  // Neither channel can be opened here: x1 is a category, and x2 is age-restricted while the
  // scene's adult is not verified.
  m.community().setGuilds(
      {Guild(Json{{"id", "g9"},
                  {"roles", Json::array({everyoneRole("g9", "3")})},
                  {"channels", Json::array({{{"id", "x1"}, {"guild_id", "g9"}, {"type", "category"}},
                                            {{"id", "x2"}, {"guild_id", "g9"}, {"age_restricted", true}}})}})});
  // The scheduled events and the onboarding tell their own listeners; here
  // they are left out.
  m.rest.fail("GET", "/guilds/g9/events", 404, "not_found");
  m.rest.fail("GET", "/guilds/g9/onboarding", 500, "down");
  // Reset directly before the selection, so that setting the guilds above does not add to the
  // exact count checked below.
  m.h.resetCounts();
  await(m.nav().selectGuild("g9"));
  EXPECT_TRUE(m.nav().channelId().isEmpty());
  EXPECT_EQ(m.nav().guildId(), QStringLiteral("g9"));
  EXPECT_EQ(m.rest.count("GET", "/guilds/g9/members"), 1);
  EXPECT_EQ(m.rest.count("GET", "/guilds/g9/emojis"), 1);
  EXPECT_EQ(m.h.notifications, 2) << "once without a channel, once after the members and emojis";
}

TEST(ChannelSelection, AFailedMembersLoadEmptiesTheMembers) {
  MessagingScene m;
  m.rest.on("GET", "/guilds/g1/members", Json::array({{{"user", {{"id", "1"}}}}}));
  await(m.nav().selectGuild("g1"));
  ASSERT_EQ(m.community().members().size(), 1u);
  // The members request still succeeds the second time; it is the emojis request that fails. The
  // two count as one load, so the failure also empties the members, including the one from the
  // first opening.
  m.rest.fail("GET", "/guilds/g1/emojis", 500, "boom");
  await(m.nav().selectGuild("g1"));
  EXPECT_TRUE(m.community().members().empty());
}

TEST(ChannelSelection, ARestrictedSessionOpensNoGuild) {
  MessagingScene m;
  m.h.signInLocally(QStringLiteral("1"), Json{{"username", "me"}}, QStringLiteral("family-a"), "standing_only");
  m.seed();
  await(m.nav().selectGuild("g1"));
  EXPECT_TRUE(m.nav().guildId().isEmpty());
  // The refusal comes before any request is sent, so the guild's channel, members and emojis are
  // not asked for either.
  EXPECT_EQ(m.rest.total(), 0);
}

// A user who may not open channel a1, with the key of the text shown for it. The test passes the
// key through `t()`, so it compares the translated text.
struct RefusalCase {
  const char* name;
  Json user;  // laid over the adult record of "1"
  const char* text;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedChannel : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedChannel, KeepsThePlaceRecordsTheMoveAndShowsWhy) {
  const RefusalCase& c = GetParam();
  MessagingScene m;
  m.h.signInLocally(QStringLiteral("1"), c.user, QStringLiteral("family-a"));
  m.seed();
  m.open("c1");
  // The starting point for the check below: a refused move still adds one entry to the back
  // history although the open channel does not change.
  const qsizetype recorded = m.nav().backHistory().size();
  m.h.resetCounts();
  await(m.nav().selectChannel(m.channel("a1")));
  EXPECT_EQ(m.nav().channelId(), QStringLiteral("c1"));
  EXPECT_EQ(m.s().session().failure(), std::optional<QString>(m.s().t(QString::fromLatin1(c.text))));
  EXPECT_EQ(m.nav().backHistory().size(), recorded + 1);
  EXPECT_EQ(m.h.notifications, 1);
  // The access check runs on the client before the fetch, so the server is not asked for the
  // history of a1.
  EXPECT_EQ(m.rest.count("GET", "/channels/a1/messages"), 0);
}

// An empty object changes nothing in the adult record, which leaves an adult without age
// verification, who is told to verify. The teen record replaces the age group and gets the plain
// refusal, since verifying would not help.
INSTANTIATE_TEST_SUITE_P(ChannelSelection, RefusedChannel,
                         ::testing::Values(RefusalCase{"unverified_adult", Json::object(), "ageVerificationRequired"},
                                           RefusalCase{"teen", {{"age_group", "teen"}}, "noPermission"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

// Both statuses remove the held and the stored history. `discarded` is where they differ: only the
// 403 also marks the channel's history as discarded.
struct HistoryRefusal {
  const char* name;
  int status;
  bool discarded;
};

void PrintTo(const HistoryRefusal& c, std::ostream* os) { *os << c.name; }

class RefusedHistory : public ::testing::TestWithParam<HistoryRefusal> {};

TEST_P(RefusedHistory, DropsHeldAndPersistedHistory) {
  const HistoryRefusal& c = GetParam();
  MessagingScene m;
  // Stored beforehand so that there is something to remove; without it the check for the missing
  // key would hold from the start.
  m.h.prefs().setJson(QStringLiteral("messages.1.c1"), Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z")}));
  m.rest.fail("GET", kPage, c.status, c.status == 403 ? "forbidden" : "not_found");
  m.h.resetCounts();
  await(m.nav().selectChannel(m.channel("c1")));
  EXPECT_FALSE(m.msgs().messageCache().contains("c1"));
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("messages.1.c1")));
  EXPECT_EQ(m.msgs().historyDiscarded("c1"), c.discarded);
  ASSERT_TRUE(m.s().session().failure().has_value());
  EXPECT_FALSE(m.s().session().failure()->isEmpty());
  // The stored history is shown before the page is asked for, and the refusal is shown after it,
  // which makes at least two.
  EXPECT_GE(m.h.notifications, 2);
}

INSTANTIATE_TEST_SUITE_P(ChannelSelection, RefusedHistory,
                         ::testing::Values(HistoryRefusal{"forbidden", 403, true},
                                           HistoryRefusal{"not_found", 404, false}),
                         [](const ::testing::TestParamInfo<HistoryRefusal>& info) {
                           return std::string(info.param.name);
                         });

// Unlike a 403 or 404, a 500 says nothing about access to the channel, so both the held and the
// stored messages stay and only the failure is added.
TEST(ChannelSelection, AServerErrorKeepsTheHistoryAndShowsTheFailure) {
  MessagingScene m;
  m.h.prefs().setJson(QStringLiteral("messages.1.c1"), Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z")}));
  m.rest.fail("GET", kPage, 500, "internal");
  await(m.nav().selectChannel(m.channel("c1")));
  EXPECT_EQ(m.held("c1"), QStringList{"10"});
  EXPECT_TRUE(m.h.prefs().contains(QStringLiteral("messages.1.c1")));
  EXPECT_TRUE(m.s().session().failure().has_value());
}

TEST(ChannelSelection, NotAMemberOfAPreviewableGuildLeadsToItsPreview) {
  MessagingScene m;
  // The guild to preview is taken from the body of the error, not from the channel: c1 belongs to
  // g1, yet the preview opened below is that of g7.
  m.rest.fail("GET", kPage, 403, "not_member", {{"not_member", true}, {"guild_id", "g7"}});
  // The preview itself cannot be had: the preview page then shows its
  // failure, and the refusal of the channel stays shown.
  m.rest.fail("GET", "/guilds/g7/preview", 403, "forbidden");
  await(m.nav().selectChannel(m.channel("c1")));
  // Being led to the preview does not replace the usual handling of a 403: the history of c1 is
  // discarded all the same.
  EXPECT_TRUE(m.msgs().historyDiscarded("c1"));
  EXPECT_EQ(m.nav().page(), QStringLiteral("guildPreview"));
  ASSERT_TRUE(m.community().guildPreview().has_value());
  EXPECT_EQ(stringAt(*m.community().guildPreview(), "id"), "g7");
  EXPECT_FALSE(stringAt(*m.community().guildPreview(), "preview_error").isEmpty());
}

// Here c1 is already open on the same page, so nothing visible changes until the answer is in. A
// first selection, by contrast, notifies before its page arrives.
TEST(ChannelSelection, TheOpenChannelOnTheSamePageIsFetchedWithoutANoticeFirst) {
  MessagingScene m;
  m.open("c1");
  m.rest.hold("GET", kPage);
  m.h.resetCounts();
  m.start(m.nav().selectChannel(m.channel("c1")));
  ASSERT_TRUE(m.arrived("GET", kPage));
  EXPECT_EQ(m.h.notifications, 0);
  m.rest.release("GET", kPage);
}

TEST(ChannelSelection, VoiceChannelsOpenOnTheVoicePageUnlessToldToStayInChat) {
  MessagingScene m;
  m.open("c1");
  // Opening the guild loaded its voice channels' states already.
  const int loaded = m.rest.count("GET", "/channels/v1/voice-states");
  await(m.nav().selectChannel(m.channel("v1")));
  EXPECT_EQ(m.nav().page(), QStringLiteral("voice"));
  EXPECT_EQ(m.nav().voicePreviewId(), std::optional<QString>(QStringLiteral("v1")));
  EXPECT_EQ(m.rest.count("GET", "/channels/v1/voice-states"), loaded + 1);
  EXPECT_TRUE(m.s().voice().voiceStates().contains("v1"));
  // Without the preview the page stays on voice, but the preview id left by the selection before
  // has to be cleared.
  ChannelSelection quiet;
  quiet.previewVoice = false;
  await(m.nav().selectChannel(m.channel("v1"), quiet));
  EXPECT_EQ(m.nav().page(), QStringLiteral("voice"));
  EXPECT_FALSE(m.nav().voicePreviewId().has_value());
  // Runs last on purpose: the page is voice at this point, so the chat page can only come from
  // `stayInChat`.
  ChannelSelection chat;
  chat.stayInChat = true;
  await(m.nav().selectChannel(m.channel("v1"), chat));
  EXPECT_EQ(m.nav().page(), QStringLiteral("chat"));
}

// c2 is opened first and must outlast both later openings. v1 lies in the same guild but is a
// voice channel, so it does not take over the entry of g1, and d1 adds no entry at all.
TEST(ChannelSelection, ADirectMessageIsNotRememberedAndTheGuildsTextChannelIs) {
  MessagingScene m;
  m.open("c2");
  m.open("v1");
  m.open("d1");
  EXPECT_EQ(m.nav()._lastChannels(), (QHash<QString, QString>{{"g1", "c2"}}));
  // The map is stored as JSON text and parsed here. If nothing had been stored, the empty text
  // would not equal the expected object and the check would fail.
  const Json stored = parseJson(m.h.prefs().getString(QStringLiteral("lastChannel.1")).value_or(QString()).toUtf8());
  EXPECT_EQ(stored, Json({{"g1", "c2"}}));
  await(m.nav()._selectGuild(m.guild("g1"), true, true));
  EXPECT_EQ(m.nav().channelId(), QStringLiteral("c2")) << "opened on the remembered channel";
}

TEST(ChannelSelection, AnUnreadableRememberedMapCountsAsEmpty) {
  MessagingScene m;
  // Broken text must neither stop the guild from opening nor be taken for an entry; g1 then opens
  // on c1, its entry channel when nothing is remembered.
  m.h.prefs().setString(QStringLiteral("lastChannel.1"), QStringLiteral("{not json"));
  EXPECT_TRUE(m.nav()._lastChannels().isEmpty());
  await(m.nav()._selectGuild(m.guild("g1"), true, true));
  EXPECT_EQ(m.nav().channelId(), QStringLiteral("c1"));
}

// ---- around one message ------------------------------------------------------------

const QString kContext = QStringLiteral("/channels/c1/messages/20/context");

// Builds the answer of a context request. `before` and `after` tell whether the channel has more
// messages on either side of the window.
Json window(std::initializer_list<Json> messages, bool before, bool after) {
  return Json{{"messages", Json(messages)}, {"has_before", before}, {"has_after", after}};
}

TEST(ChannelSelection, AroundAMessageInstallsItsWindowAndJumpsToIt) {
  MessagingScene m;
  m.open("c3");
  m.rest.on("GET", kContext,
            window({message("19", "c1", "2", "2024-05-01T09:59:00Z"), message("20", "c1", "2", "2024-05-01T10:00:00Z")},
                   true, false));
  ChannelSelection around;
  around.aroundMessageId = QStringLiteral("20");
  // Held so that the loading state can be seen: the flag is set and an empty window is already
  // installed before the first message is there.
  m.rest.hold("GET", kContext);
  m.start(m.nav().selectChannel(m.channel("c1"), around));
  EXPECT_EQ(m.nav().guildId(), QStringLiteral("g1")) << "the selection sets the guild itself";
  EXPECT_TRUE(m.msgs().loadingMessageContext());
  ASSERT_TRUE(m.msgs().messageContext().has_value());
  EXPECT_TRUE(m.msgs().messageContext()->messages.isEmpty()) << "the empty window shows the loading context";
  m.rest.release("GET", kContext);
  ASSERT_TRUE(waitUntil([&] { return !m.msgs().loadingMessageContext(); }, 5000));
  EXPECT_EQ(m.ids(m.msgs().messages()), (QStringList{"19", "20"}));
  EXPECT_EQ(m.msgs().jumpMessageId(), std::optional<QString>(QStringLiteral("20")));
  EXPECT_FALSE(m.s().session().failure().has_value());
  EXPECT_EQ(m.rest.count("GET", kPage), 0) << "a window is not the newest page";
}

// The request succeeds, but its window holds only 19 and not the wanted 20. That is no refusal, so
// nothing is discarded: the failure is shown, the window is dropped and the selection goes on to
// fetch the newest page.
TEST(ChannelSelection, ATargetMissingFromItsWindowKeepsTheHistoryAndOpensThePlainChannel) {
  MessagingScene m;
  m.h.prefs().setJson(QStringLiteral("messages.1.c1"), Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z")}));
  m.rest.on("GET", kContext, window({message("19", "c1", "2", "2024-05-01T09:59:00Z")}, false, false));
  m.rest.on("GET", kPage,
            page({message("10", "c1", "2", "2024-05-01T09:00:00Z"), message("21", "c1", "2", "2024-05-01T10:01:00Z")}));
  ChannelSelection around;
  around.aroundMessageId = QStringLiteral("20");
  await(m.nav().selectChannel(m.channel("c1"), around));
  EXPECT_EQ(m.s().session().failure(), std::optional<QString>(m.s().t(QStringLiteral("historyUnavailable"))));
  EXPECT_FALSE(m.msgs().messageContext().has_value()) << "the empty window is dropped";
  EXPECT_FALSE(m.msgs().loadingMessageContext());
  EXPECT_FALSE(m.msgs().historyDiscarded("c1"));
  EXPECT_EQ(m.held("c1"), (QStringList{"10", "21"})) << "the newest page came as for a plain selection";
  EXPECT_TRUE(m.h.prefs().contains(QStringLiteral("messages.1.c1")));
}

// Two requests are needed here. The window does contain 20, but its root is 15, so the window
// around 15 is fetched next. That one holds only 14, and the missing root ends like a missing
// target, with no thread opened.
TEST(ChannelSelection, AReplyWhoseRootIsMissingAlsoKeepsTheHistory) {
  MessagingScene m;
  m.h.prefs().setJson(QStringLiteral("messages.1.c1"), Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z")}));
  m.rest.on("GET", kContext,
            window({message("20", "c1", "2", "2024-05-01T10:00:00Z", {{"thread_root_id", "15"}})}, false, false));
  m.rest.on("GET", "/channels/c1/messages/15/context",
            window({message("14", "c1", "2", "2024-05-01T09:50:00Z")}, false, false));
  ChannelSelection around;
  around.aroundMessageId = QStringLiteral("20");
  await(m.nav().selectChannel(m.channel("c1"), around));
  EXPECT_EQ(m.s().session().failure(), std::optional<QString>(m.s().t(QStringLiteral("historyUnavailable"))));
  EXPECT_FALSE(m.s().community()._activeThread());
  EXPECT_TRUE(m.h.prefs().contains(QStringLiteral("messages.1.c1")));
  EXPECT_FALSE(m.msgs().historyDiscarded("c1"));
}

// Here the request itself is refused, unlike a window that merely lacks its target. A 404 for the
// window marks the history as discarded, whereas a 404 for the newest page does not.
TEST(ChannelSelection, ARefusedWindowStillDiscardsTheChannel) {
  MessagingScene m;
  m.h.prefs().setJson(QStringLiteral("messages.1.c1"), Json::array({message("10", "c1", "2", "2024-05-01T09:00:00Z")}));
  m.rest.fail("GET", kContext, 404, "not_found");
  ChannelSelection around;
  around.aroundMessageId = QStringLiteral("20");
  await(m.nav().selectChannel(m.channel("c1"), around));
  EXPECT_TRUE(m.msgs().historyDiscarded("c1"));
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("messages.1.c1")));
  ASSERT_TRUE(m.msgs().messageContext().has_value()) << "the user stays in the (now empty) context view";
  EXPECT_TRUE(m.msgs().messageContext()->messages.isEmpty());
  EXPECT_FALSE(m.msgs().loadingMessageContext());
}

TEST(ChannelSelection, AroundAThreadReplyOpensTheThreadFocusedOnIt) {
  MessagingScene m;
  m.rest.on("GET", kContext,
            window({message("18", "c1", "2", "2024-05-01T09:58:00Z", {{"thread_root_id", "15"}}),
                    message("20", "c1", "2", "2024-05-01T10:00:00Z", {{"thread_root_id", "15"}}),
                    message("21", "c1", "2", "2024-05-01T10:01:00Z")},
                   true, false));
  // The flags are the reverse of those of the window around 20, so the checks below can tell the
  // two apart: `hasOlder` is true and `hasNewer` false, which follows the window around the reply
  // and not the one around the root.
  m.rest.on("GET", "/channels/c1/messages/15/context",
            window({message("15", "c1", "2", "2024-05-01T09:50:00Z")}, false, true));
  ChannelSelection around;
  around.aroundMessageId = QStringLiteral("20");
  await(m.nav().selectChannel(m.channel("c1"), around));
  const std::shared_ptr<ThreadConversation>& thread = m.s().community()._activeThread();
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->root.id(), QStringLiteral("15"));
  EXPECT_EQ(thread->focusedReplyId, std::optional<QString>(QStringLiteral("20")));
  EXPECT_TRUE(thread->fromContext);
  EXPECT_TRUE(thread->hasOlder);
  EXPECT_FALSE(thread->hasNewer);
  // 18 and 20 share the root 15 and become the replies. 21 has no root, so it is left out although
  // it came in the same window.
  EXPECT_EQ(m.ids(thread->replies), (QStringList{"18", "20"}));
  EXPECT_FALSE(m.msgs().messageContext().has_value());
  EXPECT_TRUE(m.community().threadChannels().contains("c1"));
}

TEST(ChannelSelection, TheComposerScopeMovesWithEverySelection) {
  MessagingScene m;
  m.open("c1");
  const ChatComposerScope before = m.nav().chatComposerScope();
  EXPECT_EQ(before.channelId, std::optional<QString>(QStringLiteral("c1")));
  EXPECT_EQ(before.session, std::optional<QString>(QStringLiteral("family-a")));
  // Choosing the open channel again changes neither the channel nor the session, yet the scope
  // must differ, so anything holding the old one can notice the new selection.
  await(m.nav().selectChannel(m.channel("c1")));
  EXPECT_FALSE(m.nav().chatComposerScope() == before) << "a new ticket";
  // The access scope is given for the open channel c1 and refused for c2, which is not open.
  EXPECT_TRUE(m.nav().forumAccessScope("c1").has_value());
  EXPECT_FALSE(m.nav().forumAccessScope("c2").has_value());
}

}  // namespace selection_tests
}  // namespace kivora::test
