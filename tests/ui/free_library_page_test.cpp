// The free asset library as a person meets it through the shell's router:
// the packs with their labels and previews, the server drop-down, one
// install at a time with its status line, a late answer after a server
// switch, a failed catalogue and its retry, and the file names offered.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "model/records/guild.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "support/await.h"
#include "support/fakes/fake_rest.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/save_attachment.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/learning/free_library_page.h"
#include "ui/shell/page_router.h"

namespace kivora {
namespace {

using test::FakeRest;
using test::WidgetFixture;

Json catalog() {
  // Each pack covers a case of its own: two real assets with full credit, assets that are a string
  // and no list, a count of 12 with an empty list, and a pack with neither count nor credit.
  return Json::parse(R"({"packs": [
    {"id": "kivora-icon", "name": "Icons", "license": "CC0", "author": "Pellam", "kind": "icon",
     "assets": [{"id": "a1", "url": "/api/v1/files/1"}, {"id": "a2", "url": "/api/v1/files/2"}]},
    {"id": "stickers", "name": "Stickers", "license": "CC BY", "author": "Ana", "kind": "sticker", "assets": "none"},
    {"id": "sounds", "name": "Sounds", "kind": "sound", "count": 12, "assets": []},
    {"id": "emoji", "name": "Emoji", "kind": "emoji", "assets": []}
  ]})");
}

class FreeLibraryPageTest : public testing::Test {
 protected:
  // Builds the state against the fake service's address, which is why rest has to exist before f.
  // The flag decides whether the user has any servers.
  explicit FreeLibraryPageTest(bool guilds = true)
      : f(WidgetFixture::Options{.state = {.signedIn = true, .guilds = guilds, .texts = true, .apiBase = rest.apiBase()},
                                 .size = QSize(1280, 800)}) {
    rest.on("GET", QStringLiteral("/store/free"), catalog());
    // The reply carries a new icon address. The install tests look for it in the server's record
    // to see that the answer was merged there.
    rest.on("POST", QStringLiteral("/guilds/g1/library/kivora-icon"),
            Json{{"item_id", "kivora-icon"}, {"installed", Json::array({Json{{"icon_url", "/api/v1/files/9"}}})}});
  }
  FreeLibraryPage* open() {
    f.root.state->navigation().open(QStringLiteral("freeLibrary"));
    // Goes through the router as a person would, so the page's name is tested as well. The result
    // is null if the route shows another page, and callers have to check it.
    QWidget* view = routePage(*f.root.state, QString(), f.window.get());
    f.show(view);
    view->show();
    auto* page = view->findChild<FreeLibraryPage*>();
    // Waits until the catalogue is no longer pending, which a failure ends too, so the retry test
    // can use the same helper.
    if (page) test::waitUntil([&] { return page->catalog() != FreeLibraryPage::Catalog::pending; });
    f.settle();
    return page;
  }
  KButton* installOf(FreeLibraryPage* page, const char* pack) {
    // Finds the button by the pack id it carries, not by its place in the list, and gives null for
    // a pack without one.
    for (KButton* b : page->installButtons())
      if (b->property("packId").toString() == QLatin1String(pack)) return b;
    return nullptr;
  }
  // Leaves out labels that were hidden on purpose, so a row that is hidden instead of left out
  // does not count as shown.
  QStringList texts(QWidget* root, const char* name) {
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(QString::fromLatin1(name)))
      if (!l->isHidden()) out << l->text();
    return out;
  }
  // Counts requests for the first server, g1, and no other. Tests that install elsewhere count for
  // themselves.
  int installs(const char* pack = "kivora-icon") const {
    return rest.count("POST", QStringLiteral("/guilds/g1/library/") + QLatin1String(pack));
  }

  // The order matters both ways: rest is built first because f takes its address, and it is
  // destroyed last, so the state does not outlive the service it talks to.
  FakeRest rest;
  WidgetFixture f;
};

