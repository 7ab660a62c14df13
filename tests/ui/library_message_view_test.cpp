// The library item of a message as a person sees and uses it, offscreen over
// a service that answers as the test says: the menu by the item's server
// and the viewer's rights, favourite, report and removal with their
// requests, and "libraryUnavailable" for an item that is gone.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include "model/async/detach.h"
#include "model/permissions.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/library_message.h"
#include "ui/chat/tile_context.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/kivora_dialog.h"
#include "chat_screen.h"

namespace kivora::test {
namespace {

TEST(LibraryMessageRules, ReducedMotionShowsThePosterWhenThereIsOne) {
  const Json gif = Json{{"url", "https://cdn.example/a.gif"}, {"poster_url", "https://cdn.example/a.png"}};
  EXPECT_EQ(libraryImageAddress(gif, false), QStringLiteral("https://cdn.example/a.gif"));
  EXPECT_EQ(libraryImageAddress(gif, true), QStringLiteral("https://cdn.example/a.png"));
  // An empty poster_url counts as no poster, so the animated address comes back even with reduced
  // motion.
  const Json noPoster = Json{{"url", "https://cdn.example/a.gif"}, {"poster_url", ""}};
  EXPECT_EQ(libraryImageAddress(noPoster, true), QStringLiteral("https://cdn.example/a.gif"));
}

// One row of the menu table. The name becomes part of the gtest name, so it must be unique among
// the rows and hold only letters, digits and underscores. The expected keys are compared as an
// ordered list, so they stand in menu order.
struct MenuCase {
  const char* name;
  const char* guildId;  // of the item; "" for none
  const char* openGuild;
  quint64 rights;
  QStringList expect;
};

class LibraryMessageMenus : public ::testing::TestWithParam<MenuCase> {};

TEST_P(LibraryMessageMenus, FollowTheTable) {
  const MenuCase& c = GetParam();
  Json item = Json{{"id", "s1"}, {"kind", "sticker"}};
  // An empty string leaves the key out altogether, so the row tests an item without a guild_id and
  // not one with a blank guild_id.
  if (*c.guildId) item["guild_id"] = c.guildId;
  const quint64 rights = c.rights;
  // The predicate says yes when at least one of the asked bits is held. With 0xFFFFFFFF each of
  // the low 32 bits is held, so in those rows a missing removal can only come from the comparison
  // of servers.
  const bool mayRemove =
      libraryMayRemove(item, QString::fromLatin1(c.openGuild), [rights](quint64 bits) { return (rights & bits) != 0; });
  EXPECT_EQ(libraryMenuKeys(item, mayRemove), c.expect);
}

// The view tests below compare these same keys with the labels of the actions, so a changed key
// has to be changed for both the rules and the view.
const QString kFav = QStringLiteral("libraryFavorites");
const QString kReport = QStringLiteral("libraryReport");
const QString kRemove = QStringLiteral("libraryRemove");

// Removal needs two things at once, and the rows vary them separately. Item 20 with server 10 open
// gives favourite and report only, whatever the rights. With 10 and 10 the rights decide: kSend is
// not enough, while kServerSettings or kTimeout alone is. Report needs only that the item has a
// server, so it stays when no server is open.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibraryMessageMenus,
    ::testing::Values(MenuCase{"NoServerOnlyFavourites", "", "10", 0xFFFFFFFF, {kFav}},
                      MenuCase{"AnotherServerNeverRemoves", "20", "10", 0xFFFFFFFF, {kFav, kReport}},
                      MenuCase{"OwnServerWithoutRights", "10", "10", Permissions::kSend, {kFav, kReport}},
                      MenuCase{"OwnServerSettings", "10", "10", Permissions::kServerSettings, {kFav, kReport, kRemove}},
                      MenuCase{"OwnServerTimeout", "10", "10", Permissions::kTimeout, {kFav, kReport, kRemove}},
                      MenuCase{"NoServerOpen", "10", "", 0xFFFFFFFF, {kFav, kReport}}),
    [](const auto& info) { return std::string(info.param.name); });

class LibraryMessageView : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the screen is built, so that its widgets start with motion reduced. The setter is
    // static and outlives the fixture, which is why TearDown sets it back.
    KMotion::setUserReduceMotion(true);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
  }
  void TearDown() override {
    // A test may end with a dialog still open. Each is closed without a result and the events are
    // run while the window still exists; only then is the screen destroyed.
    for (KDialogHost* d : KDialogHost::openIn(screen->window.get())) d->close(std::nullopt);
    screen->pump();
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  // Wraps the item in message 600 with an empty text and shows it alone in a host widget. The view
  // is a child of the host, so the test does not own the returned pointer and must not delete it.
  // The id 600 is what the report test expects as message_id.
  LibraryMessage* show(Json item) {
    const Message m(chatMessage(QStringLiteral("600"), screen->channelId(), QStringLiteral("2"), screen->at(1),
                                QString(), Json{{"library", std::move(item)}}));
    auto* host = new QWidget(screen->window.get());
    screen->show(host);
    const TileContext context = makeTileContext(*screen->deps, host, nullptr);
    auto* view = new LibraryMessage(m, context, host);
    view->show();
    screen->pump();
    return view;
  }
  // The guild_id is that of the first guild in the state, which makes the sticker belong to the
  // server the removal tests grant rights on. The id s1 ends up in the request paths the tests
  // count.
  Json sticker() const {
    return Json{{"id", "s1"},
                {"name", "Wave"},
                {"kind", "sticker"},
                {"url", "https://cdn.example/s1.png"},
                {"guild_id", screen->root.state->community().guilds().front().id().toStdString()}};
  }
  // The last dialog listed, or null when none is open. Callers wait for it to be non-null before
  // they look inside.
  KDialogHost* dialog() {
    const QList<KDialogHost*> open = KDialogHost::openIn(screen->window.get());
    return open.isEmpty() ? nullptr : open.last();
  }
  // Runs one round of events before each check and gives up with false after 5000 ms. Callers
  // assert the result, because their next step often uses what they waited for, such as the
  // dialog.
  bool waitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(
        [&] {
          screen->pump(1);
          return done();
        },
        5000);
  }
  // A window without a toast host gives an empty list, the same as one that has shown no toast
  // yet.
  QStringList toasts() {
    QStringList out;
    if (KToasts* t = KToasts::of(screen->window.get()))
      for (const auto& toast : t->toasts()) out << toast->text;
    return out;
  }
  QStringList labels(LibraryMessage* view) {
    QStringList out;
    for (const MenuAction& a : view->actions()) out << a.label;
    return out;
  }

  // Declared before the screen, which is built on its address, so that it is also destroyed after
  // the screen.
  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
};

