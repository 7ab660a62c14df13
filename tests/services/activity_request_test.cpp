// The activity endpoint's request rules as tables: heads by size and lines,
// the head's refusals in their order, the body's framing and bounds, and the
// verdict on the body; and the known-games list.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "model/format_error.h"
#include "services/desktop/activity_request.h"
#include "services/desktop/known_game.h"
#include "platform/linux/proc_processes.h"

namespace kivora {
namespace {

// Runs plain byte strings through the rules of a local HTTP endpoint that takes POST /activity,
// without a socket. A request's bytes go through parseActivityHead, and the head it fills goes on
// to judgeActivityHead; judged() folds both steps into one status. The same kind of head tells an
// ActivityBodyReader how the body is framed, and judgeActivityBody turns a complete body into a
// status, a name and a record. The small builders start from an accepted request, so that a case
// can change a single header. The last tests cover the list of known games and the names of
// running processes, which both come out in lower case.
const QByteArray kToken = "tok-0123456789abcdefghijklmnopqrstuvwxyzABCD=";

// Ends each line with CR LF and adds the blank line that closes a head, so the result is complete
// even with no headers at all.
QByteArray headWith(const QList<QByteArray>& lines, const QByteArray& requestLine = "POST /activity HTTP/1.1") {
  QByteArray out = requestLine + "\r\n";
  for (const QByteArray& l : lines) out += l + "\r\n";
  return out + "\r\n";
}

// The order matters: framed() keeps the first two lines and drops the content headers after them.
QList<QByteArray> goodHeaders() {
  return {"Host: 127.0.0.1:47321", "Authorization: Bearer " + kToken, "Content-Type: application/json",
          "Content-Length: 2"};
}

// An empty result means the head is accepted and -1 that its end has not arrived yet. A 400 does
// not say whether the parser or the judge refused.
std::optional<int> judged(const QByteArray& bytes, bool enabled = true) {
  ActivityRequestHead head;
  qsizetype start = 0;
  const HeadParse parsed = parseActivityHead(bytes, &head, &start);
  if (parsed == HeadParse::refused) return 400;
  if (parsed == HeadParse::incomplete) return -1;
  return judgeActivityHead(head, enabled, kToken);
}

TEST(ActivityRequestHeadSize, AHeadOf8192BytesIsReadAndOneMoreIsRefused) {
  const QByteArray base = headWith(goodHeaders());
  const QByteArray filler = "X-Fill: ";
  // Takes off the good head, the 8 bytes of the filler's name and the line's own CR LF: 8192 - 170
  // - 8 - 2 = 8012. The bound therefore counts the request line and the closing blank line as
  // well.
  const qsizetype room = 8192 - base.size() - filler.size() - 2;
  QList<QByteArray> lines = goodHeaders();
  lines.append(filler + QByteArray(room, 'a'));
  const QByteArray exact = headWith(lines);
  ASSERT_EQ(exact.size(), 8192);
  EXPECT_EQ(judged(exact), std::nullopt);
  lines.last().append('a');
  EXPECT_EQ(judged(headWith(lines)), 400);
  // Refused before its end arrives, once it cannot fit any more.
  EXPECT_EQ(judged(QByteArray(8193, 'a')), 400);
  EXPECT_EQ(judged(QByteArray(100, 'a')), -1) << "still arriving";
}

TEST(ActivityRequestHeadSize, ThirtyTwoHeaderLinesAreReadAndThirtyThreeRefused) {
  QList<QByteArray> lines = goodHeaders();
  while (lines.size() < 32) lines.append("X-N: " + QByteArray::number(lines.size()));
  EXPECT_EQ(judged(headWith(lines)), std::nullopt);
  lines.append("X-N: 33");
  EXPECT_EQ(judged(headWith(lines)), 400);
}

struct HeadCase {
  const char* name;
  QByteArray requestLine;
  QList<QByteArray> headers;
  bool enabled;
  std::optional<int> status;
};
// GoogleTest finds this by the argument's type and names the case in its messages; without it, it
// would print the struct's raw bytes.
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

class ActivityRequestHeadRule : public testing::TestWithParam<HeadCase> {};

// The order shows where a request breaks two rules. A wrong path on a disabled endpoint without a
// token gets 404, not 403, and two Origin lines get 400 although a single one gets 403.
TEST_P(ActivityRequestHeadRule, AnswersInTheEndpointsOrder) {
  const HeadCase& c = GetParam();
  EXPECT_EQ(judged(headWith(c.headers, c.requestLine), c.enabled), c.status);
}

// Appends and never replaces: on a header that is already there it makes a duplicate, as
// TwoAuthorizations needs. To change a header, take it out with without() first.
QList<QByteArray> with(QList<QByteArray> base, const QByteArray& line) {
  base.append(line);
  return base;
}
// The prefix is matched with its case and drops each line that starts with it, so "Content" would
// take both content headers.
QList<QByteArray> without(QList<QByteArray> base, const QByteArray& prefix) {
  base.removeIf([&](const QByteArray& l) { return l.startsWith(prefix); });
  return base;
}

// Header names match in any case, since "Origin" and "origin" count as two of one header, and so
// does the host name LOCALHOST. A declared length past 8192 is refused from the head alone, with
// 403, before a body is read.
INSTANTIATE_TEST_SUITE_P(
    Table, ActivityRequestHeadRule,
    testing::Values(
        HeadCase{"Accepted", "POST /activity HTTP/1.1", goodHeaders(), true, std::nullopt},
        HeadCase{"ByLocalhost", "POST /activity HTTP/1.1",
                 with(without(goodHeaders(), "Host"), "Host: LOCALHOST:47321"), true, std::nullopt},
        HeadCase{"Get", "GET /activity HTTP/1.1", goodHeaders(), true, 404},
        HeadCase{"OtherPath", "POST /activity/x HTTP/1.1", goodHeaders(), true, 404},
        HeadCase{"NotFoundEvenWithoutToken", "GET / HTTP/1.1", {}, false, 404},
        HeadCase{"Disabled", "POST /activity HTTP/1.1", goodHeaders(), false, 403},
        HeadCase{"NoToken", "POST /activity HTTP/1.1", without(goodHeaders(), "Authorization"), true, 403},
        HeadCase{"WrongToken", "POST /activity HTTP/1.1",
                 with(without(goodHeaders(), "Authorization"), "Authorization: Bearer " + kToken.left(43) + "X"), true,
                 403},
        HeadCase{"TokenWithoutScheme", "POST /activity HTTP/1.1",
                 with(without(goodHeaders(), "Authorization"), "Authorization: " + kToken), true, 403},
        HeadCase{"FromAWebPage", "POST /activity HTTP/1.1", with(goodHeaders(), "Origin: https://evil.example"), true,
                 403},
        HeadCase{"RebindingHost", "POST /activity HTTP/1.1",
                 with(without(goodHeaders(), "Host"), "Host: evil.example:47321"), true, 403},
        HeadCase{"HostWithoutPort", "POST /activity HTTP/1.1", with(without(goodHeaders(), "Host"), "Host: 127.0.0.1"),
                 true, 403},
        HeadCase{"NoHost", "POST /activity HTTP/1.1", without(goodHeaders(), "Host"), true, 403},
        HeadCase{"Declared8193", "POST /activity HTTP/1.1",
                 with(without(goodHeaders(), "Content-Length"), "Content-Length: 8193"), true, 403},
        HeadCase{"Declared8192", "POST /activity HTTP/1.1",
                 with(without(goodHeaders(), "Content-Length"), "Content-Length: 8192"), true, std::nullopt},
        HeadCase{"TwoAuthorizations", "POST /activity HTTP/1.1", with(goodHeaders(), "Authorization: Bearer " + kToken),
                 true, 400},
        HeadCase{"TwoOrigins", "POST /activity HTTP/1.1", with(with(goodHeaders(), "Origin: a"), "origin: b"), true,
                 400},
        HeadCase{"BothFramings", "POST /activity HTTP/1.1", with(goodHeaders(), "Transfer-Encoding: chunked"), true,
                 400},
        HeadCase{"ABadRequestLine", "POST /activity", goodHeaders(), true, 400},
        HeadCase{"HeaderWithoutColon", "POST /activity HTTP/1.1", with(goodHeaders(), "Broken"), true, 400}),
    [](const testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

// One parsed head is judged twice: port 5555 is accepted when it is passed as the endpoint's own,
// and refused under the default, which fits the 47321 of goodHeaders().
TEST(ActivityRequestHeadRule, TheHostMustNameTheEndpointsOwnPort) {
  QList<QByteArray> lines = with(without(goodHeaders(), "Host"), "Host: 127.0.0.1:5555");
  ActivityRequestHead head;
  qsizetype start = 0;
  ASSERT_EQ(parseActivityHead(headWith(lines), &head, &start), HeadParse::complete);
  EXPECT_EQ(judgeActivityHead(head, true, kToken, 5555), std::nullopt);
  EXPECT_EQ(judgeActivityHead(head, true, kToken), 403);
}

// A token that is only the start of the right one, or empty, must not pass, and a difference in
// the last byte alone is enough to refuse.
TEST(ActivityRequestToken, ComparesEveryByte) {
  EXPECT_TRUE(sameToken("abc", "abc"));
  EXPECT_FALSE(sameToken("abd", "abc"));
  EXPECT_FALSE(sameToken("ab", "abc"));
  EXPECT_FALSE(sameToken("", "abc"));
}

// Keeps only Host and Authorization, so the given framing header stands alone; beside the usual
// Content-Length, a Transfer-Encoding would have the head refused. The parser's result is not
// looked at, so pass a well-formed header.
ActivityRequestHead framed(const QByteArray& header) {
  ActivityRequestHead head;
  qsizetype start = 0;
  parseActivityHead(headWith(with(goodHeaders().mid(0, 2), header)), &head, &start);
  return head;
}

TEST(ActivityRequestBody, ALengthFramedBodyEndsAtItsLength) {
  ActivityBodyReader reader(framed("Content-Length: 11"));
  EXPECT_EQ(reader.feed("{\"name\":"), ActivityBodyReader::State::needMore);
  // The first piece brought 8 bytes, so 3 more fill the 11. The closing brace would be the 12th
  // and stays out with the rest: the reader goes by the length, not by the JSON.
  EXPECT_EQ(reader.feed("\"x\"}trailing"), ActivityBodyReader::State::done);
  EXPECT_EQ(reader.body(), QByteArray("{\"name\":\"x\"}").left(11));
}

TEST(ActivityRequestBody, ChunksAreJoinedAndAGrowingBodyStopsPast8192) {
  ActivityBodyReader small(framed("Transfer-Encoding: chunked"));
  EXPECT_EQ(small.feed("4\r\n{\"na\r\n"), ActivityBodyReader::State::needMore);
  // A chunk's size ends at the semicolon and the extension after it is ignored. The body is done
  // only once the blank line after the zero chunk has come.
  EXPECT_EQ(small.feed("8;ext=1\r\nme\":\"x\"}\r\n0\r\n\r\n"), ActivityBodyReader::State::done);
  EXPECT_EQ(small.body(), QByteArray("{\"name\":\"x\"}"));

  ActivityBodyReader large(framed("Transfer-Encoding: chunked"));
  // Chunk sizes are hexadecimal: 1000 is 4096 bytes, so two chunks reach 8192 exactly. The size
  // line of a third is then enough for tooLarge, before any of its data.
  const QByteArray chunk = "1000\r\n" + QByteArray(4096, 'a') + "\r\n";
  EXPECT_EQ(large.feed(chunk), ActivityBodyReader::State::needMore);
  EXPECT_EQ(large.feed(chunk), ActivityBodyReader::State::needMore) << "8192 bytes are allowed";
  EXPECT_EQ(large.feed("1\r\n"), ActivityBodyReader::State::tooLarge);

  ActivityBodyReader broken(framed("Transfer-Encoding: chunked"));
  EXPECT_EQ(broken.feed("zz\r\n"), ActivityBodyReader::State::malformed);
  ActivityBodyReader unterminated(framed("Transfer-Encoding: chunked"));
  // After the 2 announced bytes "ab" a CR LF must follow, and "XY" stands in its place.
  EXPECT_EQ(unterminated.feed("2\r\nabXY"), ActivityBodyReader::State::malformed);
}

// A chunked body fed whole or a byte at a time must get one answer: the
// limits on a chunk size line (64 bytes) and on a trailer line (8192) hold
// whether its CR LF came in the same read or not.
struct CutCase {
  const char* name;
  QByteArray body;
  ActivityBodyReader::State state;
};

class ActivityRequestBodyCut : public testing::TestWithParam<CutCase> {};

// Goes on feeding after the reader has reached an end and returns the last answer, so done and
// malformed must also hold against later bytes. The piece must be above zero, or the loop would
// not move on.
ActivityBodyReader::State fedInPieces(const QByteArray& body, qsizetype piece) {
  ActivityBodyReader reader(framed("Transfer-Encoding: chunked"));
  ActivityBodyReader::State state = ActivityBodyReader::State::needMore;
  for (qsizetype at = 0; at < body.size(); at += piece) state = reader.feed(body.mid(at, piece));
  return state;
}

TEST_P(ActivityRequestBodyCut, AnswersAlikeWholeOrAByteAtATime) {
  const CutCase& c = GetParam();
  EXPECT_EQ(fedInPieces(c.body, c.body.size()), c.state) << "whole";
  EXPECT_EQ(fedInPieces(c.body, 1), c.state) << "a byte at a time";
}

// The limits leave out the CR LF. "2;" and 62 bytes make a size line of 64, and "X-T: " with 8187
// bytes a trailer line of 8192; one byte more is malformed. The line with the bare line feed runs
// to 12 + 70 = 82 bytes before its first CR LF.
INSTANTIATE_TEST_SUITE_P(
    Lines, ActivityRequestBodyCut,
    testing::Values(
        CutCase{"SizeLineOf64Bytes", "2;" + QByteArray(62, 'e') + "\r\n{}\r\n0\r\n\r\n", ActivityBodyReader::State::done},
        CutCase{"SizeLineOf65Bytes", "2;" + QByteArray(63, 'e') + "\r\n{}\r\n0\r\n\r\n",
                ActivityBodyReader::State::malformed},
        CutCase{"SizeLineWithABareLineFeed", "23;e\n1t= \rGx" + QByteArray(70, '\xff') + "\r\n{}\r\n0\r\n\r\n",
                ActivityBodyReader::State::malformed},
        CutCase{"TrailerLineOf8192Bytes", "0\r\nX-T: " + QByteArray(8187, 'y') + "\r\n\r\n", ActivityBodyReader::State::done},
        CutCase{"TrailerLineOf8193Bytes", "0\r\nX-T: " + QByteArray(8188, 'y') + "\r\n\r\n",
                ActivityBodyReader::State::malformed}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

struct BodyCase {
  const char* name;
  QByteArray body;
  int status;
};
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class ActivityRequestBodyRule : public testing::TestWithParam<BodyCase> {};

TEST_P(ActivityRequestBodyRule, JudgesTheBody) {
  EXPECT_EQ(judgeActivityBody(GetParam().body).status, GetParam().status);
}

// A name is measured after cleaning: 128 letters between two direction characters pass, while a
// name of nothing but such characters is empty and refused. A name that is not a string is
// refused, not converted. A null image counts as none.
INSTANTIATE_TEST_SUITE_P(
    Table, ActivityRequestBodyRule,
    testing::Values(BodyCase{"Name128", "{\"name\":\"" + QByteArray(128, 'n') + "\"}", 204},
                    BodyCase{"Name129", "{\"name\":\"" + QByteArray(129, 'n') + "\"}", 400},
                    BodyCase{"NoName", "{\"details\":\"x\"}", 400}, BodyCase{"EmptyName", "{\"name\":\"\"}", 400},
                    BodyCase{"NotAnObject", "[1,2]", 400}, BodyCase{"NotJson", "{nope", 400},
                    BodyCase{"NotUtf8", "{\"name\":\"\xff\"}", 400},
                    BodyCase{"ImageOk", "{\"name\":\"n\",\"large_image\":\"a/b_c-1\"}", 204},
                    BodyCase{"Image128", "{\"name\":\"n\",\"large_image\":\"" + QByteArray(128, 'a') + "\"}", 204},
                    BodyCase{"Image129", "{\"name\":\"n\",\"large_image\":\"" + QByteArray(129, 'a') + "\"}", 400},
                    BodyCase{"ImageUpperCase", "{\"name\":\"n\",\"large_image\":\"Logo\"}", 400},
                    BodyCase{"ImageLeadingSlash", "{\"name\":\"n\",\"large_image\":\"/logo\"}", 400},
                    BodyCase{"ImageNull", "{\"name\":\"n\",\"large_image\":null}", 204},
                    BodyCase{"NameNumber", "{\"name\":42}", 400},
                    BodyCase{"NameArray", "{\"name\":[\"Hero\"]}", 400},
                    BodyCase{"NameObject", "{\"name\":{\"n\":\"Hero\"}}", 400},
                    BodyCase{"NameTrue", "{\"name\":true}", 400},
                    BodyCase{"NameOnlyControls", "{\"name\":\"\\u0007\\u202e\\u0085\"}", 400},
                    BodyCase{"Name128AfterControls",
                             "{\"name\":\"\\u202e" + QByteArray(128, 'n') + "\\u2069\"}", 204}),
    [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.name); });

// shownName is expected both as the verdict's name and in its record. A missing or null details or
// state is expected as an empty string.
struct CleanedCase {
  const char* name;
  QByteArray body;
  const char* shownName;
  const char* details;
  const char* state;
};
void PrintTo(const CleanedCase& c, std::ostream* os) { *os << c.name; }

class ActivityRequestTexts : public testing::TestWithParam<CleanedCase> {};

TEST_P(ActivityRequestTexts, LoseControlsAndDirectionCharactersLikeManualGameNames) {
  const ActivityVerdict v = judgeActivityBody(GetParam().body);
  ASSERT_EQ(v.status, 204);
  EXPECT_EQ(v.name, QString::fromUtf8(GetParam().shownName));
  EXPECT_EQ(v.record["name"], GetParam().shownName);
  EXPECT_EQ(v.record["details"], GetParam().details);
  EXPECT_EQ(v.record["state"], GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActivityRequestTexts,
    testing::Values(
        CleanedCase{"Plain", R"({"name":"Hero","details":"Level 3","state":"In a match"})", "Hero", "Level 3",
                    "In a match"},
        CleanedCase{"BidiOverride", R"({"name":"Hero\u202eexe.","details":"a\u2066b\u2069","state":"\u200fx"})",
                    "Heroexe.", "ab", "x"},
        CleanedCase{"Controls", R"({"name":"He\u0000ro\u001b","details":"line\nbreak","state":"\u0085\u009fok"})",
                    "Hero", "linebreak", "ok"},
        CleanedCase{"ArabicMarkAndDelete", R"({"name":"\u061cHero\u007f","details":null})", "Hero", "", ""},
        CleanedCase{"OtherScriptsStay", R"({"name":"Juego ñ 游戏","state":"שלום"})", "Juego ñ 游戏", "",
                    "שלום"}),
    [](const testing::TestParamInfo<CleanedCase>& info) { return std::string(info.param.name); });

// Long details and state are cut, to 256 and 128, where a long name has the whole body refused.
TEST(ActivityRequestBodyRule, TheRecordCutsDetailsAndStateAndLeavesANullImageOut) {
  const QByteArray body = "{\"name\":\"Hero\",\"details\":\"" + QByteArray(300, 'd') + "\",\"state\":\"" +
                          QByteArray(200, 's') + "\",\"large_image\":null}";
  const ActivityVerdict v = judgeActivityBody(body);
  ASSERT_EQ(v.status, 204);
  EXPECT_EQ(v.name, QStringLiteral("Hero"));
  EXPECT_EQ(v.record["type"], "playing");
  EXPECT_EQ(v.record["name"], "Hero");
  EXPECT_EQ(v.record["details"].get<std::string>().size(), 256u);
  EXPECT_EQ(v.record["state"].get<std::string>().size(), 128u);
  EXPECT_FALSE(v.record.contains("large_image"));
  EXPECT_FALSE(v.record.contains("started_at"));
  const ActivityVerdict bare = judgeActivityBody("{\"name\":\"Hero\",\"large_image\":\"cover\"}");
  EXPECT_EQ(bare.record["details"], "");
  EXPECT_EQ(bare.record["state"], "");
  EXPECT_EQ(bare.record["large_image"], "cover");
}

// The ending must be a lower-case ".exe", which drops "shout.EXE", but the rest may have capitals
// and is lowered. Duplicates are found after that: "HERO.exe" equals "hero.exe", and the earlier
// entry stays.
TEST(ActivityKnownGames, KeepsLowerCaseExeEntriesAndTheFirstOfEachName) {
  const QList<KnownGame> games = KnownGame::parse(R"([
    {"exe": "hero.exe", "name": "Hero"},
    {"exe": "HERO.exe", "name": "Hero again"},
    {"exe": "shout.EXE", "name": "Shout"},
    {"exe": "quiet.exe", "name": ""},
    {"exe": "native", "name": "Native"},
    "not an object",
    {"exe": "Mixed.exe", "name": "Mixed"}
  ])");
  EXPECT_EQ(games, (QList<KnownGame>{{"hero.exe", "Hero"}, {"mixed.exe", "Mixed"}}));
  // Valid JSON that is not a list gives no games, while broken JSON throws.
  EXPECT_TRUE(KnownGame::parse("{}").isEmpty());
  EXPECT_THROW(KnownGame::parse("[nope"), FormatError);
  EXPECT_FALSE(KnownGame::parse(bundledKnownGames()).isEmpty()) << "the bundled list reads";
}

// Both separators count within one path, and the last of either kind decides: "Z:/a\b/c.EXE" gives
// "c.exe". Names are lowered, like the exe names of KnownGame, so the two can be compared
// directly.
TEST(ActivityProcessNames, TakeTheNameAfterTheLastSlashOrBackslash) {
  EXPECT_EQ(processBaseName(QStringLiteral("C:\\Games\\Hero\\HERO.exe")), QStringLiteral("hero.exe"));
  EXPECT_EQ(processBaseName(QStringLiteral("/usr/bin/sleep")), QStringLiteral("sleep"));
  EXPECT_EQ(processBaseName(QStringLiteral("Z:/a\\b/c.EXE")), QStringLiteral("c.exe"));
  EXPECT_EQ(processBaseName(QString()), QString());
  EXPECT_TRUE(runningProcessNames().contains(processBaseName(QCoreApplication::applicationFilePath())))
      << "this test itself runs";
}

}  // namespace
}  // namespace kivora
