// The rail's state: served revisions, saves and their refusals, the stored
// copy, pins and sort, the edits behind drag and drop, opening and reading a
// guild from the rail, the counts on its icons, and one account's
// arrangement never reaching another's.
#include <gtest/gtest.h>

#include "model/rail/guild_rail.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/messaging_scene.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora::test {
namespace rail_tests {

const QString kRail = QStringLiteral("/users/@me/guild-rail");
const QString kSettings = QStringLiteral("/users/@me/settings");

Json served(Json items, Json revision) { return Json{{"items", std::move(items)}, {"revision", std::move(revision)}}; }
Json guildNode(const char* id) { return Json{{"type", "guild"}, {"id", id}}; }
// Members are bare ids, not nodes like those of guildNode(). The tests compare whole JSON values,
// so the empty name and the null colour have to be present just as railToJson() writes them.
Json folderNode(const char* id, Json guilds) {
  return Json{{"type", "folder"}, {"id", id}, {"name", ""}, {"color", nullptr}, {"guilds", std::move(guilds)}};
}

// A scene whose service answers with an empty arrangement at revision 0 unless a test registers
// another. Its helpers turn the rail into JSON, so that arrangement, stored copy and request body
// can be compared directly.
struct Rail : MessagingScene {
  Rail() { rest.on("GET", kRail, served(Json::array(), 0)); }
  // Reads the key of account "1" whoever is signed in. No stored copy gives a null value, which
  // differs from a stored empty arrangement.
  Json stored() const {
    const std::optional<QString> text = h.prefs().getString(QStringLiteral("guild-rail:1"));
    return text ? parseJson(text->toUtf8()) : Json();
  }
  // The arrangement as it is held, while drawn() below gives the rail made for display. The test
  // of a refused edit compares the saved body with the latter.
  Json items() const { return railToJson(community().railItems()); }
  Json drawn() const { return railToJson(community().guildRail()); }
};

// ---- served revisions and saves -------------------------------------------------------

struct RevisionCase {
  const char* name;
  int first;
  int second;
  bool secondApplied;
};

class GuildRailRevisions : public ::testing::TestWithParam<RevisionCase> {};

// Only a lower revision is refused. With 5 then 3 the rail keeps g1; with 5 then 5 it takes g2, so
// an equal revision counts as current.
TEST_P(GuildRailRevisions, AnOlderServedArrangementIsIgnored) {
  const RevisionCase& c = GetParam();
  Rail m;
  m.community().receiveRail(served(Json::array({guildNode("g1")}), c.first));
  m.community().receiveRail(served(Json::array({guildNode("g2")}), c.second));
  const char* expected = c.secondApplied ? "g2" : "g1";
  EXPECT_EQ(m.items(), Json::array({guildNode(expected)}));
  EXPECT_EQ(m.stored(), Json::array({guildNode(expected)})) << "the local copy follows what was applied";
  // The larger of the two fits all three rows: an ignored answer must not lower the number, or the
  // next old one would get through.
  EXPECT_EQ(m.community()._railRevision(), std::max(c.first, c.second));
}

INSTANTIATE_TEST_SUITE_P(Cases, GuildRailRevisions,
                         ::testing::Values(RevisionCase{"three_after_five_is_ignored", 5, 3, false},
                                           RevisionCase{"five_again_is_applied", 5, 5, true},
                                           RevisionCase{"six_after_five_is_applied", 5, 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SaveCase {
  const char* name;
  int status;
  // Whether the rail is fetched again after the refusal.
  bool reloads;
  // Whether the ApiError comes out of arrangeRail() instead of being dealt with inside.
  bool fails;
};

class GuildRailSaves : public ::testing::TestWithParam<SaveCase> {};

// The service's arrangement is g2 alone and the local one is g1 and g2, so the final list tells
// which of them won.
TEST_P(GuildRailSaves, ARefusedSaveReloadsAndA404KeepsTheLocalArrangement) {
  const SaveCase& c = GetParam();
  Rail m;
  m.rest.on("GET", kRail, served(Json::array({guildNode("g2")}), 4));
  if (c.status == 200) {
    m.rest.on("PUT", kRail, served(Json::array({guildNode("g1"), guildNode("g2")}), 7));
  } else {
    m.rest.fail("PUT", kRail, c.status, "refused");
  }
  RailNodes list{RailGuild{"g1"}, RailGuild{"g2"}};
  bool failed = false;
  // Caught by hand because only some rows throw; the flag is compared with the row afterwards.
  try {
    await(m.community().arrangeRail(list));
  } catch (const ApiError& e) {
    failed = true;
    EXPECT_EQ(e.status(), c.status);
  }
  EXPECT_EQ(failed, c.fails);
  // The body is the same whatever the answer, and it holds only the items: no revision goes out
  // with a save.
  EXPECT_EQ(m.rest.lastBody("PUT", kRail), (Json{{"items", Json::array({guildNode("g1"), guildNode("g2")})}}));
  EXPECT_EQ(m.rest.count("GET", kRail), c.reloads ? 1 : 0);
  if (c.reloads) {
    EXPECT_EQ(m.items(), Json::array({guildNode("g2")})) << "the service's arrangement replaces the local one";
  } else {
    // Reached for 200, 404 and 500. Even when the error goes to the caller, the local arrangement
    // is not rolled back.
    EXPECT_EQ(m.items(), Json::array({guildNode("g1"), guildNode("g2")}));
  }
  // Whichever arrangement won, the stored copy must match it, or the next start would show the
  // other one.
  EXPECT_EQ(m.stored(), m.items());
}

// The statuses fall into four outcomes: 200 is taken, 400 and 403 are answered with a reload and
// no error, 404 is passed over quietly, and 500 throws while the local list stays.
INSTANTIATE_TEST_SUITE_P(Cases, GuildRailSaves,
                         ::testing::Values(SaveCase{"saved", 200, false, false},
                                           SaveCase{"status_400_reloads", 400, true, false},
                                           SaveCase{"status_403_reloads", 403, true, false},
                                           SaveCase{"status_404_keeps", 404, false, false},
                                           SaveCase{"status_500_reaches_the_caller", 500, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GuildRail, AnEchoOfAnOlderSaveNeverUndoesANewerOne) {
  Rail m;
  m.rest.hold("PUT", kRail);
  // The answer repeats the very order being saved, so the items alone would not show whether it
  // was applied. The revision does: 8 is older than the 9 received below and must not replace it.
  m.rest.on("PUT", kRail, served(Json::array({guildNode("g2"), guildNode("g1")}), 8));
  m.community().receiveRail(served(Json::array({guildNode("g1"), guildNode("g2")}), 9));
  // Started and not awaited, because the answer is held back and an await would not return.
  MessagingScene::start(m.community().arrangeRail(RailNodes{RailGuild{"g2"}, RailGuild{"g1"}}));
  ASSERT_TRUE(m.arrived("PUT", kRail));
  m.rest.release("PUT", kRail);
  m.settle();
  ASSERT_TRUE(waitUntil([&] { return m.rest.waiting("PUT", kRail) == 0; }, 2000));
  // Settled again once the request is no longer held, so that the late answer has been handled
  // before the checks below, which expect no effect from it.
  m.settle();
  EXPECT_EQ(m.community()._railRevision(), 9);
  EXPECT_EQ(m.items(), Json::array({guildNode("g2"), guildNode("g1")})) << "the local edit stays";
}

// ---- loading ----------------------------------------------------------------------------

TEST(GuildRail, TheStoredCopyShowsBeforeTheServiceAnswers) {
  Rail m;
  // The stored copy has g2 alone and the service has a folder, so each stage of the load can be
  // told apart.
  m.h.prefs().setString(QStringLiteral("guild-rail:1"),
                        QString::fromStdString(dumpJson(Json::array({guildNode("g2")}))));
  m.h.prefs().setStringList(QStringLiteral("rail-open-folders:1"), {QStringLiteral("fa")});
  m.rest.hold("GET", kRail);
  m.rest.on("GET", kRail, served(Json::array({folderNode("fa", Json::array({"g1", "g2"}))}), 3));
  MessagingScene::start(m.community().loadGuildRail());
  // Checked straight after the start, while the request is held, so what is seen here can only
  // come from the preferences.
  EXPECT_EQ(m.items(), Json::array({guildNode("g2")}));
  EXPECT_TRUE(m.community().openRailFolders().contains("fa"));
  ASSERT_TRUE(m.arrived("GET", kRail));
  m.rest.release("GET", kRail);
  // The load was started without being awaited, so its end is recognised by the revision it
  // brings.
  ASSERT_TRUE(waitUntil([&] { return m.community()._railRevision() == 3; }, 5000));
  EXPECT_EQ(m.items(), Json::array({folderNode("fa", Json::array({"g1", "g2"}))}));
  EXPECT_EQ(m.stored(), m.items());
}

TEST(GuildRail, AnUnreadableStoredCopySkipsTheRequestAndAFailedLoadIsQuiet) {
  Rail m;
  // Broken JSON under the key, unlike a missing key: the load ends there and the service is not
  // asked.
  m.h.prefs().setString(QStringLiteral("guild-rail:1"), QStringLiteral("{not json"));
  await(m.community().loadGuildRail());
  EXPECT_EQ(m.rest.count("GET", kRail), 0);
  EXPECT_EQ(m.h.notifications, 1) << "the change is still signalled";

  Rail n;
  n.rest.fail("GET", kRail, 500, "down");
  // Gives the rail something to lose, so that the failed load can be seen to leave it in place.
  n.community().receiveRail(served(Json::array({guildNode("g1")}), 2));
  await(n.community().loadGuildRail());
  EXPECT_EQ(n.items(), Json::array({guildNode("g1")}));
  // The failure must not turn up as a session error either: the load swallows it.
  EXPECT_FALSE(n.s().session().failure().has_value());
}

// ---- pins and sort ----------------------------------------------------------------------

TEST(GuildRail, ASixthPinIsRefusedAndUnpinningAlwaysWorks) {
  Rail m;
  QList<Guild> guilds;
  // Six real guilds are needed, because a pin of a guild outside the list is not shown, as the
  // next test demonstrates.
  for (int i = 1; i <= 6; ++i)
    guilds.push_back(Guild(Json{{"id", std::to_string(i)}, {"name", "G"}, {"channels", Json::array()}}));
  m.community().setGuilds(guilds);
  for (const char* id : {"1", "2", "3", "4", "5"}) EXPECT_TRUE(await(m.community().toggleGuildPin(id)));
  const int sent = m.rest.count("PATCH", kSettings);
  EXPECT_EQ(sent, 5);
  // False tells the caller that the pin was refused. With five pins held, the sixth changes
  // neither the list nor the settings.
  EXPECT_FALSE(await(m.community().toggleGuildPin("6")));
  EXPECT_EQ(m.rest.count("PATCH", kSettings), sent) << "nothing is sent for a refused pin";
  EXPECT_EQ(m.community().pinnedGuilds(), QStringList({"1", "2", "3", "4", "5"}));
  // Unpinning works with the list full, since the limit applies only to adding.
  EXPECT_TRUE(await(m.community().toggleGuildPin("3")));
  EXPECT_EQ(m.rest.lastBody("PATCH", kSettings), (Json{{"pinned_guilds", {"1", "2", "4", "5"}}}));
  // The second argument is a step, not a position: "1" moves one place on, so 1, 2, 4, 5 becomes
  // 2, 1, 4, 5.
  await(m.community().moveGuildPin("1", 1));
  EXPECT_EQ(m.community().pinnedGuilds(), QStringList({"2", "1", "4", "5"}));
  // "5" is already last, so the step leads nowhere. The request is sent all the same, which makes
  // three after the five pins: the unpinning and two moves.
  await(m.community().moveGuildPin("5", 1));
  EXPECT_EQ(m.rest.count("PATCH", kSettings), sent + 3) << "saved even when nothing moved";
  const Json local = parseJson(m.h.prefs().getString(QStringLiteral("settings.local")).value_or(QString()).toUtf8());
  EXPECT_EQ(field(local, "pinned_guilds"), (Json{"2", "1", "4", "5"}));
}

TEST(GuildRail, APinOfALeftGuildDisappearsWithoutASaveAndA400IsKeptQuietly) {
  Rail m;
  // A 400 for the settings is swallowed, so the await below returns normally and the pins stay as
  // chosen.
  m.rest.fail("PATCH", kSettings, 400, "bad");
  await(m.community().setRailPreferences(QStringList{"g1", "g2"}));
  EXPECT_EQ(m.community().pinnedGuilds(), QStringList({"g1", "g2"}));
  m.community().removeGuild("g1");
  m.h.frame();
  const int sent = m.rest.total();
  EXPECT_EQ(m.community().pinnedGuilds(), QStringList({"g2"}));
  // The pin went away with the guild and no request of any kind followed.
  EXPECT_EQ(m.rest.total(), sent);
  m.rest.fail("PATCH", kSettings, 500, "down");
  // Unlike the 400, a 500 is thrown to the caller, yet the setting already holds the new pins.
  EXPECT_THROW(await(m.community().setRailPreferences(QStringList{"g2"})), ApiError);
  EXPECT_EQ(field(m.s().desktop().settings(), "pinned_guilds"), Json::array({"g2"})) << "the local change stays";
}

TEST(GuildRail, ChoosingASortKeepsOnlyTheFolders) {
  Rail m;
  // One loose guild and one folder, so that it shows which of them survives the change of sort.
  m.community().receiveRail(served(Json::array({guildNode("g2"), folderNode("fa", Json::array({"g1"}))}), 1));
  // An empty optional means that the pins are left alone, which is why the PATCH below carries
  // guild_sort and nothing else.
  await(m.community().setRailPreferences(std::nullopt, QStringLiteral("recent")));
  // Waited for on its own, so that the test does not rely on the arrangement being saved by the
  // time the preferences call returns.
  ASSERT_TRUE(waitUntil([&] { return m.rest.count("PUT", kRail) == 1; }, 5000));
  // The loose g2 is gone from the arrangement, so the chosen sort can place it; the folder keeps
  // its member.
  EXPECT_EQ(m.rest.lastBody("PUT", kRail), (Json{{"items", Json::array({folderNode("fa", Json::array({"g1"}))})}}));
  EXPECT_EQ(m.rest.lastBody("PATCH", kSettings), (Json{{"guild_sort", "recent"}}));
  EXPECT_EQ(m.community().guildSort(), "recent");
  await(m.community().setRailPreferences(std::nullopt, QStringLiteral("sideways")));
  EXPECT_EQ(m.rest.count("PATCH", kSettings), 1) << "an unknown sort is no change";
  await(m.community().setRailPreferences(QStringList{"g1"}));
  // A save of the arrangement started in the background would show up only later, so the scene
  // settles before the count is trusted.
  m.settle();
  EXPECT_EQ(m.rest.count("PUT", kRail), 1) << "pins alone never touch the arrangement";
}

// ---- edits ------------------------------------------------------------------------------

TEST(GuildRail, TheFirstEditPlacesEveryGuildAndARefusedEditStillSaves) {
  Rail m;
  // The arrangement is still empty, so both guilds are unplaced. Moving g2 to the front writes
  // down g1 too, and the saved list is g2, g1.
  await(m.community().dragGuildInRail("g2", DropAt{0}));
  EXPECT_EQ(m.rest.lastBody("PUT", kRail), (Json{{"items", Json::array({guildNode("g2"), guildNode("g1")})}}));
  RailNodes full;
  QList<Guild> guilds = m.community().guilds();
  // Fills the rail to its folder limit with one member each. Each member is also added to the
  // guild list, so that the folders refer to guilds the account has.
  for (int i = 0; i < kMaxRailFolders; ++i) {
    const QString member = QStringLiteral("x%1").arg(i);
    full.push_back(RailFolder{QStringLiteral("f%1").arg(i), QString(), std::nullopt, {member}});
    guilds.push_back(Guild(Json{{"id", member.toStdString()}, {"name", "X"}, {"channels", Json::array()}}));
  }
  m.community().setGuilds(guilds);
  // Two loose guilds stay outside the folders: dropping one on the other asks for a new folder,
  // just one too many.
  full.push_back(RailGuild{"g1"});
  full.push_back(RailGuild{"g2"});
  m.community().receiveRail(served(railToJson(full), 1));
  const Json before = m.drawn();
  // Makes sure that all the folders and both loose guilds are drawn; with a folder short, the drop
  // would be within the limit.
  ASSERT_EQ(before.size(), static_cast<std::size_t>(kMaxRailFolders + 2));
  await(m.community().dragGuildInRail("g2", DropOnGuild{"g1"}));
  EXPECT_EQ(m.rest.count("PUT", kRail), 2) << "a drop refused for a 51st folder is saved all the same";
  EXPECT_EQ(m.rest.lastBody("PUT", kRail)["items"], before);
}

TEST(GuildRail, FolderEditsUngroupingAndOpenFolders) {
  Rail m;
  m.community().receiveRail(served(Json::array({folderNode("fa", Json::array({"g1", "g2"}))}), 1));
  await(m.community().toggleRailFolder("fa"));
  // Which folders are open is kept on the device: the count at the end of this test has no PUT for
  // the toggle.
  EXPECT_EQ(m.h.prefs().getStringList(QStringLiteral("rail-open-folders:1")), QStringList({"fa"}));
  // The name is trimmed and the colour cut to its low 24 bits, so 0x1234567 is saved as 0x234567.
  await(m.community().editRailFolder("fa", QStringLiteral("  Friends  "), 0x1234567));
  Json folder = m.rest.lastBody("PUT", kRail)["items"][0];
  EXPECT_EQ(folder["name"], "Friends");
  EXPECT_EQ(folder["color"], 0x234567);
  // The last argument clears the colour, with both optionals left empty.
  await(m.community().editRailFolder("fa", std::nullopt, std::nullopt, true));
  EXPECT_TRUE(m.rest.lastBody("PUT", kRail)["items"][0]["color"].is_null());
  await(m.community().ungroupRailFolder("fa"));
  // The members take the folder's place as loose guilds, in the order they had inside it.
  EXPECT_EQ(m.rest.lastBody("PUT", kRail)["items"], Json::array({guildNode("g1"), guildNode("g2")}));
  EXPECT_FALSE(m.community().openRailFolders().contains("fa"));
  // Memory and preferences differ at this point: the folder is gone from the open set, but its id
  // stays in the stored list.
  EXPECT_EQ(m.h.prefs().getStringList(QStringLiteral("rail-open-folders:1")), QStringList({"fa"}))
      << "ungrouping does not write the open folders";
  // An unknown folder moves nothing but is saved like the rest. The four saves are the two folder
  // edits, the ungrouping and this one.
  await(m.community().dragFolderInRail("nope", 0));
  EXPECT_EQ(m.rest.count("PUT", kRail), 4);
}

// ---- opening, reading, counts ------------------------------------------------------------

TEST(GuildRail, OpeningTheShownGuildDoesNothingAndFromAnotherPageReopensItsLastChannel) {
  Rail m;
  m.open("c2");
  // The generation is compared because page and channel would look the same after a needless
  // second opening.
  const qint64 navigations = m.nav().navigationGeneration();
  await(m.community().openGuildFromRail("g1"));
  EXPECT_EQ(m.nav().navigationGeneration(), navigations);
  // Leaves the chat, so that g1 is no longer the shown guild and the same call now has to
  // navigate.
  m.nav().open(QStringLiteral("friends"));
  await(m.community().openGuildFromRail("g1"));
  m.settle();
  EXPECT_EQ(m.nav().page(), "chat");
  EXPECT_EQ(m.nav().channelId(), "c2") << "the channel last opened in the guild";
}

TEST(GuildRail, AGuildOutsideTheListOpensItsPreviewAndALockedSessionNothing) {
  Rail m;
  m.rest.on("GET", "/guilds/g9/preview", Json{{"id", "g9"}, {"name", "Nine"}});
  await(m.community().openGuildFromRail("g9"));
  EXPECT_EQ(m.nav().page(), "guildPreview");
  EXPECT_EQ(m.community().guildPreview(), (Json{{"id", "g9"}, {"name", "Nine"}}));
  Rail locked;
  // Signs the same account in again with a session limited to "standing_only", which is what makes
  // the rail refuse to open anything.
  locked.h.signInLocally("1", Json::object(), QStringLiteral("family-a"), "standing_only");
  // Counted after the sign-in, so that requests made by the sign-in itself do not matter.
  const int before = locked.rest.total();
  await(locked.community().openGuildFromRail("g9"));
  EXPECT_EQ(locked.rest.total(), before);
}

TEST(GuildRail, MarkingAGuildReadAcknowledgesItsUnreadChannelsInOrder) {
  Rail m;
  Json g1 = m.guild("g1").json();
  // A category marked unread, as a trap: it must not be acknowledged although its flag is set.
  g1["channels"].push_back(Json{{"id", "k1"}, {"guild_id", "g1"}, {"type", "category"}, {"unread", true}});
  g1["channels"][0]["unread"] = true;
  // This channel has mentions but no unread flag, and that alone must make it count as unread.
  g1["channels"][1]["mention_count"] = 2;
  m.community().setGuilds({Guild(g1), m.guild("g2")});
  // The id to acknowledge comes from the channel's latest message, so each channel needs a
  // history: message 5 for c1 and message 6 for c2.
  m.rest.on("GET", "/channels/c1/messages", Json::array({message("5", "c1", "2", "2024-01-01T00:00:00Z")}));
  m.rest.on("GET", "/channels/c2/messages", Json::array({message("6", "c2", "2", "2024-01-01T00:00:00Z")}));
  await(m.community().markGuildRead(m.guild("g1")));
  QStringList acks;
  // Reading the histories makes requests as well, so only the POSTs are kept, in the order they
  // were sent.
  for (const QString& r : m.rest.requests())
    if (r.startsWith("POST")) acks << r;
  EXPECT_EQ(acks, QStringList({"POST /channels/c1/messages/5/ack", "POST /channels/c2/messages/6/ack"}));
}

TEST(GuildRail, CountsComeFromTheSummaryWhenItHoldsAListElseFromTheChannels) {
  Rail m;
  Json g1 = m.guild("g1").json();
  g1["channels"][0]["unread"] = true;
  g1["channels"][0]["mention_count"] = 3;
  g1["channels"][1]["unread"] = true;
  m.community().setGuilds({Guild(g1), m.guild("g2")});
  // The pair is mentions first, then unread. Without a summary the second number counts channels:
  // c1 and c2 are unread, which makes 2, and the 3 mentions are all from c1.
  EXPECT_EQ(m.community().guildUnread(m.guild("g1")), (QPair<qint64, qint64>{3, 2}));
  // Rows chosen for their gaps: a fractional mention count, which is cut to 1, a row without
  // badge_count, which counts as 0, and a channel that belongs to no guild here.
  m.msgs().setUnreadSummary(Json{{"by_channel", Json::array({{{"id", "c2"}, {"mentions", 1.9}, {"badge_count", 4}},
                                                             {{"id", "c3"}, {"mentions", 5}},
                                                             {{"id", "zz"}, {"badge_count", 9}}})}});
  EXPECT_EQ(m.community().guildUnread(m.guild("g1")), (QPair<qint64, qint64>{1, 4})) << "channel flags are ignored";
  const RailFolder folder{"fa", QString(), std::nullopt, {"g1", "g2", "gone"}};
  // The sum over the members: g1 gives 1 and 4, g2 gives 5 and 0 through c3, and the id "gone"
  // adds nothing, which makes 6 and 4.
  EXPECT_EQ(m.community().folderUnread(folder), (QPair<qint64, qint64>{6, 4}));
  m.msgs().setUnreadSummary(Json{{"by_channel", Json::array({{{"id", "c1"}, {"badge_count", 2}}})}});
  // Only c1 has a row now. Had the previous summary's figures been kept, the answer would still be
  // 1 and 4.
  EXPECT_EQ(m.community().guildUnread(m.guild("g1")), (QPair<qint64, qint64>{0, 2})) << "a new summary, a new index";
}

// The summary's "id" counts for a channel when, as text, it is the
// channel's id: a number and a text of the same digits meet either way.
struct UnreadIdRow {
  const char* name;
  Json summaryId;
  Json channelId;
  bool counted;
};

class RailUnreadIds : public ::testing::TestWithParam<UnreadIdRow> {};

// Ids may come as a number or as text on either side, so the row's two values are put in
// separately, one into the summary and one into the guild.
TEST_P(RailUnreadIds, MatchTheChannelAsText) {
  const UnreadIdRow& row = GetParam();
  Rail m;
  Json g1 = m.guild("g1").json();
  // Replaces the scene's channels, so that the count depends on this single id.
  g1["channels"] = Json::array({{{"id", row.channelId}, {"guild_id", "g1"}, {"type", "text"}, {"name", "one"}}});
  m.community().setGuilds({Guild(g1), m.guild("g2")});
  m.msgs().setUnreadSummary(
      Json{{"by_channel", Json::array({{{"id", row.summaryId}, {"mentions", 2}, {"badge_count", 3}}})}});
  EXPECT_EQ(m.community().guildUnread(m.guild("g1")),
            row.counted ? (QPair<qint64, qint64>{2, 3}) : (QPair<qint64, qint64>{0, 0}));
}

// The long id is above 2 to the power 53, so a conversion through a double would change its last
// digits and the match would fail. Comparing as text also keeps 123 and "0123" apart, which a
// numeric comparison would not.
INSTANTIATE_TEST_SUITE_P(
    Rows, RailUnreadIds,
    ::testing::Values(UnreadIdRow{"NumberInTheSummaryTextChannel", Json(123), Json("123"), true},
                      UnreadIdRow{"TextInTheSummaryNumberChannel", Json("123"), Json(123), true},
                      UnreadIdRow{"NumberAndNumber", Json(123), Json(123), true},
                      UnreadIdRow{"TextAndText", Json("123"), Json("123"), true},
                      UnreadIdRow{"LongSnowflakeNumberAndText", Json(std::uint64_t{1234567890123456789ULL}),
                                  Json("1234567890123456789"), true},
                      UnreadIdRow{"OtherDigits", Json(124), Json("123"), false},
                      UnreadIdRow{"LeadingZeroIsAnotherText", Json(123), Json("0123"), false},
                      UnreadIdRow{"NegativeNumberIsItsOwnText", Json(-5), Json("-5"), true},
                      UnreadIdRow{"WordIds", Json("general"), Json("general"), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GuildRail, CountsFollowTheGuildsChannelsUnderOneSummary) {
  Rail m;
  // The row for "909" has no channel yet, so only c1 counts at first.
  m.msgs().setUnreadSummary(Json{{"by_channel", Json::array({{{"id", "c1"}, {"mentions", 1}, {"badge_count", 2}},
                                                             {{"id", "909"}, {"mentions", 4}, {"badge_count", 8}}})}});
  EXPECT_EQ(m.community().guildUnread(m.guild("g1")), (QPair<qint64, qint64>{1, 2}));
  // The same summary, a channel more: the count takes it in at once.
  Json g1 = m.guild("g1").json();
  g1["channels"].push_back(Json{{"id", "909"}, {"guild_id", "g1"}, {"type", "text"}, {"name", "new"}});
  m.community().setGuilds({Guild(g1), m.guild("g2")});
  // The new channel adds 4 and 8 to the earlier 1 and 2. The summary was not set again, so a
  // result remembered for the summary alone would still say 1 and 2.
  EXPECT_EQ(m.community().guildUnread(m.guild("g1")), (QPair<qint64, qint64>{5, 10}));
  // Asked again and again under the same summary, the answer stays.
  for (int signal = 0; signal < 3; ++signal)
    EXPECT_EQ(m.community().guildUnread(m.guild("g1")), (QPair<qint64, qint64>{5, 10}));
  // Without the channel the count drops it again.
  g1["channels"].erase(g1["channels"].size() - 1);
  m.community().setGuilds({Guild(g1), m.guild("g2")});
  EXPECT_EQ(m.community().guildUnread(m.guild("g1")), (QPair<qint64, qint64>{1, 2}));
  // A guild that left the list counts its own channels.
  m.community().setGuilds({m.guild("g2")});
  // The guild is handed over directly and is no longer in the list, so its channels have to be
  // read from the object itself.
  EXPECT_EQ(m.community().guildUnread(Guild(g1)), (QPair<qint64, qint64>{1, 2}));
}

TEST(GuildRail, EachGuildAskedAboutCountsItsOwnChannels) {
  Rail m;
  m.msgs().setUnreadSummary(Json{{"by_channel", Json::array({{{"id", "71"}, {"mentions", 1}, {"badge_count", 1}},
                                                             {{"id", "81"}, {"mentions", 5}, {"badge_count", 2}}})}});
  // Guilds built for the question alone, one after the other: each may take
  // the memory of the one before.
  for (int round = 0; round < 3; ++round) {
    // The temporary guild is gone at the end of the statement, and the next may get the same
    // address. A count remembered by address would then give g8 the figures of g7.
    EXPECT_EQ(m.community().guildUnread(Guild(Json{{"id", "g7"}, {"channels", Json::array({{{"id", "71"}}})}})),
              (QPair<qint64, qint64>{1, 1}));
    EXPECT_EQ(m.community().guildUnread(Guild(Json{{"id", "g8"}, {"channels", Json::array({{{"id", "81"}}})}})),
              (QPair<qint64, qint64>{5, 2}));
  }
}

// ---- accounts -----------------------------------------------------------------------------

TEST(GuildRail, AnotherAccountStartsFromNothingOfThePreviousRail) {
  Rail m;
  m.community().receiveRail(served(Json::array({guildNode("g1")}), 9));
  // The folder need not exist in the rail to be marked open; it is here so that the open set has
  // something to lose at the sign-in.
  await(m.community().toggleRailFolder("fa"));
  m.h.signInLocally("5", Json{{"username", "other"}}, QStringLiteral("family-b"));
  EXPECT_TRUE(m.community().railItems().isEmpty());
  // Back to 0, not 9. If the old number stayed, the new account's revision 2 would be ignored as
  // outdated.
  EXPECT_EQ(m.community()._railRevision(), 0);
  EXPECT_TRUE(m.community().openRailFolders().isEmpty());
  m.rest.on("GET", kRail, served(Json::array({guildNode("g2")}), 2));
  await(m.community().loadGuildRail());
  EXPECT_EQ(m.items(), Json::array({guildNode("g2")})) << "revision 2 is not older than anything of this account";
  // The new account's rail must not be written under the first account's key either, or g2 would
  // turn up there at the next sign-in.
  EXPECT_FALSE(m.h.prefs().getString(QStringLiteral("guild-rail:1")).value_or("").contains("g2"));
}

TEST(GuildRail, ASaveAnsweredAfterTheAccountChangedChangesNothing) {
  Rail m;
  m.rest.hold("PUT", kRail);
  m.rest.on("PUT", kRail, served(Json::array({guildNode("g1"), guildNode("g2")}), 12));
  MessagingScene::start(m.community().arrangeRail(RailNodes{RailGuild{"g1"}, RailGuild{"g2"}}));
  // The save has to be on its way before the account changes, so that its answer belongs to the
  // account that left.
  ASSERT_TRUE(m.arrived("PUT", kRail));
  m.h.signInLocally("5", Json{{"username", "other"}}, QStringLiteral("family-b"));
  m.rest.release("PUT", kRail);
  m.settle();
  EXPECT_TRUE(m.community().railItems().isEmpty());
  EXPECT_EQ(m.community()._railRevision(), 0);
  // Applying the late answer would also have stored it under the key of the account now signed in.
  EXPECT_FALSE(m.h.prefs().contains(QStringLiteral("guild-rail:5")));

  // The same with a refusal whose reload would have read the next account's rail.
  Rail n;
  n.rest.hold("PUT", kRail);
  // A 403 normally leads to a reload, which is the step that has to be dropped here.
  n.rest.fail("PUT", kRail, 403, "forbidden");
  MessagingScene::start(n.community().arrangeRail(RailNodes{RailGuild{"g1"}}));
  ASSERT_TRUE(n.arrived("PUT", kRail));
  n.h.signInLocally("5", Json{{"username", "other"}}, QStringLiteral("family-b"));
  n.rest.release("PUT", kRail);
  n.settle();
  // Settled first, because a reload would start only after the refusal has been handled.
  EXPECT_EQ(n.rest.count("GET", kRail), 0);
}

}  // namespace rail_tests
}  // namespace kivora::test
