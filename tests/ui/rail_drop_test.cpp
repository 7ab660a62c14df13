// The rail's drag and drop as pure rules: the zone under the dragged
// picture, the move each drop makes, the auto-scroll speed at the edges, the
// rows of the list with their positions and spots, and the badge's count.
#include <gtest/gtest.h>

#include <QHash>

#include "ui/shell/rail_rules.h"

namespace kivora::test {
namespace {

// Checks the rail's rules as plain functions, with no widget involved. A drop is worked out in two
// steps: railZoneAt turns the pointer's place in a slot into before, on or after, and railDropFor
// turns the dragged item, the spot and that zone into one move or none, which describe() writes as
// text for the tables. railEntries supplies the rows and the spots such drops refer to. The
// arrangement built here is shared by both halves: a has index 0, folder F index 1 and b index 2,
// so the end slot is 3.
RailNodes sampleRail() {
  // [a, folder F (x, y, z), b]
  return RailNodes{RailGuild{QStringLiteral("a")},
                   RailFolder{QStringLiteral("F"),
                              QString(),
                              std::nullopt,
                              {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}},
                   RailGuild{QStringLiteral("b")}};
}

// A payload carries a guild id or a folder id and leaves the other empty; these two helpers keep
// to that.
RailDragPayload guild(const char* id) { return RailDragPayload{QString::fromLatin1(id), QString()}; }
RailDragPayload folder(const char* id) { return RailDragPayload{QString(), QString::fromLatin1(id)}; }

// Flattens a move to a short text so that a table row can state its result in one string, such as
// "b on a" or "folder F to 2". No move gives "none", and a folder drop without an index gives
// "end" in place of a number.
QString describe(const std::optional<RailMove>& move) {
  if (!move) return QStringLiteral("none");
  if (const auto* f = std::get_if<RailFolderMove>(&*move))
    return QStringLiteral("folder %1 to %2").arg(f->folderId).arg(f->index);
  const auto& g = std::get<RailGuildMove>(*move);
  if (const auto* at = std::get_if<DropAt>(&g.drop)) return QStringLiteral("%1 at %2").arg(g.guildId).arg(at->index);
  if (const auto* on = std::get_if<DropOnGuild>(&g.drop)) return QStringLiteral("%1 on %2").arg(g.guildId, on->guildId);
  // DropInFolder is what remains after the two checks above. std::get throws on a different
  // alternative, so a new kind of drop needs its own branch before this line.
  const auto& in = std::get<DropInFolder>(g.drop);
  return QStringLiteral("%1 in %2 at %3")
      .arg(g.guildId, in.folderId, in.index ? QString::number(*in.index) : QStringLiteral("end"));
}

// The ratio runs from 0 at the start of the slot to 1 at its end. The middle zone needs both
// flags: a slot that allows it and a guild being dragged.
struct ZoneCase {
  double ratio;
  bool allowOn;
  bool guildDrag;
  RailZone zone;
};

class RailDropZones : public testing::TestWithParam<ZoneCase> {};

TEST_P(RailDropZones, SplitTheSlot) {
  const ZoneCase& c = GetParam();
  EXPECT_EQ(railZoneAt(c.ratio, c.allowOn, c.guildDrag), c.zone) << c.ratio;
}

// The middle band includes both of its limits: 0.28 and 0.72 are "on", while 0.279 and 0.721 fall
// outside. Without a middle the slot splits at one half, and 0.5 itself already counts as after.
INSTANTIATE_TEST_SUITE_P(
    Edges, RailDropZones,
    testing::Values(ZoneCase{0.0, true, true, RailZone::before}, ZoneCase{0.279, true, true, RailZone::before},
                    ZoneCase{0.28, true, true, RailZone::on}, ZoneCase{0.5, true, true, RailZone::on},
                    ZoneCase{0.72, true, true, RailZone::on}, ZoneCase{0.721, true, true, RailZone::after},
                    ZoneCase{1.0, true, true, RailZone::after},
                    // A folder sees no middle, nor does a slot that offers none.
                    ZoneCase{0.5, true, false, RailZone::after}, ZoneCase{0.49, true, false, RailZone::before},
                    ZoneCase{0.4, false, true, RailZone::before}, ZoneCase{0.6, false, true, RailZone::after}));

// The expected move is written in the format of describe(), so a change to that wording has to be
// made in the table too.
struct DropCase {
  const char* name;
  RailDragPayload drag;
  RailSpot spot;
  RailZone zone;
  const char* move;
};
// gtest finds this through the argument's namespace and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class RailDropMoves : public testing::TestWithParam<DropCase> {};

// The arrangement is built afresh for each case, so the rows do not depend on one another.
TEST_P(RailDropMoves, TurnIntoOneMove) {
  const DropCase& c = GetParam();
  EXPECT_EQ(describe(railDropFor(sampleRail(), c.drag, c.spot, c.zone)), QString::fromLatin1(c.move));
}

const QString A = QStringLiteral("a"), B = QStringLiteral("b"), X = QStringLiteral("x"), Y = QStringLiteral("y"),
              Z = QStringLiteral("z"), F = QStringLiteral("F");

// A spot lists the top-level index, the guild, the folder, whether it lies inside the folder and
// whether the folder is open. A member's index is that of its folder, hence 1 for x, y and z.
// Top-level results count the dragged item as still in place: a dropped on the end slot gives 3,
// though two nodes would remain without it, and F before b gives 2. Inside a folder the dragged
// guild is left out of the count, so x after z gives 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, RailDropMoves,
    testing::Values(
        DropCase{"OwnSlotIsNothingBefore", guild("a"), {0, A, {}, false, false}, RailZone::before, "none"},
        DropCase{"OwnSlotIsNothingOn", guild("a"), {0, A, {}, false, false}, RailZone::on, "none"},
        DropCase{"OwnSlotIsNothingAfter", guild("a"), {0, A, {}, false, false}, RailZone::after, "none"},
        DropCase{"BeforeATopLevelGuild", guild("b"), {0, A, {}, false, false}, RailZone::before, "b at 0"},
        DropCase{"AfterATopLevelGuild", guild("b"), {0, A, {}, false, false}, RailZone::after, "b at 1"},
        DropCase{"OnATopLevelGuildMakesAFolder", guild("b"), {0, A, {}, false, false}, RailZone::on, "b on a"},
        DropCase{"TheEndSlotAppends", guild("a"), {3, {}, {}, false, false}, RailZone::before, "a at 3"},
        DropCase{"AfterAnOpenFolderHeadGoesFirstInside",
                 guild("a"),
                 {1, {}, F, false, true},
                 RailZone::after,
                 "a in F at 0"},
        DropCase{"AfterAClosedFolderHeadGoesAfterIt", guild("a"), {1, {}, F, false, false}, RailZone::after, "a at 2"},
        DropCase{"OnAFolderHeadGoesToItsEnd", guild("a"), {1, {}, F, false, false}, RailZone::on, "a in F at end"},
        DropCase{"BeforeAFolderHead", guild("a"), {1, {}, F, false, false}, RailZone::before, "a at 1"},
        // In a, x, b order terms: members x, y, z; dropping x after z gives
        // y, z, x: the index is taken without the dragged guild.
        DropCase{
            "AfterAMemberCountsWithoutTheDragged", guild("x"), {1, Z, F, true, false}, RailZone::after, "x in F at 2"},
        DropCase{"BeforeAMember", guild("a"), {1, Y, F, true, false}, RailZone::before, "a in F at 1"},
        DropCase{"OnAMemberIsAfterIt", guild("a"), {1, Y, F, true, false}, RailZone::on, "a in F at 2"},
        DropCase{"AMemberOfAMissingFolder",
                 guild("a"),
                 {1, Y, QStringLiteral("gone"), true, false},
                 RailZone::after,
                 "none"},
        DropCase{"AFolderBeforeAGuild", folder("F"), {2, B, {}, false, false}, RailZone::before, "folder F to 2"},
        DropCase{"AFolderAfterAGuild", folder("F"), {0, A, {}, false, false}, RailZone::after, "folder F to 1"},
        DropCase{"AFolderOnItsOwnHeader", folder("F"), {1, {}, F, false, true}, RailZone::after, "none"},
        DropCase{"AFolderInsideAFolderIsRefused", folder("F"), {1, X, F, true, false}, RailZone::before, "none"},
        DropCase{"AFolderOnTheEndSlot", folder("F"), {3, {}, {}, false, false}, RailZone::before, "folder F to 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same member spot takes a guild and refuses a folder, while a top-level spot takes the
// folder: being inside a folder is what decides.
TEST(RailDrop, FoldersNeverNest) {
  const RailSpot member{1, X, F, true, false};
  EXPECT_TRUE(railSlotAccepts(guild("a"), member));
  EXPECT_FALSE(railSlotAccepts(folder("F"), member));
  EXPECT_TRUE(railSlotAccepts(folder("F"), RailSpot{0, A, {}, false, false}));
}

// The speed is 0.2 for each unit of depth into a band 56 deep at either edge, negative towards the
// start. At 0 the depth is 56, giving -11.2; at 55 it is 1, giving -0.2. A pointer 20 beyond the
// edge has depth 76 and scrolls faster still, at -15.2. On the band's inner limit the speed is
// already 0.
TEST(RailDrop, AutoScrollSpeedNearTheEdges) {
  const double h = 600;
  EXPECT_DOUBLE_EQ(railAutoScrollSpeed(0, h), -11.2);
  EXPECT_DOUBLE_EQ(railAutoScrollSpeed(-20, h), -15.2);
  EXPECT_DOUBLE_EQ(railAutoScrollSpeed(55, h), -0.2);
  EXPECT_DOUBLE_EQ(railAutoScrollSpeed(56, h), 0);
  EXPECT_DOUBLE_EQ(railAutoScrollSpeed(300, h), 0);
  EXPECT_DOUBLE_EQ(railAutoScrollSpeed(h - 56, h), 0);
  EXPECT_DOUBLE_EQ(railAutoScrollSpeed(h, h), 11.2);
}

// 99 is the last count written out; from 100 on the text stays the same.
TEST(RailDrop, CountBadgeText) {
  EXPECT_EQ(countBadgeText(1), QStringLiteral("1"));
  EXPECT_EQ(countBadgeText(99), QStringLiteral("99"));
  EXPECT_EQ(countBadgeText(100), QStringLiteral("99+"));
  EXPECT_EQ(countBadgeText(120), QStringLiteral("99+"));
}

// Reduces the rows to short marks so that order and kind can be compared at once. Positions and
// spots are left out and need their own checks.
QStringList kinds(const QList<RailEntry>& entries) {
  QStringList out;
  for (const RailEntry& e : entries) {
    switch (e.kind) {
      case RailEntry::Kind::divider:
        out << QStringLiteral("|");
        break;
      case RailEntry::Kind::guild:
        out << (e.pinned ? QStringLiteral("pin:") : QStringLiteral("g:")) + e.guildId;
        break;
      case RailEntry::Kind::folder:
        out << QStringLiteral("f:") + e.folderId;
        break;
      case RailEntry::Kind::member:
        out << QStringLiteral("m:") + e.guildId;
        break;
      case RailEntry::Kind::endSlot:
        out << QStringLiteral("end");
        break;
      // A kind without a case above leaves no mark, so a new kind needs one before these
      // comparisons can notice it.
      default:
        break;
    }
  }
  return out;
}

TEST(RailEntries, NoServersNoDividerAfterTheSearch) {
  const QList<RailEntry> e = railEntries({});
  EXPECT_EQ(kinds(e), QStringList{QStringLiteral("|")}) << "only the head's own divider";
}

TEST(RailEntries, PinsThenTheArrangementWithPositionsAndSpots) {
  RailEntryInputs in;
  in.pinned = {QStringLiteral("p"), QStringLiteral("left")};
  in.arrangement = sampleRail();
  in.openFolders = {F};
  // "left" is pinned but missing here as well, so it gets no row.
  in.guildIds = {QStringLiteral("p"), A, B, X, Z};  // y is not the user's
  const QList<RailEntry> e = railEntries(in);
  EXPECT_EQ(kinds(e), (QStringList{"|", "|", "pin:p", "|", "g:a", "f:F", "m:x", "m:z", "g:b", "end"}));
  // Dividers, folder heads and the end slot have no guild id and are skipped.
  QHash<QString, int> positions;
  for (const RailEntry& r : e)
    if (!r.guildId.isEmpty()) positions[r.guildId] = r.position;
  EXPECT_EQ(positions.value(QStringLiteral("p")), 0);
  // The missing pin "left" uses up no position, so a follows p directly. The folder's missing
  // member y does use one: x is 2, y would be 3, z is 4 and b is 5.
  EXPECT_EQ(positions.value(A), 1);
  EXPECT_EQ(positions.value(X), 2);
  // y takes no row but counts: z is the folder's third.
  EXPECT_EQ(positions.value(Z), 4);
  EXPECT_EQ(positions.value(B), 5);
  for (const RailEntry& r : e) {
    if (r.kind == RailEntry::Kind::member) {
      ASSERT_TRUE(r.spot);
      EXPECT_TRUE(r.spot->inFolder);
      // This is the folder's place in the arrangement, not the member's place inside the folder.
      EXPECT_EQ(r.spot->index, 1);
      EXPECT_FALSE(r.allowOn);
    }
    if (r.kind == RailEntry::Kind::folder) {
      EXPECT_TRUE(r.spot->folderOpen);
      EXPECT_TRUE(r.allowOn);
    }
    if (r.kind == RailEntry::Kind::endSlot) {
      // The arrangement has three nodes, so index 3 means after the last one.
      EXPECT_EQ(r.spot->index, 3);
      EXPECT_FALSE(r.allowOn);
    }
    if (r.pinned) {
      EXPECT_FALSE(r.draggable) << "pins move through their menu";
      // Without a spot there is nothing for railDropFor to work on, so a pin is no drop target
      // either.
      EXPECT_FALSE(r.spot.has_value());
    }
  }
}

// The divider after the pins and the end slot both belong to the arrangement, which is empty here.
TEST(RailEntries, PinsAloneHaveNoSecondDividerAndNoEndSlot) {
  RailEntryInputs in;
  in.pinned = {A};
  in.guildIds = {A};
  EXPECT_EQ(kinds(railEntries(in)), (QStringList{"|", "|", "pin:a"}));
}

// With no pins to count, numbering begins at the first arranged guild. The second divider is still
// there, now directly before the arrangement.
TEST(RailEntries, WithoutPinsTheArrangementStartsAtPositionZero) {
  RailEntryInputs in;
  in.arrangement = {RailGuild{A}};
  in.guildIds = {A};
  const QList<RailEntry> e = railEntries(in);
  EXPECT_EQ(kinds(e), (QStringList{"|", "|", "g:a", "end"}));
  for (const RailEntry& r : e)
    if (r.guildId == A) {
      EXPECT_EQ(r.position, 0);
    }
}

// The user belongs to x, y and z, so it is the empty set of open folders that hides their rows.
TEST(RailEntries, AClosedFolderShowsItsHeadOnly) {
  RailEntryInputs in;
  in.arrangement = sampleRail();
  in.guildIds = {A, B, X, Y, Z};
  EXPECT_EQ(kinds(railEntries(in)), (QStringList{"|", "|", "g:a", "f:F", "g:b", "end"}));
}

}  // namespace
}  // namespace kivora::test