TEST_F(FreeLibraryPageTest, ThePacksShowWithTheirLabelsAndTheOpenServerIsChosen) {
  FreeLibraryPage* page = open();
  ASSERT_NE(page, nullptr) << "\"freeLibrary\" shows the free library";
  EXPECT_EQ(page->catalog(), FreeLibraryPage::Catalog::answered);
  ASSERT_TRUE(page->chosenGuild().has_value());
  EXPECT_EQ(*page->chosenGuild(), "g1") << "the open server is preselected";
  ASSERT_NE(page->servers(), nullptr);
  EXPECT_EQ(page->servers()->count(), static_cast<int>(f.root.state->community().guilds().size()));
  EXPECT_EQ(page->servers()->currentData().toString(), "g1");
  EXPECT_EQ(texts(page, "free-library-pack-name"), QStringList({"Icons", "Stickers", "Sounds", "Emoji"}));
  EXPECT_EQ(texts(page, "free-library-pack-credit").first(), "CC0 · Pellam");
  // Two lines for four packs: the sticker hint, and the sound pack's "12" taken from its count,
  // since its list of assets is empty. Icons and Emoji show none.
  EXPECT_EQ(texts(page, "free-library-pack-extra"),
            QStringList({f.t("libraryStickerHint"), QStringLiteral("12 ") + f.t("soundboard")}));
  // The label depends on the pack's kind: an icon is put to use on the server, while emoji are
  // added to it.
  EXPECT_EQ(installOf(page, "kivora-icon")->labelKey(), "libraryUseIcon");
  EXPECT_EQ(installOf(page, "emoji")->labelKey(), "libraryAddServer");
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("free-library-pack-stickers"))
                ->findChildren<KIcon*>(QStringLiteral("free-library-download"))
                .size(),
            0)
      << "assets that are no list show no previews";
  for (KButton* b : page->installButtons()) EXPECT_TRUE(b->isEnabled());
}

TEST_F(FreeLibraryPageTest, OneInstallAtATimeThenTheAnnouncedStatus) {
  FreeLibraryPage* page = open();
  ASSERT_NE(page, nullptr);
  // Held before the click, so the install stays under way for as long as the test needs to look at
  // the page.
  rest.hold("POST", QStringLiteral("/guilds/g1/library/kivora-icon"));
  QTest::mouseClick(installOf(page, "kivora-icon"), Qt::LeftButton);
  // The request has to reach the service before the page is checked, or the checks could run ahead
  // of the install.
  ASSERT_TRUE(test::waitUntil([&] { return rest.waiting("POST", QStringLiteral("/guilds/g1/library/kivora-icon")) == 1; }));
  f.settle();
  EXPECT_EQ(page->installing().value_or(QString()), "kivora-icon");
  for (KButton* b : page->installButtons()) EXPECT_FALSE(b->isEnabled()) << b->property("packId").toString().toStdString();
  EXPECT_FALSE(page->servers()->isEnabled());
  EXPECT_EQ(page->findChildren<QProgressBar*>(QStringLiteral("free-library-installing")).size(), 1)
      << "only the installing pack shows progress";
  // A second press while one runs asks nothing more of the service.
  page->install(catalog()["packs"][0]);
  // This click meets a disabled button. The direct call above goes round the buttons and meets the
  // page's own check that one install is already running.
  QTest::mouseClick(installOf(page, "emoji"), Qt::LeftButton);
  f.settle();
  EXPECT_EQ(installs(), 1);
  EXPECT_EQ(installs("emoji"), 0);
  rest.release("POST", QStringLiteral("/guilds/g1/library/kivora-icon"));
  ASSERT_TRUE(test::waitUntil([&] { return !page->installing().has_value(); }));
  f.settle();
  // Counted once more after the release, because a second press that had been queued would be sent
  // now.
  EXPECT_EQ(installs(), 1);
  EXPECT_EQ(page->status(), "libraryInstalled");
  auto* status = page->findChild<KLiveText*>(QStringLiteral("free-library-status"));
  EXPECT_TRUE(status->isVisible());
  EXPECT_EQ(status->text(), f.t("libraryInstalled"));
  for (KButton* b : page->installButtons()) EXPECT_TRUE(b->isEnabled());
  EXPECT_TRUE(page->servers()->isEnabled());
  // The address comes from the reply's installed list, so the local record changed without the
  // servers being loaded again.
  EXPECT_EQ(f.root.state->community().guilds().first().json().value("icon_url", ""), "/api/v1/files/9");
}

