// The composer's media library: the media address rule and the image types
// as tables, the emoji filters, and the panel offscreen on the fake clock
// over a service that answers as the test says: one request per pause in
// the typing, tabs that keep the view and the search, the standalone form,
// a session change that makes picks do nothing, and the sticker upload's
// checks before anything is read or sent.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include "data/http_api.h"
#include "model/async/detach.h"
#include "platform/fake/fake_file_picker.h"
#include "platform/fake/fake_message_players.h"
#include "support/fakes/fake_soundboard_player.h"
#include "support/await.h"
#include "support/cases/case_table.h"
#include "support/fakes/fake_rest.h"
#include "ui/chat/chat_audio.h"
#include "ui/composer/composer_library.h"
#include "ui/composer/library_rules.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"
#include "chat_screen.h"

namespace kivora::test {
namespace library_panel {

// The API base used in the table test is on api.kivora.test, a host that is not in this list, so
// rows can tell the API's host from these two origins.
const QStringList kOrigins = {QStringLiteral("https://kivora.test"), QStringLiteral("https://www.kivora.test")};

class MediaLibraryPanelUrlRule : public ::testing::TestWithParam<CaseRow> {};

TEST_P(MediaLibraryPanelUrlRule, FollowsTheTable) {
  const Json& row = GetParam().row;
  ASSERT_FALSE(row.contains("unreadable")) << "unreadable case file";
  // The result is compared as a whole address, so a row checks the exact form that comes back and
  // not merely whether the address was accepted.
  EXPECT_EQ(composerMediaUrl(QStringLiteral("https://api.kivora.test/api/v1"), stringAt(row, "url"), kOrigins),
            stringAt(row, "accepted"));
}

INSTANTIATE_TEST_SUITE_P(Tables, MediaLibraryPanelUrlRule, ::testing::ValuesIn(loadCases("ui", "library_urls")),
                         rowName);

// The type comes from the variant whose url equals the item's own. With no variants the kind
// decides: a sticker becomes sticker.png with image/png, a GIF becomes gif.webp.
TEST(MediaLibraryPanelImage, TypesAndNamesFollowTheVariant) {
  EXPECT_EQ(composerImageType(Json{{"kind", "sticker"}, {"url", "/x"}}).fileName, QStringLiteral("sticker.png"));
  EXPECT_EQ(composerImageType(Json{{"kind", "sticker"}, {"url", "/x"}}).mime, QStringLiteral("image/png"));
  EXPECT_EQ(composerImageType(Json{{"kind", "gif"}, {"url", "/x"}, {"external", true}}).fileName,
            QStringLiteral("gif.webp"));
  // Variant "a" has another address and type, so choosing the first variant would not give
  // sticker.webp. Only "b" matches the item's "/s.webp".
  const Json withVariant{
      {"kind", "sticker"},
      {"url", "/s.webp"},
      {"variants",
       {{"a", {{"url", "/other"}, {"mime", "image/gif"}}}, {"b", {{"url", "/s.webp"}, {"mime", "image/webp"}}}}}};
  EXPECT_EQ(composerImageType(withVariant).fileName, QStringLiteral("sticker.webp"));
  // The extension is not simply the second half of the MIME type: image/jpeg gives "jpg".
  EXPECT_EQ(composerImageType(
                Json{{"kind", "gif"}, {"url", "/g"}, {"variants", {{"a", {{"url", "/g"}, {"mime", "image/jpeg"}}}}}})
                .fileName,
            QStringLiteral("gif.jpg"));
}

// Each item breaks one rule: a guild_id, a kind other than sticker or GIF, and a matching variant
// of type image/svg+xml. The first differs from the accepted sticker above only by its guild_id.
TEST(MediaLibraryPanelImage, ServerItemsOtherKindsAndOtherTypesAreRefused) {
  EXPECT_THROW(composerImageType(Json{{"kind", "sticker"}, {"url", "/x"}, {"guild_id", "1"}}), LibraryImageRefused);
  EXPECT_THROW(composerImageType(Json{{"kind", "sound"}, {"url", "/x"}}), LibraryImageRefused);
  EXPECT_THROW(composerImageType(Json{
                   {"kind", "gif"}, {"url", "/g"}, {"variants", {{"a", {{"url", "/g"}, {"mime", "image/svg+xml"}}}}}}),
               LibraryImageRefused);
}

TEST(MediaLibraryPanelImage, AnOutsideAddressIsNeverDownloaded) {
  FakeRest rest;
  HttpApi api(rest.apiBase());
  // The path looks like one of the library's own, but the host is another, so the path alone must
  // not admit the item. A total of 0 then shows that the refusal came before any request.
  const Json gif{{"kind", "gif"}, {"external", true}, {"url", "https://cdn.example.org/api/v1/media-lib/x.gif"}};
  EXPECT_THROW(await(readComposerImage(&api, gif)), LibraryImageRefused);
  EXPECT_EQ(rest.total(), 0);
  // Routes on the fake service are written without the /api/v1 prefix that the item addresses
  // carry.
  rest.on("GET", "/media-lib/media/s1.png", Json("png"));
  const ComposerImage image =
      await(readComposerImage(&api, Json{{"kind", "sticker"}, {"url", "/api/v1/media-lib/media/s1.png"}}));
  EXPECT_EQ(image.fileName, QStringLiteral("sticker.png"));
  EXPECT_EQ(image.mime, QStringLiteral("image/png"));
  EXPECT_FALSE(image.bytes.isEmpty());
}

TEST(MediaLibraryPanelEmoji, QuickEmojiByContainmentServerEmojiByName) {
  EXPECT_EQ(quickEmoji().size(), 20);
  // This emoji is two code units, U+2600 and the variation selector U+FE0F that asks for the
  // coloured form. A bare U+2600 would not compare equal.
  EXPECT_EQ(quickEmoji()[18], QString::fromUtf16(u"\u2600\uFE0F"));
  EXPECT_EQ(quickEmojiFor(QString()).size(), 20);
  EXPECT_EQ(quickEmojiFor(QStringLiteral("🔥")), QStringList{QStringLiteral("🔥")});
  EXPECT_TRUE(quickEmojiFor(QStringLiteral("fire")).isEmpty()) << "a word finds none";
  const std::vector<Json> server = {Json{{"id", "1"}, {"name", "PartyParrot"}}, Json{{"id", "2"}, {"name", "wave"}}};
  ASSERT_EQ(serverEmojiFor(server, QStringLiteral("party")).size(), 1u);
  // Upper and lower case are treated alike: "party" and "PARTY" both find PartyParrot and leave
  // out wave.
  EXPECT_EQ(serverEmojiFor(server, QStringLiteral("PARTY"))[0]["id"], "1");
  EXPECT_EQ(serverEmojiFor(server, QString()).size(), 2u);
}

// Runs a real panel inside a ChatScreen against the fake service. Routes beyond the two set up
// here must be registered before make(), because make() opens the first tab and waits for its
// reply.
class MediaLibraryPanelView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setting is shared by the whole process, so TearDown has to turn it off again for the
    // tests that follow.
    KMotion::setUserReduceMotion(true);
    screen = std::make_unique<ChatScreen>(QSize(1280, 800), rest.apiBase());
    // The second item belongs to server 5. A panel opened for that server lists both items, a
    // standalone one only g1.
    gifs =
        Json{{"items",
              Json::array({{{"id", "g1"}, {"kind", "gif"}, {"name", "cat"}, {"url", "/api/v1/media-lib/media/g1.png"}},
                           {{"id", "s9"},
                            {"kind", "gif"},
                            {"name", "ours"},
                            {"guild_id", "5"},
                            {"url", "/api/v1/media-lib/media/s9.png"}}})},
             {"categories", Json::array({"community", "reactions"})},
             {"etag", "e1"}};
    rest.on("GET", "/media-lib/gifs", gifs);
    rest.on("GET", "/media-lib/stickers", Json{{"items", Json::array()}, {"etag", "e2"}});
  }
  void TearDown() override {
    // The panel goes first, while the api, the clock and the fakes it points to still exist. If
    // its parent has already destroyed it, the QPointer is null and delete does nothing.
    delete panel.data();
    screen.reset();
    KMotion::setUserReduceMotion(false);
  }
  // Call it once per test: the panel keeps a raw pointer to the HttpApi, and a second call would
  // destroy that object under the earlier panel.
  ComposerLibraryPanel* make(const QString& initial, bool standalone = false, bool canCreate = false) {
    api = std::make_unique<HttpApi>(rest.apiBase(), screen->root.clock);
    ComposerLibraryDeps deps;
    deps.api = api.get();
    deps.clock = &screen->root.clock;
    deps.t = [this](const QString& key) { return screen->root.state->t(key); };
    deps.filePicker = &picker;
    deps.expectedUserId = QStringLiteral("1");
    // Server 5 is the one used by the /guilds/5/ routes and by the guild_id in the GIF catalogue;
    // standalone means no server at all.
    deps.guildId = standalone ? std::nullopt : std::optional<QString>(QStringLiteral("5"));
    deps.canCreate = canCreate;
    deps.standalone = standalone;
    // Reads the member at the time of the call, so a test can end the session after the panel is
    // built. selfDeaf below works the same way.
    deps.isCurrent = [this] { return sessionCurrent; };
    deps.onSelected = [this](ComposerSelection s) { selections.push_back(s); };
    deps.players = &players;
    // Copied into the accessToken lambda by value, because this local is gone by the time the
    // panel asks for a token.
    HttpApi* a = api.get();
    deps.audioOwner.userId = [] { return QStringLiteral("1"); };
    deps.audioOwner.accessToken = [a] { return a->accessToken(); };
    deps.audioOwner.selfDeaf = [this] { return deaf; };
    // Ownership passes to the caller, while the fixture keeps a bare pointer to look at. Entries
    // in sounds are therefore valid only as long as the panel's side keeps the player alive.
    deps.audioOwner.soundboardPlayers = [this](SoundboardPolicy p) -> std::unique_ptr<SoundboardPlayer> {
      auto player = std::make_unique<FakeSoundboardPlayer>(std::move(p));
      sounds.push_back(player.get());
      return player;
    };
    deps.audioOwner.notifier = screen->root.state.get();
    deps.sources.apiBase = QUrl(rest.apiBase());
    panel = new ComposerLibraryPanel(deps, initial);
    panel->resize(440, 500);
    screen->show(panel);
    settle();
    return panel;
  }
  // The short rounds give queued work a chance to start; without them the wait below could succeed
  // before a load had even begun. A panel that no longer exists counts as settled, and a load
  // still running after 3 seconds fails the test.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QTest::qWait(20);
      screen->pump(1);
    }
    const bool settled = QTest::qWaitFor([&] { return !panel || !panel->loading(); }, 3000);
    EXPECT_TRUE(settled);
  }
  // The catalogue, or the search the library asks first for typed GIFs.
  int gifRequests() const {
    return rest.count("GET", "/media-lib/gifs") + rest.count("POST", "/media-lib/gifs/search");
  }

  FakeRest rest;
  std::unique_ptr<ChatScreen> screen;
  std::unique_ptr<HttpApi> api;
  FakeFilePicker picker;
  FakeMessagePlayers players;
  std::vector<FakeSoundboardPlayer*> sounds;
  bool deaf = false;
  // Becomes null when the widget is destroyed, which settle() and TearDown() rely on.
  QPointer<ComposerLibraryPanel> panel;
  std::vector<ComposerSelection> selections;
  bool sessionCurrent = true;
  Json gifs;
};

