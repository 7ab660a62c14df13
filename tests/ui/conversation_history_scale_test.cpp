// The conversation over 1,000 and over 100,000 messages while the history
// changes as it does every minute: a message arrives through the gateway, one
// is edited, one deleted, an older page comes in above, a newer page of a
// context window below. The order holds, what the user reads stays where it
// is, and only the rows the change touches are built again, as many in the
// long history as in the short one.
#include <gtest/gtest.h>

#include <QTest>

#include "state/messages/messages_area.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/history_items.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

enum class HistoryEdit { arrival, edit, deletion, olderPage, newerPage };

struct HistoryEditCase {
  const char* name;
  HistoryEdit change;
  int size;
};

class ConversationHistoryChanges : public ::testing::TestWithParam<HistoryEditCase> {
 protected:
  void SetUp() override { KMotion::setUserReduceMotion(true); }
  void TearDown() override { KMotion::setUserReduceMotion(false); }
};

QStringList historyIds(const QList<Message>& list) {
  QStringList out;
  for (const Message& m : list) out << m.id();
  return out;
}

TEST_P(ConversationHistoryChanges, TouchOnlyTheirRows) {
  const HistoryEditCase& k = GetParam();
  FakeRest rest;
  ChatScreen s(QSize(1280, 800), rest.apiBase());
  const QString channel = s.channelId();
  const int n = k.size;
  // The messages start at 200000 + 100 so that an older page fits below.
  const QList<Message> all = s.many(n, 100);
  if (k.change == HistoryEdit::newerPage) {
    Json list = Json::array();
    for (const Message& m : all) list.push_back(m.json());
    MessagesArea& area = s.root.state->messages();
    area.beginMessageContext(channel, all.constLast().id());
    area.showMessageContext(MessageContextWindow(channel, Json{{"messages", list}, {"has_after", true}}));
    Json newer = Json::array();
    for (const Message& m : s.many(50, 100 + n)) newer.push_back(m.json());
    rest.on("GET", QStringLiteral("/channels/%1/messages/%2/context").arg(channel, all.constLast().id()),
            Json{{"messages", newer}, {"has_after", false}});
  } else {
    s.deliver(all);
  }
  ChatConversation* c = s.conversation();
  s.pump(12);
  HistoryView* view = c->history();
  ASSERT_EQ(c->messages().size(), n);
  if (k.change == HistoryEdit::olderPage) {
    view->setScrollTop(view->scrollTop() - 2000);
    s.pump();
  }
  const bool bottom = view->atBottom();
  const int topRow = view->itemAt(QPointF(10, 1));
  ASSERT_GT(topRow, 0);
  const QString topId = c->messages()[*c->positionOfRow(topRow)].id();
  const double topAt = view->itemRect(topRow).top();
  const int builtBefore = c->rowsBuilt();
  QStringList expected = historyIds(c->messages());

  MessagesArea& area = s.root.state->messages();
  switch (k.change) {
    case HistoryEdit::arrival: {
      const Message fresh = s.many(1, 100 + n).constFirst();
      s.root.send("MESSAGE_CREATE", fresh.json());
      expected << fresh.id();
      break;
    }
    case HistoryEdit::edit: {
      Json edited = all[n - 2].json();
      edited["content"] = "edited text";
      edited["edited_at"] = "2024-06-01T09:00:00Z";
      s.root.send("MESSAGE_UPDATE", edited);
      break;
    }
    case HistoryEdit::deletion:
      s.root.send("MESSAGE_DELETE", Json{{"id", all[n - 2].id().toStdString()}, {"channel_id", channel.toStdString()}});
      expected.removeAll(all[n - 2].id());
      break;
    case HistoryEdit::olderPage: {
      const QList<Message> page = s.many(50, 50);
      area.mergeOlderPage(channel, page);
      area._messageChanged(channel);
      area.revision().step();
      expected = historyIds(page) + expected;
      break;
    }
    case HistoryEdit::newerPage: {
      auto* row = dynamic_cast<NewerRow*>(view->builtItem(view->itemCount() - 1));
      ASSERT_TRUE(row && row->newerButton());
      row->newerButton()->click();
      ASSERT_TRUE(QTest::qWaitFor([&] { return c->messages().size() == n + 50; }, 5000));
      expected << historyIds(s.many(50, 100 + n));
      break;
    }
  }
  s.pump();
  EXPECT_EQ(historyIds(c->messages()), expected) << "the history in its order";
  // The view holds the store's records but not its list: the store changes
  // its history in place, and a list shared with the view would be copied
  // whole there on every arrival.
  const QList<Message> held = area.messages();
  EXPECT_NE(held.constData(), c->messages().constData()) << "the store's list is its own";
  ASSERT_EQ(held.size(), c->messages().size());
  for (qsizetype i = 0; i < held.size(); ++i)
    if (&held[i].json() != &c->messages()[i].json()) {
      ADD_FAILURE() << "message " << i << " is not the store's record";
      break;
    }
  // Rows of messages that came in are built where they show; beyond those,
  // the changed row and its neighbours (grouping, the day, the marker) and a
  // row or two the built range moves over: never the history.
  QSet<QString> before;
  for (const Message& m : all) before.insert(m.id());
  int fresh = 0;
  for (int row : view->builtIndexes())
    if (const std::optional<qsizetype> at = c->positionOfRow(row); at && !before.contains(c->messages()[*at].id()))
      ++fresh;
  const int rebuilt = c->rowsBuilt() - builtBefore - fresh;
  EXPECT_LE(rebuilt, 8) << "rows built for one change, besides the " << fresh << " new ones";
  if (bottom) {
    EXPECT_TRUE(view->atBottom()) << "the newest end holds";
  } else {
    const int row = c->rowOfMessage(topId);
    ASSERT_GT(row, 0);
    EXPECT_NEAR(view->itemRect(row).top(), topAt, 0.5) << "what was read stays put";
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ConversationHistoryChanges,
                         ::testing::Values(HistoryEditCase{"ArrivalIn1000", HistoryEdit::arrival, 1000},
                                           HistoryEditCase{"ArrivalIn100000", HistoryEdit::arrival, 100000},
                                           HistoryEditCase{"EditIn1000", HistoryEdit::edit, 1000},
                                           HistoryEditCase{"EditIn100000", HistoryEdit::edit, 100000},
                                           HistoryEditCase{"DeletionIn1000", HistoryEdit::deletion, 1000},
                                           HistoryEditCase{"DeletionIn100000", HistoryEdit::deletion, 100000},
                                           HistoryEditCase{"OlderPageIn1000", HistoryEdit::olderPage, 1000},
                                           HistoryEditCase{"OlderPageIn100000", HistoryEdit::olderPage, 100000},
                                           HistoryEditCase{"NewerPageIn1000", HistoryEdit::newerPage, 1000},
                                           HistoryEditCase{"NewerPageIn100000", HistoryEdit::newerPage, 100000}),
                         [](const ::testing::TestParamInfo<HistoryEditCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kivora::test