TEST_F(FreeLibraryPageTest, AnAnswerAfterAServerSwitchStillLandsOnTheChosenServer) {
  FreeLibraryPage* page = open();
  ASSERT_NE(page, nullptr);
  rest.hold("POST", QStringLiteral("/guilds/g1/library/kivora-icon"));
  QTest::mouseClick(installOf(page, "kivora-icon"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return rest.waiting("POST", QStringLiteral("/guilds/g1/library/kivora-icon")) == 1; }));
  // The user moves to another server meanwhile.
  test::await(f.root.state->navigation().selectGuild(QStringLiteral("g2")));
  // The answer is let go once g2 is open. An install that looked up the open server on arrival,
  // instead of remembering the one it was started for, would now write to g2.
  rest.release("POST", QStringLiteral("/guilds/g1/library/kivora-icon"));
  ASSERT_TRUE(test::waitUntil([&] { return !page->installing().has_value(); }));
  EXPECT_EQ(page->status(), "libraryInstalled");
  Json g1, g2;
  // Both records are looked up by id, so the check does not depend on the order of the servers or
  // on which one is open.
  for (const Guild& g : f.root.state->community().guilds()) {
    if (g.id() == QLatin1String("g1")) g1 = g.json();
    if (g.id() == QLatin1String("g2")) g2 = g.json();
  }
  EXPECT_EQ(g1.value("icon_url", ""), "/api/v1/files/9");
  EXPECT_NE(g2.value("icon_url", ""), "/api/v1/files/9") << "the server open now is not touched";
}

TEST_F(FreeLibraryPageTest, AFailedInstallReadsFailedAndCanBeRepeated) {
  // One pack is refused while the others keep their answers.
  rest.fail("POST", QStringLiteral("/guilds/g1/library/emoji"), 403, "forbidden");
  FreeLibraryPage* page = open();
  ASSERT_NE(page, nullptr);
  QTest::mouseClick(installOf(page, "emoji"), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return page->status() == QLatin1String("libraryFailed"); }));
  f.settle();
  EXPECT_EQ(page->findChild<KLiveText*>(QStringLiteral("free-library-status"))->text(), f.t("libraryFailed"));
  ASSERT_TRUE(installOf(page, "emoji")->isEnabled());
  QTest::mouseClick(installOf(page, "emoji"), Qt::LeftButton);
  // Counts the second request and says nothing of how it ends. What matters is that a failure does
  // not leave the page stuck in installing.
  ASSERT_TRUE(test::waitUntil([&] { return installs("emoji") == 2; }));
}

TEST_F(FreeLibraryPageTest, AFailedCatalogueOffersRetry) {
  // Takes the place of the answer set by the fixture, and has to come before open(), which loads
  // the catalogue.
  rest.fail("GET", QStringLiteral("/store/free"), 503, "unavailable");
  FreeLibraryPage* page = open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->catalog(), FreeLibraryPage::Catalog::failed);
  KButton* retry = test::buttonWithKey(page, QStringLiteral("retry"));
  ASSERT_NE(retry, nullptr);
  // The good answer is in place before the press, because the retry asks for the same path again.
  rest.on("GET", QStringLiteral("/store/free"), catalog());
  QTest::mouseClick(retry, Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return page->catalog() == FreeLibraryPage::Catalog::answered; }));
  EXPECT_EQ(page->installButtons().size(), 4);
}