// On the fake clock the edits fall at 0, 100 and 200 ms and the first check at 300, when nothing
// new may have been sent. Advancing 250 more puts the clock 350 ms after the last edit, and
// exactly one request follows, not three.
TEST_F(MediaLibraryPanelView, TypingMakesOneRequestPerPause) {
  make(QStringLiteral("gifs"));
  const int first = gifRequests();
  EXPECT_EQ(first, 1);
  for (const char* text : {"c", "ca", "cat"}) {
    panel->searchField()->findChild<QLineEdit*>()->setText(QString::fromLatin1(text));
    // QLineEdit::setText() emits textChanged but not textEdited, so the signal that marks typing
    // by the user is sent by hand.
    emit panel->searchField()->findChild<QLineEdit*>()->textEdited(QString::fromLatin1(text));
    screen->root.clock.advance(100);
  }
  EXPECT_EQ(gifRequests(), first) << "still typing";
  screen->root.clock.advance(250);
  settle();
  EXPECT_EQ(gifRequests(), first + 1);
  EXPECT_EQ(panel->search(), QStringLiteral("cat"));
}

TEST_F(MediaLibraryPanelView, ATabChangeClearsTheCategoryButKeepsTheViewAndTheSearch) {
  make(QStringLiteral("gifs"));
  panel->setView(QStringLiteral("recent"));
  settle();
  panel->setCategory(QStringLiteral("community"));
  settle();
  // The sticker route answers with an empty list, so the main area must be a plain label here; for
  // any other widget the cast below gives null.
  panel->changeTab(QStringLiteral("stickers"));
  settle();
  EXPECT_EQ(panel->tab(), QStringLiteral("stickers"));
  EXPECT_FALSE(panel->category().has_value());
  EXPECT_EQ(panel->view(), QStringLiteral("recent"));
  auto* empty = qobject_cast<QLabel*>(panel->mainArea());
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(), screen->t("libraryEmpty")) << "an empty reply";
}