TEST_F(LibraryMessageView, AnUnavailableItemShowsOnlyItsTextAndNoMenu) {
  Json item = sticker();
  // The rest of the sticker stays filled in, address and server included, which shows that the
  // flag alone takes away the picture region and the menu.
  item["unavailable"] = true;
  LibraryMessage* view = show(item);
  EXPECT_TRUE(view->unavailable());
  EXPECT_FALSE(view->region());
  ASSERT_TRUE(view->findChild<QLabel*>(QStringLiteral("library-unavailable")));
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("library-unavailable"))->text(), screen->t("libraryUnavailable"));
  EXPECT_TRUE(view->actions().empty());
}

TEST_F(LibraryMessageView, AStickerOfTheOpenServerIsRemovedByAModeratorAlsoWhenAlreadyGone) {
  // 32768 is the single bit 1 << 15 written as a decimal string. Holding it is enough for the
  // remove entry expected in the menu below.
  screen->grantEveryone("32768");
  const QString guildId = screen->root.state->community().guilds().front().id();
  const QString path = QStringLiteral("/guilds/%1/stickers/s1").arg(guildId);
  // A 404 means the sticker is already gone, which is the state the removal wanted. It therefore
  // ends like a success: removed() turns true and the text replaces the picture. The 500 further
  // down is the opposite case.
  rest.fail("DELETE", path, 404, "not_found");
  LibraryMessage* view = show(sticker());
  ASSERT_TRUE(view->region());
  EXPECT_EQ(labels(view), QStringList({kFav, kReport, kRemove}));
  // The removal waits for the answer to its dialog, so it is started detached and the test goes on
  // to press the button itself.
  detach(view->remove(), "remove");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  buttonWithKey(dialog(), QStringLiteral("confirm"))->click();
  ASSERT_TRUE(waitFor([&] { return view->removed(); }));
  EXPECT_EQ(rest.count("DELETE", path), 1);
  EXPECT_TRUE(view->unavailable());
  EXPECT_TRUE(view->findChild<QLabel*>(QStringLiteral("library-unavailable")));
}

TEST_F(LibraryMessageView, ACancelledRemovalSendsNothing) {
  screen->grantEveryone("32768");
  LibraryMessage* view = show(sticker());
  detach(view->remove(), "remove");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  buttonWithKey(dialog(), QStringLiteral("cancel"))->click();
  screen->pump();
  const QString guildId = screen->root.state->community().guilds().front().id();
  EXPECT_EQ(rest.count("DELETE", QStringLiteral("/guilds/%1/stickers/s1").arg(guildId)), 0);
  EXPECT_FALSE(view->removed());
}

TEST_F(LibraryMessageView, AFailedRemovalLeavesTheItem) {
  screen->grantEveryone("32768");
  const QString guildId = screen->root.state->community().guilds().front().id();
  rest.fail("DELETE", QStringLiteral("/guilds/%1/stickers/s1").arg(guildId), 500, "server_error");
  LibraryMessage* view = show(sticker());
  // Here the removal runs through perform, and its failure is then seen as a toast.
  detach(perform(view, [view] { return view->remove(); }), "remove");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  buttonWithKey(dialog(), QStringLiteral("confirm"))->click();
  // The toast shows that the 500 has been handled. Without this wait removed() would be false
  // simply because the answer had not come yet.
  ASSERT_TRUE(waitFor([&] { return !toasts().isEmpty(); }));
  EXPECT_FALSE(view->removed());
}