TEST_F(FreeLibraryPageTest, ChoosingAnotherServerInstallsThere) {
  rest.on("POST", QStringLiteral("/guilds/g2/library/emoji"), Json{{"installed", Json::array()}});
  FreeLibraryPage* page = open();
  ASSERT_NE(page, nullptr);
  QComboBox* servers = page->servers();
  const int g2 = servers->findData(QStringLiteral("g2"));
  // findData gives -1 for a server that is not in the list, which would otherwise clear the
  // selection on the next line.
  ASSERT_GE(g2, 0);
  servers->setCurrentIndex(g2);
  // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
  // user, so the test sends it by hand.
  emit servers->activated(g2);
  EXPECT_EQ(page->chosenGuild().value_or(QString()), "g2");
  QTest::mouseClick(installOf(page, "emoji"), Qt::LeftButton);
  // The path names g2, so the choice in the drop-down decides where the install goes, not the
  // server that is open.
  ASSERT_TRUE(test::waitUntil([&] { return rest.count("POST", QStringLiteral("/guilds/g2/library/emoji")) == 1; }));
}

TEST(FreeLibraryNames, TheOfferedNameIsPackDashAssetPng) {
  EXPECT_EQ(freeLibraryFileName(Json{{"id", "p1"}}, Json{{"id", "a1"}}), "p1-a1.png");
  // A banner has a key of its own, while a sound falls back to the general one for adding to a
  // server.
  EXPECT_EQ(freeLibraryInstallKey(QStringLiteral("banner")), "libraryUseBanner");
  EXPECT_EQ(freeLibraryInstallKey(QStringLiteral("sound")), "libraryAddServer");
}

TEST_F(FreeLibraryPageTest, TheDownloadOffersACleanFileName) {
  Json evil = catalog();
  // Changes the id of the first pack, the one pack with assets, so both of the page's download
  // icons get a name with slashes in it.
  evil["packs"][0]["id"] = "../../etc";
  rest.on("GET", QStringLiteral("/store/free"), evil);
  QStringList offered;
  // Records the name and answers with an empty one, as when the person cancels, so no file is
  // written.
  setSaveLocationChooser([&](QWidget*, const QString& name) {
    offered << name;
    return QString();
  });
  FreeLibraryPage* page = open();
  ASSERT_NE(page, nullptr);
  const QList<KIcon*> downloads = page->findChildren<KIcon*>(QStringLiteral("free-library-download"));
  ASSERT_EQ(downloads.size(), 2);
  // The icon still carries the name just as it was put together, slashes included. They are taken
  // out between here and the chooser, which is why the check further down looks at the offered
  // name.
  EXPECT_EQ(downloads[0]->property("fileName").toString(), "../../etc-a1.png");
  QTest::mouseClick(downloads[0], Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([&] { return !offered.isEmpty(); }));
  // The chooser holds a reference to the local list, so it is taken away before that list goes out
  // of scope.
  setSaveLocationChooser(nullptr);
  EXPECT_FALSE(offered.first().contains(u'/')) << "a name from service ids never steers where a file goes";
  // The asset's part and the ending survive unchanged. What replaces the slashes is left open.
  EXPECT_TRUE(offered.first().endsWith(QLatin1String("-a1.png"))) << offered.first().toStdString();
}

class FreeLibraryWithoutServers : public FreeLibraryPageTest {
 protected:
  // TEST_F builds its fixture without arguments, so the variant without servers needs a class of
  // its own to pass the flag.
  FreeLibraryWithoutServers() : FreeLibraryPageTest(false) {}
};

TEST_F(FreeLibraryWithoutServers, NoDropDownAndNoInstall) {
  FreeLibraryPage* page = open();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->servers(), nullptr);
  EXPECT_FALSE(page->chosenGuild().has_value());
  // Without this check an empty list would let the loop below pass without looking at a single
  // button. The packs are still shown to someone who has no server.
  ASSERT_FALSE(page->installButtons().isEmpty());
  for (KButton* b : page->installButtons()) EXPECT_FALSE(b->isEnabled());
}

}  // namespace
}  // namespace kivora