TEST_F(MediaLibraryPanelView, StandaloneOffersNoSoundsNoServerItemsAndNoUpload) {
  // canCreate is on, so the missing upload button is down to the standalone form and not to a
  // missing permission.
  make(QStringLiteral("gifs"), true, true);
  EXPECT_FALSE(panel->tabs().contains(QStringLiteral("sounds")));
  ASSERT_EQ(panel->items().size(), 1u);
  EXPECT_EQ(panel->items()[0]["id"], "g1");
  panel->changeTab(QStringLiteral("stickers"));
  settle();
  // The button may be absent or merely hidden. isVisibleTo(panel) judges it relative to the panel,
  // whether or not the window itself is on screen.
  EXPECT_TRUE(panel->findChild<KButton*>(QStringLiteral("library-create")) == nullptr ||
              !panel->findChild<KButton*>(QStringLiteral("library-create"))->isVisibleTo(panel))
      << "no server to upload to";
}

TEST_F(MediaLibraryPanelView, APickSendsTheItemUnlessTheSessionChanged) {
  make(QStringLiteral("gifs"));
  ASSERT_EQ(panel->items().size(), 2u);
  auto* art = panel->findChild<QPushButton*>(QStringLiteral("library-item-g1"));
  ASSERT_NE(art, nullptr);
  QTest::mouseClick(art, Qt::LeftButton);
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(selections[0].item->value("id", ""), "g1");
  // The panel is not told of the change; it has to ask isCurrent() again when the item is clicked.
  sessionCurrent = false;
  QTest::mouseClick(panel->findChild<QPushButton*>(QStringLiteral("library-item-g1")), Qt::LeftButton);
  EXPECT_EQ(selections.size(), 1u) << "ignored once the session changed";
  // Naming the tab that is already open still takes effect: the two items listed before are gone
  // afterwards.
  panel->changeTab(QStringLiteral("gifs"));
  settle();
  EXPECT_TRUE(panel->items().empty()) << "the reply of another session is dropped";
}

