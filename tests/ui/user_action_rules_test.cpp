// What another person is to the signed-in user, over state fixtures given as
// JSON rows (tests/ui/cases/user_action_rules): the relationship, the
// joinable voice channel, the call that can be accepted and the audio
// already shared; then the same rules over a real state.
#include <QWidget>
#include <gtest/gtest.h>

#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "support/fixtures/state_fixture.h"
#include "ui/people/user_action_context.h"
#include "ui/people/user_context_actions.h"

namespace kivora::test {
namespace {

// Each list in a fixture row goes through here, so a value that is not an array becomes an empty
// vector and inputsOf can loop over the result without testing it first.
std::vector<Json> list(const Json& value) {
  std::vector<Json> out;
  if (value.is_array())
    for (const Json& v : value) out.push_back(v);
  return out;
}

// Fills the rules' input straight from a row's "state" object, with no KivoraState behind it, so a
// row can set up one situation in isolation. A user, channel or call is taken over only when it is
// a JSON object; with null or any other kind of value the default of UserActionInputs stays.
UserActionInputs inputsOf(const Json& s) {
  UserActionInputs in;
  if (field(s, "user").is_object()) in.user = User(field(s, "user"));
  in.restricted = isTrue(s, "restricted");
  in.sanctioned = isTrue(s, "sanctioned");
  in.guardianLocked = isTrue(s, "guardianLocked");
  in.relationships = list(field(s, "relationships"));
  for (const Json& g : list(field(s, "guilds"))) {
    in.guilds << Guild(g);
    // The current guild is picked by id from the listed ones, so "guild" must name an entry of
    // "guilds". An id that matches none leaves in.guild at its default, and with duplicate ids the
    // last match wins.
    if (stringAt(g, "id") == stringAt(s, "guild")) in.guild = Guild(g);
  }
  in.members = list(field(s, "members"));
  // An object whose keys become the keys of in.voiceStates. A key whose value is not an array is
  // still inserted, with an empty list, rather than skipped.
  const Json& states = field(s, "voiceStates");
  if (states.is_object())
    for (auto it = states.begin(); it != states.end(); ++it)
      in.voiceStates.insert(QString::fromStdString(it.key()), VoiceStateList(list(it.value())));
  if (field(s, "voiceChannel").is_object()) in.voiceChannel = Channel(field(s, "voiceChannel"));
  in.voiceConnected = isTrue(s, "voiceConnected");
  for (const Json& id : list(field(s, "voiceParticipants"))) in.voiceParticipants << string(id);
  if (field(s, "call").is_object()) in.call = field(s, "call");
  if (field(s, "incomingCall").is_object()) in.incomingCall = field(s, "incomingCall");
  return in;
}

class UserActionRules : public testing::TestWithParam<CaseRow> {};

// Only the answers a row names under "out" are compared, so a row may test one rule and leave the
// others open.
TEST_P(UserActionRules, AnswerAsTheRowSays) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  const UserActionInputs in = inputsOf(field(row, "state"));
  const QString person = stringAt(row, "person");
  const Json& out = field(row, "out");
  ASSERT_TRUE(out.is_object());
  // Counts the answers compared. A row whose "out" holds none of the four known keys, for instance
  // through a misspelling, would otherwise pass without testing anything.
  int checked = 0;
  if (out.contains("relationship")) {
    EXPECT_EQ(relationshipType(in, person), stringAt(out, "relationship"));
    ++checked;
  }
  if (out.contains("joinable")) {
    const auto found = joinableUserVoice(in, person);
    // An explicit null expects that nothing is joinable, while leaving the key out skips the
    // check. Otherwise the value is an array of two ids, matched against the first and second part
    // of the pair found.
    if (field(out, "joinable").is_null()) {
      EXPECT_FALSE(found) << "found " << (found ? found->second.id().toStdString() : "");
    } else {
      // Stops the test here, since the next lines dereference the result.
      ASSERT_TRUE(found);
      EXPECT_EQ(found->first.id(), string(field(out, "joinable")[0]));
      EXPECT_EQ(found->second.id(), string(field(out, "joinable")[1]));
    }
    ++checked;
  }
  if (out.contains("canAccept")) {
    EXPECT_EQ(canAcceptUserCall(in, person), isTrue(out, "canAccept"));
    ++checked;
  }
  if (out.contains("sharesAudio")) {
    EXPECT_EQ(sharesUserAudio(in, person), isTrue(out, "sharesAudio"));
    ++checked;
  }
  EXPECT_GT(checked, 0) << "a row that checks nothing";
}

INSTANTIATE_TEST_SUITE_P(Cases, UserActionRules, testing::ValuesIn(loadCases("ui", "user_action_rules")), rowName);

// Takes the inputs from the areas of a real state through userActionInputs instead of from JSON,
// then asks the same rules.
TEST(UserActionRulesState, ReadTheSignedInStateAsItIs) {
  StateFixture s;
  s.signInLocally(QStringLiteral("1"));
  s.state->community().setRelationships({Json{{"type", "friend"}, {"user", {{"id", "2"}}}}});
  KivoraState& root = *s.state;
  const UserActionInputs in = userActionInputs(root.session(), root.community(), root.navigation(), root.voice());
  EXPECT_EQ(relationshipType(in, QStringLiteral("2")), QStringLiteral("friend"));
  // Person 3 is in no relationship. QString() compares equal to any empty string, so null and
  // empty both pass.
  EXPECT_EQ(relationshipType(in, QStringLiteral("3")), QString());
  // The test sets up no voice state, call or shared audio, so even a friend gets a negative answer
  // from the next three rules.
  EXPECT_FALSE(joinableUserVoice(in, QStringLiteral("2")));
  EXPECT_FALSE(canAcceptUserCall(in, QStringLiteral("2")));
  EXPECT_FALSE(sharesUserAudio(in, QStringLiteral("2")));
  EXPECT_FALSE(in.voiceConnected);
  ASSERT_TRUE(in.user);
  EXPECT_EQ(in.user->id(), QStringLiteral("1"));
  EXPECT_EQ(in.relationships.size(), 1u);
}

// The entries of the menu on a person, from what the state says of them
// (tests/ui/cases/user_context_labels).
class UserActionRulesMenu : public testing::TestWithParam<CaseRow> {};

// Feeds hand-set facts to userContextLabels, so the choice of entries is tested apart from reading
// the state.
TEST_P(UserActionRulesMenu, ListTheEntriesInOrder) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  const Json& facts = field(row, "facts");
  UserContextFacts f;
  f.self = isTrue(facts, "self");
  f.canJoin = isTrue(facts, "canJoin");
  f.moderates = isTrue(facts, "moderates");
  f.serverMuted = isTrue(facts, "serverMuted");
  f.serverDeafened = isTrue(facts, "serverDeafened");
  f.sharing = isTrue(facts, "sharing");
  f.sharesAudio = isTrue(facts, "sharesAudio");
  f.voiceMuted = isTrue(facts, "voiceMuted");
  f.streamMuted = isTrue(facts, "streamMuted");
  f.relationship = stringAt(facts, "relationship");
  QStringList expected;
  // The lists are compared as a whole, so a label out of place fails just like a missing or extra
  // one.
  for (const Json& l : field(row, "labels")) expected << string(l);
  // Since an empty list stops the test, a row cannot be used to expect a menu without entries.
  ASSERT_FALSE(expected.isEmpty()) << "a row that checks nothing";
  EXPECT_EQ(userContextLabels(f), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, UserActionRulesMenu, testing::ValuesIn(loadCases("ui", "user_context_labels")),
                         rowName);

// The facts read from a real state: oneself, signed out, a stranger, a
// friend, a blocked person; the entries carry actions and the labels.
TEST(UserActionRulesState, TheMenuReadsTheStateItIsBuiltFrom) {
  StateFixture s;
  s.signInLocally(QStringLiteral("1"));
  KivoraState& root = *s.state;
  root.community().setRelationships(
      {Json{{"type", "friend"}, {"user", {{"id", "2"}}}}, Json{{"type", "blocked"}, {"user", {{"id", "3"}}}}});
  // Built once and used again after the logout below, so the changed labels there show that the
  // state is read at each call.
  UserContextDeps deps{root.session(), root.community(), root.navigation(), root.voice()};
  // Builds the menu for one person and returns its labels in order. The context widget lives only
  // for this call, which is enough because the actions are inspected but not run.
  auto labelsFor = [&](const char* id) {
    QStringList out;
    QWidget context;
    for (const MenuAction& a : userContextActions(deps, &context, User(Json{{"id", id}, {"username", "x"}}))) {
      // An entry has to carry a tap handler or a row builder; either one will do.
      EXPECT_TRUE(a.onTap || a.rowBuilder) << a.label.toStdString() << " without an action";
      out << a.label;
    }
    return out;
  };
  EXPECT_EQ(labelsFor("1"), (QStringList{"profile", "copyId"}));
  EXPECT_EQ(labelsFor("2"), (QStringList{"profile", "message", "removeFriend", "block", "report", "copyId"}));
  // For a blocked person "unblock" takes the place of "block", and neither friend entry is
  // offered.
  EXPECT_EQ(labelsFor("3"), (QStringList{"profile", "message", "unblock", "report", "copyId"}));
  EXPECT_EQ(labelsFor("4"), (QStringList{"profile", "message", "addFriend", "block", "report", "copyId"}));
  const UserContextFacts friendFacts = userContextFacts(deps, QStringLiteral("2"));
  EXPECT_FALSE(friendFacts.self);
  EXPECT_FALSE(friendFacts.canJoin);
  EXPECT_FALSE(friendFacts.moderates);
  EXPECT_FALSE(friendFacts.sharesAudio);
  EXPECT_EQ(friendFacts.relationship, QStringLiteral("friend"));
  EXPECT_TRUE(userContextFacts(deps, QString()).self) << "a person without an id is offered nothing to act on";
  // Waits for the logout to finish, so that the labels are not read while the state is still
  // signed in. Person 2, still a friend above, then gets the same short list as oneself.
  await(root.logout(false));
  EXPECT_EQ(labelsFor("2"), (QStringList{"profile", "copyId"})) << "signed out nobody acts on the person";
}

}  // namespace
}  // namespace kivora::test
