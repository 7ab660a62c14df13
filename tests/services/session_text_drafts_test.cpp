// The composer's session drafts: one text per account and channel, kept
// until the next clear, and a save from before a clear never lands.
#include <gtest/gtest.h>

#include <vector>

#include "services/composer/session_text_drafts.h"

namespace kivora {
namespace {

// Plays small scripts against a fresh SessionTextDrafts: some clears, then the saves in order,
// then the reads. Each save hands in a generation, and the store takes it only if that equals the
// current one, which clear() moves on. The table covers replacing, removing, empty keys and wrong
// generations through one shared test body. A separate test at the end follows the generation
// counter itself.
struct Save {
  const char* account;
  const char* channel;
  const char* text;
  // Added to the generation current at the save: -1 is a composer that was
  // created before the last clear.
  int generationOffset = 0;
};

// An expected "" means no draft: the comparison treats an empty QString and a null one as equal.
struct Read {
  const char* account;
  const char* channel;
  const char* expected;
};

// The table fills these fields by position, so their order here must match every case below. The
// name becomes the suffix of the test's name, so it must be unique and hold only characters
// GoogleTest accepts there.
struct DraftCase {
  const char* name;
  std::vector<Save> saves;
  // Clears between set-up and the saves.
  int clearsFirst;
  std::vector<Read> reads;
  // What empty() must say after the saves. It shows an entry left behind with an empty text, which
  // a read could not tell from no entry.
  bool empty;
};

class SessionTextDraftsTable : public testing::TestWithParam<DraftCase> {};

TEST_P(SessionTextDraftsTable, KeepOneTextPerAccountAndChannel) {
  const DraftCase& c = GetParam();
  SessionTextDrafts drafts;
  // Each round saves a draft before it clears, so the clear has something to drop. With
  // clearsFirst at 2 the generation goes from 0 to 2 before the case's own saves.
  for (int i = 0; i < c.clearsFirst; ++i) {
    drafts.save(QStringLiteral("9"), QStringLiteral("c9"), QStringLiteral("older"), drafts.generation());
    drafts.clear();
  }
  // The generation is asked for again at each save. After one clear it is 1, so an offset of -1
  // saves with 0 and is ignored; with no clear, an offset of 1 saves with 1 against 0 and is
  // ignored too.
  for (const Save& s : c.saves)
    drafts.save(QString::fromUtf8(s.account), QString::fromUtf8(s.channel), QString::fromUtf8(s.text),
                drafts.generation() + s.generationOffset);
  for (const Read& r : c.reads)
    EXPECT_EQ(drafts.read(QString::fromUtf8(r.account), QString::fromUtf8(r.channel)), QString::fromUtf8(r.expected))
        << r.account << "/" << r.channel;
  EXPECT_EQ(drafts.empty(), c.empty);
  // No case uses account 9, so this also holds where clearsFirst is 0 and nothing was ever saved
  // under it.
  EXPECT_EQ(drafts.read(QStringLiteral("9"), QStringLiteral("c9")), QString()) << "a cleared draft never comes back";
}

// A case with an offset of -1 needs at least one clear, or its generation would be one that never
// existed. In OldGenerationCannotRemoveEither "kept" is saved with 2 and the empty text arrives
// with 1, so the removal is ignored just as a text would be.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionTextDraftsTable,
    testing::Values(DraftCase{"NeverSaved", {}, 0, {{"1", "c", ""}}, true},
                    DraftCase{"Saved", {{"1", "c", "hello"}}, 0, {{"1", "c", "hello"}, {"1", "d", ""}}, false},
                    DraftCase{
                        "LaterSaveReplaces", {{"1", "c", "hel"}, {"1", "c", "hello"}}, 0, {{"1", "c", "hello"}}, false},
                    DraftCase{"EmptyTextRemoves", {{"1", "c", "hello"}, {"1", "c", ""}}, 0, {{"1", "c", ""}}, true},
                    DraftCase{"EmptyTextOfAnotherChannelKeepsThisOne",
                              {{"1", "c", "hello"}, {"1", "d", ""}},
                              0,
                              {{"1", "c", "hello"}},
                              false},
                    DraftCase{"SameChannelUnderTwoAccounts",
                              {{"1", "c", "mine"}, {"2", "c", "theirs"}, {"2", "c", ""}},
                              0,
                              {{"1", "c", "mine"}, {"2", "c", ""}},
                              false},
                    DraftCase{"EmptyAccountOrChannelChangesNothing",
                              {{"", "c", "no account"}, {"1", "", "no channel"}, {"", "", "neither"}},
                              0,
                              {{"", "c", ""}, {"1", "", ""}, {"", "", ""}},
                              true},
                    DraftCase{"OldGenerationAfterClearChangesNothing",
                              {{"1", "c", "from the old session", -1}},
                              1,
                              {{"1", "c", ""}},
                              true},
                    DraftCase{"OldGenerationCannotRemoveEither",
                              {{"1", "c", "kept"}, {"1", "c", "", -1}},
                              2,
                              {{"1", "c", "kept"}},
                              false},
                    DraftCase{"FutureGenerationChangesNothing", {{"1", "c", "ahead", 1}}, 0, {{"1", "c", ""}}, true},
                    DraftCase{"CurrentGenerationAfterClearsSaves", {{"1", "c", "new"}}, 3, {{"1", "c", "new"}}, false}),
    [](const testing::TestParamInfo<DraftCase>& info) { return std::string(info.param.name); });

TEST(SessionTextDrafts, ClearMovesTheGenerationOnAndDropsEveryDraft) {
  SessionTextDrafts drafts;
  EXPECT_EQ(drafts.generation(), 0);
  // Taken once and used for both saves, since saving does not move the generation. The
  // expectations below count from it.
  const qint64 before = drafts.generation();
  drafts.save(QStringLiteral("1"), QStringLiteral("c"), QStringLiteral("a"), before);
  drafts.save(QStringLiteral("2"), QStringLiteral("d"), QStringLiteral("b"), before);
  drafts.clear();
  EXPECT_EQ(drafts.generation(), before + 1);
  EXPECT_TRUE(drafts.empty());
  EXPECT_EQ(drafts.read(QStringLiteral("1"), QStringLiteral("c")), QString());
  EXPECT_EQ(drafts.read(QStringLiteral("2"), QStringLiteral("d")), QString());
  drafts.clear();
  EXPECT_EQ(drafts.generation(), before + 2) << "every clear moves it, even of nothing";
}

}  // namespace
}  // namespace kivora
