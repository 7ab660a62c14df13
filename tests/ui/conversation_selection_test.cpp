// Selecting text across the painted rows of a history: the range each row
// paints, the texts copied line by line, drags in either direction, rows
// without text, and rows renumbered by an older page.
#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include "ui/chat/conversation_selection.h"

namespace kivora::test {
namespace {

class Texts final : public SelectableRows {
 public:
  QStringList rows;
  QSet<int> plain;  // rows without text (the welcome, the "newer" row)
  bool selectable(int row) const override { return row >= 0 && row < rows.size() && !plain.contains(row); }
  int textLength(int row) const override { return int(rows.value(row).size()); }
  QString textOf(int row, int from, int to) const override { return rows.value(row).mid(from, to - from); }
};

TEST(ConversationSelection, ADragAcrossThreeRowsCopiesTheirTextsLineByLine) {
  Texts t;
  t.rows = {QString(), QStringLiteral("first message"), QStringLiteral("second"), QStringLiteral("third one")};
  t.plain = {0};
  ConversationSelection s(t);
  s.begin({1, 6});
  s.extend({3, 5});
  EXPECT_EQ(s.text(), QStringLiteral("message\nsecond\nthird"));
  EXPECT_EQ(s.rangeOf(1), std::make_pair(6, 13));
  EXPECT_EQ(s.rangeOf(2), std::make_pair(0, 6));
  EXPECT_EQ(s.rangeOf(3), std::make_pair(0, 5));
  EXPECT_EQ(s.rangeOf(0), std::make_pair(0, 0)) << "a row without text paints no selection";
}

TEST(ConversationSelection, ADragUpwardsSelectsTheSameText) {
  Texts t;
  t.rows = {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma")};
  ConversationSelection s(t);
  s.begin({2, 3});
  s.extend({0, 2});
  EXPECT_EQ(s.text(), QStringLiteral("pha\nbeta\ngam"));
  EXPECT_EQ(s.rows(), std::make_pair(0, 2));
}

TEST(ConversationSelection, APressWithoutADragSelectsNothing) {
  Texts t;
  t.rows = {QStringLiteral("alpha")};
  ConversationSelection s(t);
  s.begin({0, 2});
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(s.text().isEmpty());
  s.extend({0, 4});
  EXPECT_EQ(s.text(), QStringLiteral("ph"));
  s.clear();
  EXPECT_TRUE(s.empty());
}

TEST(ConversationSelection, PositionsPastAnEndStopAtIt) {
  Texts t;
  t.rows = {QStringLiteral("short"), QStringLiteral("tail")};
  ConversationSelection s(t);
  s.begin({0, -4});
  s.extend({1, 99});
  EXPECT_EQ(s.text(), QStringLiteral("short\ntail"));
}

TEST(ConversationSelection, AnOlderPageAboveKeepsTheSelectionOnItsRows) {
  Texts t;
  t.rows = {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
  ConversationSelection s(t);
  s.begin({1, 0});
  s.extend({2, 5});
  // Two older rows arrive above: every row moves down by two.
  t.rows = {QStringLiteral("older a"), QStringLiteral("older b"), QStringLiteral("one"), QStringLiteral("two"),
            QStringLiteral("three")};
  s.renumber({-1, -1, 0, 1, 2});
  EXPECT_EQ(s.text(), QStringLiteral("two\nthree"));
  // A selected row that went away (the one at 3, "two") ends the selection.
  s.renumber({0, 1, 2, 4});
  EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace kivora::test