TEST_F(LibraryMessageView, AReportSendsTheTrimmedReasonWithTheMessageAndABlankOneNothing) {
  LibraryMessage* view = show(sticker());
  const QString path = QStringLiteral("/media-lib/items/s1/report");
  detach(view->report(), "report");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  QPlainTextEdit* field = dialog()->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(field) << "a three-line field";
  // Three spaces trim to an empty reason, so confirming sends no request.
  field->setPlainText(QStringLiteral("   "));
  buttonWithKey(dialog(), QStringLiteral("confirm"))->click();
  screen->pump();
  EXPECT_EQ(rest.count("POST", path), 0);

  detach(view->report(), "report");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  dialog()->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("  spam  "));
  buttonWithKey(dialog(), QStringLiteral("confirm"))->click();
  // The count covers the whole test, so exactly 1 also shows that the blank attempt sent nothing
  // late. Waiting for the toast as well makes front() below valid.
  ASSERT_TRUE(waitFor([&] { return rest.count("POST", path) == 1 && !toasts().isEmpty(); }));
  EXPECT_EQ(rest.lastBody("POST", path), (Json{{"reason", "spam"}, {"message_id", "600"}}));
  EXPECT_EQ(toasts().front(), screen->t("reportSent"));
}

TEST_F(LibraryMessageView, AReportAfterAnotherSignInIsNotSent) {
  LibraryMessage* view = show(sticker());
  detach(view->report(), "report");
  ASSERT_TRUE(waitFor([&] { return dialog() != nullptr; }));
  dialog()->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("spam"));
  // The account changes while the dialog is still open with a valid reason typed in, so only the
  // new sign-in can hold the report back.
  screen->root.signInLocally(QStringLiteral("2"));
  screen->pump();
  // The sign-in may already have closed the dialog. The button is pressed only if it is still
  // there, and in both cases no request may follow.
  if (KDialogHost* d = dialog()) buttonWithKey(d, QStringLiteral("confirm"))->click();
  screen->pump();
  // A request that must not come cannot be waited for, so a late one gets 30 ms to show up before
  // the count.
  QTest::qWait(30);
  screen->pump();
  EXPECT_EQ(rest.count("POST", QStringLiteral("/media-lib/items/s1/report")), 0);
}

TEST_F(LibraryMessageView, AFavouriteIsPutAndAGifWithoutServerOffersOnlyThat) {
  LibraryMessage* view =
      show(Json{{"id", "g1"}, {"name", "Dance"}, {"kind", "gif"}, {"url", "https://cdn.example/g.gif"}});
  // Without a guild_id neither report nor removal is offered, the same outcome as the
  // NoServerOnlyFavourites row.
  EXPECT_EQ(labels(view), QStringList({kFav}));
  detach(view->favorite(), "favourite");
  ASSERT_TRUE(waitFor([&] { return rest.count("PUT", QStringLiteral("/media-lib/items/g1/favorite")) == 1; }));
  EXPECT_EQ(rest.lastBody("PUT", QStringLiteral("/media-lib/items/g1/favorite")), (Json{{"favorite", true}}));
}

TEST_F(LibraryMessageView, TheStickerAsksForItsThumbnailAndIsAnnouncedByName) {
  LibraryMessage* view = show(sticker());
  KivoraImage* image = view->findChild<KivoraImage*>(QStringLiteral("library-image"));
  ASSERT_TRUE(image);
  EXPECT_NE(image->error(), QStringLiteral("No picture")) << "the picture found the application when it started";
  EXPECT_EQ(image->url(), QStringLiteral("https://cdn.example/s1.png"));
  EXPECT_EQ(image->accessibleName(), QStringLiteral("Wave"));
  // The metrics hold a floating-point size, so it is rounded to whole pixels before it is compared
  // with the widget's.
  EXPECT_EQ(image->size(), kLibraryMessageMetrics.stickerBox.toSize());
}

TEST_F(LibraryMessageView, TheMessagePartAppliesToMessagesWithALibraryObject) {
  LibraryMessagePart part;
  TileContext context;
  // The type of the value decides: an empty object is enough, while a string or a missing key is
  // not.
  EXPECT_TRUE(part.applies(Message(Json{{"id", "1"}, {"library", Json::object()}}), context));
  EXPECT_FALSE(part.applies(Message(Json{{"id", "1"}, {"library", "x"}}), context));
  EXPECT_FALSE(part.applies(Message(Json{{"id", "1"}}), context));
  // The height follows from the kind alone: this message has no address and no picture has been
  // loaded, yet the row already has its full sticker height.
  EXPECT_DOUBLE_EQ(part.height(Message(Json{{"id", "1"}, {"library", {{"kind", "sticker"}}}}), 400, context),
                   kLibraryMessageMetrics.stickerBox.height());
}

}  // namespace
}  // namespace kivora::test