TEST_F(MediaLibraryPanelView, TheEmojiTabInsertsQuickAndServerEmoji) {
  rest.on("GET", "/guilds/5/emojis", Json::array({{{"id", "77"}, {"name", "wave"}, {"url", "/api/v1/files/77"}}}));
  make(QStringLiteral("emojis"));
  const QList<QPushButton*> quick = panel->findChildren<QPushButton*>(QStringLiteral("library-emoji"));
  ASSERT_EQ(quick.size(), 20);
  // The cells are expected in the order of the quick emoji list, where index 3 is the fire emoji.
  // Both kinds of emoji arrive as text, and a server emoji is written as <:name:id>, so wave with
  // id 77 becomes <:wave:77>.
  QTest::mouseClick(quick[3], Qt::LeftButton);
  auto* server = panel->findChild<QPushButton*>(QStringLiteral("library-server-emoji-77"));
  ASSERT_NE(server, nullptr);
  QTest::mouseClick(server, Qt::LeftButton);
  ASSERT_EQ(selections.size(), 2u);
  EXPECT_EQ(*selections[0].text, QStringLiteral("🔥"));
  EXPECT_EQ(*selections[1].text, QStringLiteral("<:wave:77>"));
}

TEST_F(MediaLibraryPanelView, EveryEmojiCellLiesInsideThePanelAtItsWidth) {
  Json server = Json::array();
  for (int i = 0; i < 12; ++i)
    server.push_back({{"id", std::to_string(70 + i)}, {"name", "e" + std::to_string(i)}, {"url", "/api/v1/files/70"}});
  rest.on("GET", "/guilds/5/emojis", server);
  make(QStringLiteral("emojis"));
  for (const int width : {440, 320}) {
    panel->resize(width, 500);
    settle();
    auto* scroll = qobject_cast<QScrollArea*>(panel->mainArea());
    ASSERT_NE(scroll, nullptr);
    // The viewport and the cells are both mapped into panel coordinates, so their edges can be
    // compared directly. QRect::right() is the last column inside the rectangle, so equal right
    // edges still mean the cell fits.
    const QRect port(scroll->viewport()->mapTo(panel, QPoint()), scroll->viewport()->size());
    EXPECT_LE(port.right(), panel->rect().right()) << "the scroll view itself fits at " << width;
    QList<QPushButton*> cells = panel->findChildren<QPushButton*>(QStringLiteral("library-emoji"));
    for (QPushButton* b : panel->findChildren<QPushButton*>())
      if (b->objectName().startsWith(QLatin1String("library-server-emoji-"))) cells << b;
    // 20 quick emoji and the 12 server emoji with ids 70 to 81.
    ASSERT_EQ(cells.size(), 32);
    int rows = 0, lastTop = -1;
    for (QPushButton* cell : cells) {
      const QRect r(cell->mapTo(panel, QPoint()), cell->size());
      EXPECT_GE(r.left(), port.left()) << cell->text().toStdString() << " at " << width;
      EXPECT_LE(r.right(), port.right()) << cell->text().toStdString() << " at " << width;
      // Counts a new row whenever a cell's top differs from that of the cell before it; starting
      // at -1 makes the first cell count.
      if (r.top() != lastTop) ++rows, lastTop = r.top();
    }
    EXPECT_GT(rows, 1) << "the cells wrap into rows";
  }
}

