// The emoji grid the composer and the reaction picker share: the 20 fixed
// emoji in their order, then the open server's emoji from its list, loaded
// with a spinner, an empty state and an error with "retry"; every entry a
// named button; a server emoji picks "<:name:id>", also as a reaction.
#include <gtest/gtest.h>

#include <QTest>

#include "chat_screen.h"
#include "model/async/detach.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/emoji_picker.h"
#include "ui/chat/message_actions.h"
#include "ui/composer/emoji_grid.h"
#include "ui/kit/k_menu_host.h"
#include "ui/layout/async_content.h"

namespace kivora::test {
namespace {

constexpr const char* kEmojiGuild = "g-7";

// Four entries of which two can be used: the third has a name but no id, and the last is a bare
// string and not an object. A reader that trusted the shape of the list would fail on these.
Json twoEmojiAndABrokenOne() {
  return Json::array({Json{{"id", "6001"}, {"name", "party"}, {"url", "/api/v1/files/1"}},
                      Json{{"id", "6002"}, {"name", "kivora"}, {"url", "/api/v1/files/2"}},
                      Json{{"name", "no_id"}}, Json("not an emoji")});
}

// The defaults describe a grid outside a server, so that case needs just its name. The label list
// holds what the grid should add after the fixed emoji.
struct EmojiGridCase {
  const char* name;
  // Inside a server: its emoji list is asked for.
  bool inServer = false;
  int status = 200;
  Json reply = Json::array();
  AsyncContentBase::Phase phase = AsyncContentBase::Phase::loaded;
  QStringList serverLabels = {};
};

class EmojiGridCases : public testing::TestWithParam<EmojiGridCase> {
 protected:
  // Declared before the screen because the screen's initialiser asks it for its address, and
  // members are built in the order they are declared.
  FakeRest rest;
  ChatScreen screen{QSize(1280, 800), rest.apiBase()};
  QString emojiPath() const { return QStringLiteral("/guilds/%1/emojis").arg(QLatin1String(kEmojiGuild)); }
};

TEST_P(EmojiGridCases, FixedEmojiFirstThenTheServers) {
  const EmojiGridCase& c = GetParam();
  // The answer is registered before the grid exists, so the first request already finds it.
  rest.on("GET", emojiPath(), c.reply, c.status);
  QStringList picked;
  // An empty server id is how the grid is told that it stands outside a server; the part that
  // loads is then not created.
  EmojiGridSource source{&screen.root.state->api(), c.inServer ? QString::fromLatin1(kEmojiGuild) : QString()};
  auto* grid = new EmojiGrid(330, source, [&picked](QString e) { picked << e; }, screen.window.get());
  screen.show(grid);
  if (c.inServer) {
    ASSERT_TRUE(grid->serverPart());
    // Waits for the end of loading and not for the expected phase, so a wrong phase is reported at
    // once as a mismatch and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return grid->serverPart()->phase() != AsyncContentBase::Phase::pending; }, 5000));
    EXPECT_EQ(grid->serverPart()->phase(), c.phase);
    EXPECT_EQ(rest.count("GET", emojiPath()), 1);
  } else {
    EXPECT_FALSE(grid->serverPart()) << "outside a server there is nothing to load";
    for (const QString& r : rest.requests()) EXPECT_FALSE(r.contains(QLatin1String("/emojis"))) << r.toStdString();
  }
  const QList<EmojiButton*> buttons = grid->buttons();
  const QList<EmojiChoice>& fixed = emojiGridFixed();
  ASSERT_EQ(fixed.size(), 20);
  // The fixed twenty are there in every case, also when the server's list is empty or has failed.
  ASSERT_EQ(buttons.size(), 20 + c.serverLabels.size());
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(buttons[i]->text(), fixed[i].emoji) << i;
    EXPECT_EQ(buttons[i]->accessibleName(), QLatin1Char(':') + fixed[i].name + QLatin1Char(':'));
    EXPECT_EQ(buttons[i]->focusPolicy(), Qt::StrongFocus);
  }
  for (qsizetype i = 0; i < c.serverLabels.size(); ++i) {
    EXPECT_EQ(buttons[20 + i]->text(), c.serverLabels[i]);
    EXPECT_EQ(buttons[20 + i]->accessibleName(), c.serverLabels[i]);
  }
  // Index 9 is the tenth fixed emoji, U+1F44D. A fixed emoji is handed on as the character itself,
  // with no code around it.
  QTest::mouseClick(buttons[9], Qt::LeftButton);
  EXPECT_EQ(picked, QStringList{QString::fromUtf8("\U0001F44D")});
}

INSTANTIATE_TEST_SUITE_P(
    EmojiGrid, EmojiGridCases,
    testing::Values(EmojiGridCase{"outsideAServer"},
                    EmojiGridCase{"aServerWithEmoji", true, 200, twoEmojiAndABrokenOne(), AsyncContentBase::Phase::loaded,
                             {":party:", ":kivora:"}},
                    EmojiGridCase{"aServerWithoutEmoji", true, 200, Json::array(), AsyncContentBase::Phase::empty},
                    EmojiGridCase{"aListThatFails", true, 500, Json{{"error", {{"code", "server_error"}}}},
                             AsyncContentBase::Phase::failed}),
    [](const testing::TestParamInfo<EmojiGridCase>& info) { return std::string(info.param.name); });

TEST(EmojiGrid, TheFixedEmojiAreTheTwentyInTheirOrder) {
  // The list is written out again here and not taken from the grid's own data, so a change to the
  // order or the contents there fails this test.
  const char* expected[] = {"✨", "💛", "👋", "🔥", "🌿", "🎮", "🌟", "🙌", "😂", "👍",
                            "🎉", "👀", "💪", "🤝", "🚀", "💫", "🦋", "🌙", "☀️", "🍀"};
  const QList<EmojiChoice>& fixed = emojiGridFixed();
  ASSERT_EQ(fixed.size(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(fixed[i].emoji, QString::fromUtf8(expected[i])) << i;
  // The sun is two code points, U+2600 and the variation selector U+FE0F that asks for the
  // coloured form. The selector is invisible in an editor, so the pair is checked by number.
  EXPECT_EQ(fixed[18].emoji, QString(QChar(0x2600)) + QChar(0xFE0F));
}

TEST(EmojiGrid, OnlyEntriesWithANameAndAnIdAreOffered) {
  const QList<ServerEmojiChoice> choices = serverEmojiChoices(twoEmojiAndABrokenOne());
  ASSERT_EQ(choices.size(), 2);
  EXPECT_EQ(choices[0].label, QStringLiteral(":party:"));
  EXPECT_EQ(choices[0].value, QStringLiteral("<:party:6001>"));
  // The reply is an object here and its "emojis" is a string. That gives no choices and no
  // exception.
  EXPECT_TRUE(serverEmojiChoices(Json{{"emojis", "none"}}).isEmpty());
}

class EmojiGridServer : public ::testing::Test {
 protected:
  FakeRest rest;
  ChatScreen screen{QSize(1280, 800), rest.apiBase()};
  QString emojiPath() const { return QStringLiteral("/guilds/%1/emojis").arg(QLatin1String(kEmojiGuild)); }
};

TEST_F(EmojiGridServer, AFailedListLoadsOnRetryAndItsEmojiPickTheirCode) {
  // The list fails first, so the grid has to reach the failed phase before there is anything to
  // retry.
  rest.fail("GET", emojiPath(), 500, "server_error");
  QStringList picked;
  auto* grid = new EmojiGrid(330, EmojiGridSource{&screen.root.state->api(), QString::fromLatin1(kEmojiGuild)},
                             [&picked](QString e) { picked << e; }, screen.window.get());
  screen.show(grid);
  ASSERT_TRUE(waitUntil([&] { return grid->serverPart()->phase() == AsyncContentBase::Phase::failed; }, 5000));
  EXPECT_EQ(grid->buttons().size(), 20);
  // Replaces the failing answer, so the retry sends a second request to the same path and gets the
  // list. The count of two below shows that retry really asked again.
  rest.on("GET", emojiPath(), twoEmojiAndABrokenOne());
  grid->serverPart()->retry();
  ASSERT_TRUE(waitUntil([&] { return grid->serverPart()->phase() == AsyncContentBase::Phase::loaded; }, 5000));
  EXPECT_EQ(rest.count("GET", emojiPath()), 2);
  // The buttons are read again after loading, because the server's emoji are not there while the
  // list has failed.
  const QList<EmojiButton*> buttons = grid->buttons();
  ASSERT_EQ(buttons.size(), 22);
  // The server's emoji start at index 20, so 21 is the second one and its click gives the code
  // with id 6002.
  QTest::mouseClick(buttons[21], Qt::LeftButton);
  EXPECT_EQ(picked, QStringList{QStringLiteral("<:kivora:6002>")});
}

TEST_F(EmojiGridServer, AServerEmojiBecomesAReactionOfItsCode) {
  // The open channel is in server kEmojiGuild.
  CommunityArea& community = screen.root.state->community();
  // Takes the sample guild and changes its id, and the guild_id of its channels with it, so the
  // open channel leads to the same server as the emoji path. The channel is opened after the
  // change to pick up the new id.
  Json guild = community.guilds().front().json();
  guild["id"] = kEmojiGuild;
  for (Json& ch : guild["channels"]) ch["guild_id"] = kEmojiGuild;
  community.setGuilds({Guild(guild)});
  screen.root.openGuildChannel(0, 0);
  rest.on("GET", emojiPath(), twoEmojiAndABrokenOne());
  const Message m(chatMessage(QStringLiteral("m-1"), screen.channelId(), QStringLiteral("2"), screen.at(0),
                              QStringLiteral("react to me")));
  QWidget* context = new QWidget(screen.window.get());
  screen.show(context);
  // Runs detached so that the test can go on, find the grid that this call opens and click in it.
  detach(pickReaction(QPointer<QWidget>(context), MessageActionHandles::of(*screen.deps), m, QRectF(600, 400, 20, 20)),
         "test reaction");
  EmojiGrid* grid = nullptr;
  ASSERT_TRUE(waitUntil(
      [&] {
        // The lookup runs again on each try because the grid appears later. The null checks come
        // before the phase is read, and the pointer found is kept for the lines below.
        grid = screen.window->findChild<EmojiGrid*>();
        return grid && grid->serverPart() && grid->serverPart()->phase() == AsyncContentBase::Phase::loaded;
      },
      5000));
  QList<EmojiButton*> buttons = grid->buttons();
  ASSERT_EQ(buttons.size(), 22);
  QTest::mouseClick(buttons[20], Qt::LeftButton);
  // Button 20 is the first server emoji. Its whole code, name and id included, stands in the
  // reaction's path where a plain emoji would stand.
  const QString put = QStringLiteral("PUT /channels/%1/messages/m-1/reactions/<:party:6001>/@me").arg(screen.channelId());
  ASSERT_TRUE(waitUntil([&] { return rest.requests().contains(put); }, 5000)) << rest.requests().join('\n').toStdString();
}

}  // namespace
}  // namespace kivora::test
