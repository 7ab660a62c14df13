// The composer keeps its unsent text for the session: leaving a channel and
// coming back gives it back with the cursor at its end, another channel has
// its own, and nothing typed before the session ended comes back after.
#include <gtest/gtest.h>

#include <QTest>

#include "state/messages/messages_area.h"
#include "state/session/session_area.h"
#include "ui/composer/composer_field.h"
#include "ui/design/k_motion.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

enum class Between {
  Nothing,
  // The composer is gone; another channel is opened and the first one again.
  AnotherChannelAndBack,
  // The session ends while the composer is still open, and it types on.
  SessionEndsThenTyping,
  // The session ends after the composer is gone.
  SessionEnds,
};

struct DraftCase {
  const char* name;
  const char* typed;
  Between between;
  // What a composer of the first channel shows when it is created again.
  const char* reopened;
  // What one of the second channel shows.
  const char* otherChannel;
};

class ComposerDrafts : public testing::TestWithParam<DraftCase> {
 protected:
  void SetUp() override { KMotion::setUserReduceMotion(true); }
  void TearDown() override { KMotion::setUserReduceMotion(false); }
};

TEST_P(ComposerDrafts, KeepTheUnsentTextPerChannelForTheSession) {
  const DraftCase& c = GetParam();
  ChatScreen screen;
  screen.grantEveryone("3");
  const QString first = screen.channelId();
  ComposerField* field = screen.conversation()->composer();
  ASSERT_TRUE(field->text().isEmpty());
  QTest::keyClicks(field, QString::fromUtf8(c.typed));
  screen.pump();

  if (c.between == Between::SessionEndsThenTyping) {
    screen.root.state->messages().leaveSession();
    QTest::keyClicks(field, QStringLiteral(" more"));
    screen.pump();
  }
  delete screen.conversation_.data();
  if (c.between == Between::SessionEnds) screen.root.state->messages().leaveSession();

  screen.root.openGuildChannel(0, 1);
  ASSERT_NE(screen.channelId(), first);
  EXPECT_EQ(screen.conversation()->composer()->text(), QString::fromUtf8(c.otherChannel));
  delete screen.conversation_.data();

  screen.root.openGuildChannel(0, 0);
  ASSERT_EQ(screen.channelId(), first);
  ComposerField* again = screen.conversation()->composer();
  EXPECT_EQ(again->text(), QString::fromUtf8(c.reopened));
  EXPECT_EQ(again->cursorPosition(), int(again->text().size())) << "the cursor stands at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposerDrafts,
    testing::Values(DraftCase{"TextComesBack", "hello there", Between::AnotherChannelAndBack, "hello there", ""},
                    DraftCase{"NothingTypedNothingKept", "", Between::Nothing, "", ""},
                    DraftCase{"OnlySpaces", "   ", Between::Nothing, "   ", ""},
                    DraftCase{"EndedSessionForgetsIt", "secret plans", Between::SessionEnds, "", ""},
                    DraftCase{"TypingAfterTheEndKeepsNothing", "secret plans", Between::SessionEndsThenTyping, "", ""}),
    [](const testing::TestParamInfo<DraftCase>& info) { return std::string(info.param.name); });

TEST(ComposerDraftErasing, ErasingTheTextRemovesTheDraft) {
  KMotion::setUserReduceMotion(true);
  ChatScreen screen;
  screen.grantEveryone("3");
  const QString account = screen.root.state->session().user()->id();
  ComposerField* field = screen.conversation()->composer();
  QTest::keyClicks(field, QStringLiteral("abc"));
  EXPECT_EQ(screen.root.state->messages().drafts().read(account, screen.channelId()), QStringLiteral("abc"));
  for (int i = 0; i < 3; ++i) QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(screen.root.state->messages().drafts().read(account, screen.channelId()), QString());
  EXPECT_TRUE(screen.root.state->messages().drafts().empty());
  KMotion::setUserReduceMotion(false);
}

}  // namespace
}  // namespace kivora::test
