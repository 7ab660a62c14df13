// The pure rules of the profile screens: where showProfile opens a profile,
// the editor's unsaved, valid and save body (tests/ui/cases/
// profile_editor_rules), the follow button's rules (cases/follow_rules), the
// grapheme counter against the Unicode test file, the colours and dates a
// profile is read with, and the runner's share call (length limits and the
// runner that has no share sheet).
#include <QFile>
#include <gtest/gtest.h>

#include "engine/messenger_link.h"
#include "engine/method_channel.h"
#include "state/desktop/desktop_area.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "support/fixtures/state_fixture.h"
#include "ui/people/follow_button.h"
#include "ui/people/open_dm.h"
#include "ui/people/profile_rules.h"
#include "ui/people/profile_sections.h"
#include "ui/people/status_editor.h"

namespace kivora::test {
namespace {

// Gives the word the case table uses for each opening, so a failing row prints names instead of
// enum numbers. With no default branch, a compiler that warns about unhandled enumerators can
// point here when one is added.
const char* openingName(ProfileOpening o) {
  switch (o) {
    case ProfileOpening::popover: return "popover";
    case ProfileOpening::fullProfile: return "fullProfile";
    case ProfileOpening::pageDialog: return "pageDialog";
    case ProfileOpening::pageLayer: return "pageLayer";
  }
  // Reached only for a value outside the four enumerators. The empty word then goes into the
  // comparison with the row's "out".
  return "";
}

// Each row of the table becomes a test of its own, named through rowName. The rows are loaded
// while the tests are registered, before any test body runs.
class ProfilePageDispatch : public testing::TestWithParam<CaseRow> {};

TEST_P(ProfilePageDispatch, OpensWhereTheRowSays) {
  const Json& r = GetParam().row;
  // A row with the key "unreadable" stops the test here, so its missing fields are not taken for a
  // real case.
  ASSERT_FALSE(r.contains("unreadable"));
  // Four bools in a row: wide, full, self, member. Swapping two still compiles, so keep this order
  // in step with profileOpening.
  const ProfileOpening o = profileOpening(isTrue(r, "wide"), isTrue(r, "full"), isTrue(r, "self"), isTrue(r, "member"));
  EXPECT_EQ(QString::fromLatin1(openingName(o)), stringAt(r, "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfilePageDispatch, testing::ValuesIn(loadCases("ui", "profile_opening")), rowName);

class ProfileEditorRules : public testing::TestWithParam<CaseRow> {};

TEST_P(ProfileEditorRules, UnsavedValidAndTheBody) {
  const Json& r = GetParam().row;
  ASSERT_FALSE(r.contains("unreadable"));
  const User stored(field(r, "stored"));
  // The draft starts as the stored profile and takes over only the fields the row names, so a row
  // with an empty "draft" stands for an editor nobody has touched.
  ProfileDraft d = ProfileDraft::of(stored);
  const Json& draft = field(r, "draft");
  // Presence is tested, not content: a row that sets a field to "" is an edit that clears it,
  // which differs from leaving the field out.
  if (draft.contains("name")) d.name = stringAt(draft, "name");
  if (draft.contains("bio")) d.bio = stringAt(draft, "bio");
  if (draft.contains("pronouns")) d.pronouns = stringAt(draft, "pronouns");
  if (draft.contains("accent")) d.accent = stringAt(draft, "accent");
  if (draft.contains("nameStyle")) d.nameStyle = stringAt(draft, "nameStyle");
  EXPECT_EQ(profileUnsaved(d, stored), isTrue(r, "unsaved"));
  EXPECT_EQ(profileValid(d, stored), isTrue(r, "valid"));
  // Only rows that name a body check it. The serialised texts are compared, so a value of another
  // JSON type fails even if it looks alike: 1 is not "1".
  if (r.contains("body")) {
    EXPECT_EQ(profileSaveBody(d, stored).dump(), field(r, "body").dump());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileEditorRules, testing::ValuesIn(loadCases("ui", "profile_editor_rules")),
                         rowName);

class FollowButtonRules : public testing::TestWithParam<CaseRow> {};

TEST_P(FollowButtonRules, ShowsWhatTheRowSays) {
  const Json& r = GetParam().row;
  ASSERT_FALSE(r.contains("unreadable"));
  const Json& f = field(r, "facts");
  // Every fact is read from the row by name, so a row describes the whole situation and the rule
  // is tested without any widget or state.
  FollowFacts facts;
  facts.system = isTrue(f, "system");
  facts.self = isTrue(f, "self");
  facts.hidden = isTrue(f, "hidden");
  facts.loaded = isTrue(f, "loaded");
  facts.following = isTrue(f, "following");
  facts.blocked = isTrue(f, "blocked");
  facts.member = isTrue(f, "member");
  facts.followAllowed = isTrue(f, "followAllowed");
  facts.viewerTeen = isTrue(f, "viewerTeen");
  facts.personTeen = isTrue(f, "personTeen");
  facts.isFriend = isTrue(f, "isFriend");
  const FollowShown shown = followShown(facts);
  // Whatever is neither follow nor unfollow reads as "nothing", so a new FollowShown value would
  // need its own word here to be told apart.
  const char* name = shown == FollowShown::follow ? "follow" : shown == FollowShown::unfollow ? "unfollow" : "nothing";
  EXPECT_EQ(QString::fromLatin1(name), stringAt(r, "out"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FollowButtonRules, testing::ValuesIn(loadCases("ui", "follow_rules")), rowName);

// Every line of the Unicode grapheme break test: the counter counts the
// clusters the file marks, and cutting at that count keeps the whole text.
TEST(ProfileEditor, TheCounterAgreesWithTheUnicodeGraphemeTests) {
  QFile file(QStringLiteral("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt"));
  // The data comes from the system's package, so a machine without it skips the test instead of
  // failing.
  if (!file.open(QIODevice::ReadOnly)) GTEST_SKIP() << "unicode-data's GraphemeBreakTest.txt is not installed";
  int lines = 0;
  int agree = 0;
  QStringList disagreeing;
  while (!file.atEnd()) {
    QString line = QString::fromUtf8(file.readLine());
    // Everything from the first # on is a remark. A line that is only a remark becomes empty here
    // and is skipped.
    line = line.section(QLatin1Char('#'), 0, 0).trimmed();
    if (line.isEmpty()) continue;
    QString text;
    int clusters = 0;
    // A token is a break mark, a no-break mark or a code point in hex. For "÷ 0020 × 0308 ÷ 0020
    // ÷" the text gets three code points and three break marks are counted, which makes two
    // clusters.
    for (const QString& part : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (part == QStringLiteral("÷")) {
        ++clusters;
      } else if (part != QStringLiteral("×")) {
        const char32_t cp = part.toUInt(nullptr, 16);
        // fromUcs4 writes a surrogate pair for a code point above U+FFFF, which a single QChar
        // could not hold.
        text += QString::fromUcs4(&cp, 1);
      }
    }
    // The marks count the boundaries, the first one included.
    --clusters;
    ++lines;
    // Both halves must hold: the count may be right while the cut falls short of the end of the
    // text.
    if (graphemeCount(text) == clusters && graphemePrefix(text, clusters) == text) {
      ++agree;
    } else {
      disagreeing << line;
    }
  }
  // Without this floor a file that yields no lines would pass, since 0 >= 0 satisfies the
  // percentage below. That check is in whole numbers: with 600 lines, at least 582 must agree.
  ASSERT_GT(lines, 500);
  // Qt follows the Unicode version it was built with; the file may be a
  // version ahead, so a handful of the newest rules may read differently.
  EXPECT_GE(agree * 100, lines * 97) << disagreeing.mid(0, 5).join(QLatin1Char('\n')).toStdString();
}

TEST(ProfileEditor, LimitsCountUserPerceivedCharacters) {
  // A family emoji is one character made of seven code points.
  const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
  EXPECT_EQ(graphemeCount(family), 1);
  // The string takes 8 UTF-16 units, three surrogate pairs and two joiners, so a counter that went
  // by size() would not give 1.
  EXPECT_GT(family.size(), 1);
  QString bio;
  // Five families over the limit force a real cut. A cut made by units would keep far fewer
  // families than kBioLimit.
  for (int i = 0; i < kBioLimit + 5; ++i) bio += family;
  EXPECT_EQ(graphemeCount(graphemePrefix(bio, kBioLimit)), kBioLimit);
  // A limit beyond the end returns the text as it is, without padding or failing.
  EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 64), QStringLiteral("abc"));
  EXPECT_EQ(graphemePrefix(QStringLiteral("abc"), 2), QStringLiteral("ab"));
  EXPECT_EQ(graphemeCount(QString()), 0);
}

TEST(ProfileSections, ColoursDatesAndLinksAreReadAsWritten) {
  // The low 24 bits, opaque.
  EXPECT_EQ(accentColour(QStringLiteral("#FF112233"))->rgb(), QColor(0x11, 0x22, 0x33).rgb());
  EXPECT_EQ(accentColour(QStringLiteral("#5865f2"))->rgb(), QColor(0x58, 0x65, 0xf2).rgb());
  // The result is optional: a colour name or an empty text gives no colour, so callers must check
  // before they dereference it.
  EXPECT_FALSE(accentColour(QStringLiteral("blue")));
  EXPECT_FALSE(accentColour(QString()));
  // The sum of the UTF-16 units.
  EXPECT_EQ(decorationColourIndex(QStringLiteral("ab")), 97 + 98);
  // One emoji is two units, 55357 + 56832 = 112189. The sum comes back whole, so it is not yet an
  // index into a short palette.
  EXPECT_EQ(decorationColourIndex(QString::fromUtf8("\xF0\x9F\x98\x80")), 0xD83D + 0xDE00);
  // The frame wins over the effect, the effect stands in when there is no frame, and a user
  // without decorations gives an empty reference.
  EXPECT_EQ(decorationReference(User(Json{{"decorations", {{"frame", "f1"}, {"effect", "e1"}}}})), QStringLiteral("f1"));
  EXPECT_EQ(decorationReference(User(Json{{"decorations", {{"effect", "e1"}}}})), QStringLiteral("e1"));
  EXPECT_EQ(decorationReference(User(Json{{"id", "1"}})), QString());
  EXPECT_EQ(profileJoinDate(User(Json{{"created_at", "2024-03-05T10:00:00Z"}})), QDate(2024, 3, 5));
  // A text that is no date and a missing field both give an empty optional, not an invalid QDate.
  EXPECT_FALSE(profileJoinDate(User(Json{{"created_at", "last spring"}})));
  EXPECT_FALSE(profileJoinDate(User(Json{{"id", "1"}})));
  // The slash that ends the base is not doubled, and the space in the name is percent-encoded. The
  // next case encodes the UTF-8 bytes of a non-ASCII letter.
  EXPECT_EQ(profileUrl(QStringLiteral("https://kivora.example/"), QStringLiteral("ana b")),
            QStringLiteral("https://kivora.example/u/ana%20b"));
  EXPECT_EQ(profileUrl(QStringLiteral("https://k.example"), QString::fromUtf8("jo\xC3\xA3o")),
            QStringLiteral("https://k.example/u/jo%C3%A3o"));
  // The scheme decides: of these four only https opens, and plain http is refused along with file
  // and javascript.
  EXPECT_TRUE(connectionOpens(QStringLiteral("https://twitch.example/ana")));
  EXPECT_FALSE(connectionOpens(QStringLiteral("http://twitch.example/ana")));
  EXPECT_FALSE(connectionOpens(QStringLiteral("file:///etc/passwd")));
  EXPECT_FALSE(connectionOpens(QStringLiteral("javascript:alert(1)")));
}

TEST(ProfileSections, ActivityAndMutualsReadTheirFields) {
  // The game being played comes from the first argument, the favourite from the user.
  const ActivityLines onlyGame = activityLines(Json{{"activity", {{"game", "Chess"}}}}, User(Json::object()));
  EXPECT_EQ(onlyGame.playing, QStringLiteral("Chess"));
  const ActivityLines favourite =
      activityLines(Json::object(), User(Json{{"favorite_game", "Go"}}));
  EXPECT_EQ(favourite.favourite, QStringLiteral("Go"));
  // The favourite game may be a plain string or an object with a name; both read the same.
  EXPECT_EQ(activityLines(Json::object(), User(Json{{"favorite_game", {{"name", "Tetris"}}}})).favourite,
            QStringLiteral("Tetris"));
  ScreenTexts texts;
  // The translator returns the key itself, so the expectations below show keys and do not depend
  // on any language.
  texts.t = [](const QString& k) { return k; };
  EXPECT_EQ(mutualTexts(texts, Json{{"mutual_friends", {1, 2}}}), QStringList{QStringLiteral("mutualFriends · 2")});
  // A list that is present but empty still gives a line with 0, while an absent one, as in the
  // case above, gives none. Servers come before friends.
  EXPECT_EQ(mutualTexts(texts, Json{{"mutual_guilds", {1}}, {"mutual_friends", Json::array()}}),
            (QStringList{QStringLiteral("mutualServers · 1"), QStringLiteral("mutualFriends · 0")}));
  // A value that is not a list is left out rather than counted.
  EXPECT_TRUE(mutualTexts(texts, Json{{"mutual_guilds", "x"}}).isEmpty());
  // Live wins over playing.
  EXPECT_EQ(connectionActivity(texts, Json{{"live", {{"is_live", true}, {"title", "Raid"}, {"playing", "Chess"}}}}),
            QStringLiteral("connectionLive: Raid"));
  EXPECT_EQ(connectionActivity(texts, Json{{"live", {{"playing", "Chess"}}}}), QStringLiteral("playing Chess"));
  EXPECT_EQ(connectionActivity(texts, Json::object()), QString());
  const Json catalog{{"decorations", {{{"id", "a"}, {"name", "A"}}, {{"id", "b"}, {"name", "B"}}, {{"id", "c"}}}}};
  // The result follows the catalog's order, not the order asked for: c, a, z gives a, c. The
  // unknown z is dropped, and c stays although it has no name.
  const std::vector<Json> shown = collectionOf(catalog, {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("z")});
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(stringAt(shown[0], "id"), QStringLiteral("a"));
  EXPECT_EQ(stringAt(shown[1], "id"), QStringLiteral("c"));
}

TEST(ProfileEditor, TheUploadNoticeFollowsTheModeration) {
  EXPECT_EQ(uploadNotice(Json{{"moderation", "approved"}}, QStringLiteral("pt")).key, QStringLiteral("saved"));
  // The reason holds no "ja", so the English text is taken.
  const UploadNotice rejected =
      uploadNotice(Json{{"moderation", "rejected"}, {"reason", {{"en", "Nudity"}, {"pt", "Nudez"}}}}, QStringLiteral("ja"));
  EXPECT_EQ(rejected.key, QStringLiteral("profileImageRejected"));
  EXPECT_EQ(rejected.reason, QStringLiteral("Nudity")) << "the app language first, then English";
  EXPECT_EQ(uploadNotice(Json{{"moderation", "rejected"}, {"reason", {{"pt", "Nudez"}}}}, QStringLiteral("pt")).reason,
            QStringLiteral("Nudez"));
  // A reason may also be a plain string, which is used whatever the language.
  EXPECT_EQ(uploadNotice(Json{{"moderation", "rejected"}, {"reason", "spam"}}, QStringLiteral("en")).reason,
            QStringLiteral("spam"));
  EXPECT_EQ(uploadNotice(Json{{"moderation", "pending"}}, QStringLiteral("en")).key, QStringLiteral("profileImageReview"));
  // An approved upload shows no reason, even when the answer carries one.
  EXPECT_TRUE(uploadNotice(Json{{"moderation", "approved"}, {"reason", "x"}}, QStringLiteral("en")).reason.isEmpty());
}

TEST(StatusEditor, StatusesDurationsAndHints) {
  EXPECT_EQ(statusValues(), (QStringList{"online", "idle", "dnd", "invisible"}));
  QList<int> seconds;
  for (const EditorDuration& d : editorDurations()) seconds << d.seconds;
  // No time, 15 minutes, 1 hour, 8 hours and 24 hours, in seconds. The order is checked too.
  EXPECT_EQ(seconds, (QList<int>{0, 900, 3600, 28800, 86400}));
  EXPECT_EQ(statusHintKey(QStringLiteral("dnd")), QStringLiteral("dndHint"));
  EXPECT_EQ(statusHintKey(QStringLiteral("invisible")), QStringLiteral("invisibleHint"));
  EXPECT_TRUE(statusHintKey(QStringLiteral("idle")).isEmpty());
}

TEST(OpenDm, TheBodyNamesTheRecipient) {
  // The id stays a JSON string inside a list of one; an unquoted 42 would fail the comparison.
  EXPECT_EQ(openDmBody(QStringLiteral("42")).dump(), R"({"recipients":["42"]})");
}

// ---- sharing through the runner ------------------------------------------------------

struct ShareScene {
  ShareScene()
      : fixture({.services = [this](KivoraServices& services) {
          // The name must equal the one given to the runner's channel below, or the calls find no
          // handler.
          services.desktopChannel = MethodChannel(&link.application(), QStringLiteral("com.kivora.app/desktop"));
        }}) {
    runner.setMethodCallHandler([this](MethodCall call) -> QCoro::Task<EncodableValue> { return answer(call); });
  }
  // The call is taken by value so the coroutine owns it. It is recorded before anything is thrown,
  // so failed calls count as well. The throws surface where the task is awaited.
  QCoro::Task<EncodableValue> answer(MethodCall call) {
    calls.push_back(call);
    if (unavailable) throw PlatformException(QStringLiteral("share_unavailable"), QStringLiteral("System sharing unavailable"));
    if (missing) throw MissingPluginException(call.method, QStringLiteral("com.kivora.app/desktop"));
    co_return EncodableValue(true);
  }
  DesktopArea& desktop() { return fixture.state->desktop(); }

  // The order of these members matters: the runner and the fixture's set-up both use the link, so
  // it must be built first and destroyed last.
  MessengerLink link;
  MethodChannel runner{&link.runner(), QStringLiteral("com.kivora.app/desktop")};
  StateFixture fixture;
  std::vector<MethodCall> calls;
  bool unavailable = false;
  bool missing = false;
};

TEST(ShareLink, CountsUtf16UnitsAndRefusesBeforeTheRunner) {
  ShareScene s;
  EXPECT_TRUE(await(s.desktop().shareLink(QString(4096, QLatin1Char('a')))));
  ASSERT_EQ(s.calls.size(), 1u);
  // One unit over the limit is refused by an exception, as are an empty text and a title of 257
  // units. That differs from a runner that cannot share, which gives false.
  EXPECT_THROW(await(s.desktop().shareLink(QString(4097, QLatin1Char('a')))), std::invalid_argument);
  EXPECT_THROW(await(s.desktop().shareLink(QString())), std::invalid_argument);
  EXPECT_THROW(await(s.desktop().shareLink(QStringLiteral("x"), std::nullopt, QString(257, QLatin1Char('t')))),
               std::invalid_argument);
  // 2048 emoji are 4096 units.
  QString emoji;
  for (int i = 0; i < 2048; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
  EXPECT_TRUE(await(s.desktop().shareLink(emoji)));
  EXPECT_THROW(await(s.desktop().shareLink(emoji + QLatin1Char('a'))), std::invalid_argument);
  // Of the six attempts only the two texts of exactly 4096 units got through.
  EXPECT_EQ(s.calls.size(), 2u) << "a refused text never reaches the runner";
}

TEST(ShareLink, SendsTheOriginOnlyWithAnAnchor) {
  ShareScene s;
  ASSERT_TRUE(await(s.desktop().shareLink(QStringLiteral("https://k.example/i/abc"), QRectF(1, 2, 30, 40), QStringLiteral("Invite"))));
  ASSERT_TRUE(await(s.desktop().shareLink(QStringLiteral("https://k.example/i/abc"))));
  ASSERT_EQ(s.calls.size(), 2u);
  // getIf gives null when the value holds another type, so the pointer is asserted before it is
  // used.
  const EncodableMap* first = s.calls[0].arguments.getIf<EncodableMap>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first->find(QStringView(u"text"))->template getIf<QString>(), QStringLiteral("https://k.example/i/abc"));
  EXPECT_EQ(*first->find(QStringView(u"title"))->template getIf<QString>(), QStringLiteral("Invite"));
  const EncodableMap* origin = first->find(QStringView(u"origin"))->template getIf<EncodableMap>();
  ASSERT_NE(origin, nullptr);
  // The rectangle travels as doubles; an integer 30 would not be found by getIf<double>.
  EXPECT_EQ(*origin->find(QStringView(u"width"))->template getIf<double>(), 30.0);
  const EncodableMap* second = s.calls[1].arguments.getIf<EncodableMap>();
  ASSERT_NE(second, nullptr);
  // Without an anchor the key itself is absent, not present with a null value.
  EXPECT_FALSE(second->contains(QStringView(u"origin")));
}

// An error from the runner's handler and a missing handler both end as false, so callers need not
// catch either exception.
TEST(ShareLink, ARunnerWithoutAShareSheetAnswersNotShared) {
  ShareScene s;
  s.unavailable = true;
  EXPECT_FALSE(await(s.desktop().shareLink(QStringLiteral("hello"))));
  // Must be cleared first: answer() tests unavailable before missing, so the second case would
  // otherwise repeat the first.
  s.unavailable = false;
  s.missing = true;
  EXPECT_FALSE(await(s.desktop().shareLink(QStringLiteral("hello"))));
}

}  // namespace
}  // namespace kivora::test