TEST_F(MediaLibraryPanelView, AStickerNameOfSpacesOpensNoChooserAndTheSizeIsCheckedFirst) {
  QTemporaryDir dir;
  // The file is closed before it is described, so that all its bytes have been written out and the
  // reported size is the full one. The content is only filler, as these cases turn on name and
  // size.
  auto fileOf = [&](const char* name, qint64 size) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(size, 'x'));
    f.close();
    return describeLocalFile(path);
  };
  rest.on("POST", "/guilds/5/stickers", Json{{"id", "u1"}, {"moderation", "approved"}});
  make(QStringLiteral("stickers"), false, true);
  panel->stickerName()->setText(QStringLiteral("   "));
  await(panel->create());
  EXPECT_EQ(picker.opened, 0) << "no chooser for a blank name";
  panel->stickerName()->setText(QStringLiteral("wave"));
  // The limit is 512 * 1024 = 524,288 bytes and is inclusive: one byte more sends nothing, while
  // exactly that size is uploaded below.
  picker.files = {fileOf("big.png", 524'289)};
  await(panel->create());
  EXPECT_EQ(rest.count("POST", "/guilds/5/stickers"), 0) << "refused before it is read";
  picker.files = {fileOf("fits.png", 524'288)};
  await(panel->create());
  EXPECT_EQ(rest.count("POST", "/guilds/5/stickers"), 1);
  // A successful upload also moves the panel to the community category.
  EXPECT_EQ(panel->category(), std::optional<QString>(QStringLiteral("community")));
  // value(0) gives an empty array when no body was recorded, so the two checks below fail instead
  // of reading past the end of the list.
  const QByteArray body = rest.rawBodies("POST", "/guilds/5/stickers").value(0);
  EXPECT_TRUE(body.contains("name=\"expected_user_id\""));
  EXPECT_TRUE(body.contains("filename=\"fits.png\""));
}

TEST_F(MediaLibraryPanelView, EachSoundPlaysInItsCellAndItsSendButtonPicksIt) {
  rest.on("GET", "/media-lib/sounds",
          Json{{"items", Json::array({{{"id", "o1"},
                                       {"kind", "sound"},
                                       {"name", "horn"},
                                       {"duration_ms", 2000},
                                       {"url", "/api/v1/media-lib/media/o1.wav"}},
                                      {{"id", "o2"},
                                       {"kind", "sound"},
                                       {"name", "bell"},
                                       {"duration_ms", 1000},
                                       {"url", "/api/v1/media-lib/media/o2.wav"}}})},
               {"etag", "e3"}});
  // Only the horn's bytes are served, because the bell is never played here, only sent.
  rest.on("GET", "/media-lib/media/o1.wav", Json("RIFF-horn"));
  make(QStringLiteral("sounds"));
  ASSERT_EQ(panel->items().size(), 2u);
  auto* horn = panel->findChild<ChatAudio*>(QStringLiteral("library-sound-o1"));
  auto* bell = panel->findChild<ChatAudio*>(QStringLiteral("library-sound-o2"));
  ASSERT_NE(horn, nullptr) << "an inline player in the sound's cell";
  ASSERT_NE(bell, nullptr);
  // The 2000 ms from the catalogue show as 0:02 before any audio has been requested.
  EXPECT_EQ(horn->timeText(), QStringLiteral("0:02")) << "the sound's length before it plays";
  EXPECT_TRUE(panel->findChildren<QPushButton*>(QStringLiteral("library-item-o1")).isEmpty()) << "no art for a sound";
  QTest::mouseClick(horn->button(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return horn->playing(); }, 3000));
  // Through the soundboard's clip player, not the message players.
  ASSERT_EQ(sounds.size(), 1u);
  EXPECT_EQ(sounds[0]->played, QStringList{QStringLiteral("o1")});
  EXPECT_TRUE(players.audio.empty());
  EXPECT_TRUE(selections.empty()) << "playing sends nothing";
  // Deafening oneself stops the playback.
  deaf = true;
  // Changing the flag alone tells no one; this signal makes the player read selfDeaf again. The
  // check follows without a wait, so playback must have stopped by the time the signal returns.
  emit screen->root.state->notified();
  EXPECT_FALSE(horn->playing());
  EXPECT_GE(sounds[0]->stops, 1);
  // The bell is sent although the horn was played, so the pick has to follow the clicked cell and
  // not the sound last heard.
  auto* send = panel->findChild<KIcon*>(QStringLiteral("library-send-o2"));
  ASSERT_NE(send, nullptr);
  QTest::mouseClick(send, Qt::LeftButton);
  ASSERT_EQ(selections.size(), 1u);
  EXPECT_EQ(selections[0].item->value("id", ""), "o2");
}

// Goes through showComposerLibrary() rather than building the panel directly, so the choice of a
// sheet and the returned result are tested too. The picker, the players and the audio owner stay
// at their defaults, as a GIF pick is all that happens.
TEST(MediaLibraryPanelSheet, APhoneWindowShowsTheLibraryInABottomSheetThatAPickCloses) {
  KMotion::setUserReduceMotion(true);
  FakeRest rest;
  rest.on(
      "GET", "/media-lib/gifs",
      Json{{"items",
            Json::array({{{"id", "g1"}, {"kind", "gif"}, {"name", "cat"}, {"url", "/api/v1/media-lib/media/g1.png"}}})},
           {"etag", "e1"}});
  ChatScreen screen(QSize(390, 800), rest.apiBase());
  HttpApi api(rest.apiBase(), screen.root.clock);
  auto* opener = new QWidget(screen.window.get());
  opener->setGeometry(10, 760, 30, 30);
  screen.show(opener);
  ComposerLibraryDeps deps;
  deps.api = &api;
  deps.clock = &screen.root.clock;
  deps.t = [&screen](const QString& key) { return screen.root.state->t(key); };
  deps.expectedUserId = QStringLiteral("1");
  deps.guildId = QStringLiteral("5");
  deps.isCurrent = [] { return true; };
  // The outer optional stays empty until the coroutine has finished; the inner one is what it
  // returned, which may itself hold no pick.
  std::optional<std::optional<ComposerSelection>> result;
  // Everything comes in as parameters, which a coroutine copies into its own frame, so they last
  // across the co_await. Captures would live in the lambda object instead. The pointer to the
  // result must stay valid until the task ends.
  auto run = [](QWidget* at, ComposerLibraryDeps d,
                std::optional<std::optional<ComposerSelection>>* out) -> QCoro::Task<void> {
    QCoro::Task<std::optional<ComposerSelection>> shown = showComposerLibrary(at, std::move(d), QStringLiteral("gifs"));
    *out = co_await std::move(shown);
  };
  // Not awaited here, because the task ends only once something is picked and the code that picks
  // comes further down.
  detach(run(opener, deps, &result), "library under test");
  screen.pump();
  KMobileSheet* sheet = screen.window->findChild<KMobileSheet*>();
  ASSERT_NE(sheet, nullptr) << "a bottom sheet on the phone layout";
  EXPECT_EQ(sheet->titleLabel()->text(), screen.t("libraryTitle"));
  auto* panel = sheet->findChild<ComposerLibraryPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_GE(sheet->height(), kLibraryPanelMetrics.sheetMinHeight);
  EXPECT_LE(sheet->height(), 800);
  // Both conditions are needed: loading() may be false before the first request starts, so the
  // list must have items as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->loading() && !panel->items().empty(); }, 3000));
  screen.pump();
  auto* art = panel->findChild<QPushButton*>(QStringLiteral("library-item-g1"));
  ASSERT_NE(art, nullptr);
  QTest::mouseClick(art, Qt::LeftButton);
  screen.pump();
  // The first check says that the task ended, the second that it brought a selection; both must
  // hold before the result is dereferenced below.
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->item->value("id", ""), "g1");
  EXPECT_TRUE(KDialogHost::openIn(screen.window.get()).isEmpty());
  KMotion::setUserReduceMotion(false);
}

}  // namespace library_panel
}  // namespace kivora::test
