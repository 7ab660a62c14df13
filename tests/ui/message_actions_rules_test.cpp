// The message actions: which entries a message offers and in which order,
// on the desktop menu too, and the reminder times.
#include <gtest/gtest.h>

#include "support/cases/case_table.h"
#include "ui/chat/message_action_rules.h"

namespace kivora::test {
namespace {

// Checks the message action rules and the reminder arithmetic against rows of JSON case tables.
// Each row becomes one test: the facts or times it holds are handed to the rule function, and the
// answer is compared with what the same row expects. A plain test at the end pins the fixed
// choices, whose order and values are written out here. The tests share no state and can run in
// any order.
class MessageActionsLists : public testing::TestWithParam<CaseRow> {};

TEST_P(MessageActionsLists, OfferTheTabledEntriesInOrder) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const Json& f = row["facts"];
  MessageActionFacts facts;
  // A fact the row leaves out counts as false, so a row names only what is true of its message.
  facts.own = f.value("own", false);
  facts.library = f.value("library", false);
  facts.poll = f.value("poll", false);
  facts.threadReply = f.value("threadReply", false);
  facts.manageMessages = f.value("manage", false);
  facts.canOpenThread = f.value("canOpenThread", false);
  facts.canReply = f.value("canReply", false);
  if (f.value("threadOpen", false)) facts.threadAction = QStringLiteral("threadOpen");
  const QStringList base = messageActionLabels(facts);
  EXPECT_EQ(base, textList(row["base"]));
  // The desktop list is worked out from the base list, not from the facts, so a wrong base list
  // can fail both expectations.
  EXPECT_EQ(desktopMessageActionLabels(base), textList(row["desktop"]));
}

INSTANTIATE_TEST_SUITE_P(MessageActions, MessageActionsLists, testing::ValuesIn(loadCases("ui", "message_actions")),
                         rowName);

class MessageActionsReminders : public testing::TestWithParam<CaseRow> {};

TEST_P(MessageActionsReminders, CountFromNowAndRefuseThePast) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable"));
  const QDateTime now = QDateTime::fromString(string(row["now"]), Qt::ISODate);
  std::optional<QDateTime> at;
  if (row.contains("custom")) {
    const Json& c = row["custom"];
    at = customReminderAt(now, c[0].get<int>(), c[1].get<int>(), c[2].get<int>(), c[3].get<int>(), c[4].get<int>());
  } else {
    at = reminderAt(now, row["minutes"].get<int>());
  }
  if (row["expected"].is_null()) {
    // The message is built only when the expectation fails, which is when at holds a value, so the
    // dereference never meets an empty optional.
    EXPECT_FALSE(at.has_value()) << at->toString(Qt::ISODate).toStdString();
  } else {
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->toString(Qt::ISODate), string(row["expected"]));
  }
}

INSTANTIATE_TEST_SUITE_P(MessageActions, MessageActionsReminders, testing::ValuesIn(loadCases("ui", "chat_reminders")),
                         rowName);

TEST(MessageActionsChoices, QuickReactionsAndRemindersStandInTheirOrder) {
  QStringList names;
  for (const QuickReaction& r : quickReactions()) names << r.shortName;
  EXPECT_EQ(names, QStringList({"thumbsup", "yellow_heart", "joy", "fire", "tada", "eyes"}));
  EXPECT_EQ(quickReactions().front().emoji, QString::fromUtf8("\U0001F44D"));
  QStringList labels;
  QList<int> minutes;
  for (const ReminderChoice& c : reminderChoices()) {
    labels << c.label;
    minutes << c.minutes;
  }
  EXPECT_EQ(labels, QStringList({"remind20", "remind60", "remind180", "tomorrow", "custom"}));
  // Labels and minutes match by position: tomorrow is 24 times 60, and custom, having no fixed
  // offset, carries -1.
  EXPECT_EQ(minutes, QList<int>({20, 60, 180, 1440, -1}));
  EXPECT_EQ(lastReminderDate(QDateTime::fromString(QStringLiteral("2024-05-01T10:00:00"), Qt::ISODate)),
            QDate(2025, 5, 1));
}

}  // namespace
}  // namespace kivora::test
