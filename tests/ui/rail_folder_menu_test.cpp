// A rail folder's menu as a person uses it, over a state whose service
// answers locally: the rename prompt starts from the folder's name, keeps
// at most 32 code points as the user types and saves the trimmed name; the
// colour dialog marks the current swatch and saves the chosen one (the
// default clears the colour, the current one chosen again still saves);
// cancelling either sends nothing.
#include <QAccessible>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "state/messaging_scene.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/shell/rail_folder_menu.h"
#include "ui/shell/server_rail.h"

namespace kivora::test {
namespace rail_folder_menu {
namespace {

// Works a folder's menu in a real ServerRail and judges the result by the rail that is sent back
// with PUT. The fixture sets up folder fa, holding g1 and g2, followed by g3. A test runs an entry
// with choose(), acts on the window returned by dialog(), waits for a body to show up in puts()
// and inspects it through savedFolder(). Saving is asynchronous, so tests that expect a request
// poll for it, while cancelling tests settle the widgets and expect no body at all.
const QString kRail = QStringLiteral("/users/@me/guild-rail");

// Builds a guild with a single text channel, both named from the id: "g1" gives "Guild g1" and
// channel "c-g1", whose guild_id points back to "g1".
Json guildRecord(const QString& id) {
  return Json{{"id", id.toStdString()},
              {"name", ("Guild " + id).toStdString()},
              {"channels", Json::array({{{"id", ("c-" + id).toStdString()},
                                         {"guild_id", id.toStdString()},
                                         {"type", "text"},
                                         {"name", "general"}}})}};
}

class RailViewFolders : public testing::Test {
 protected:
  void SetUp() override {
    // The switch is static and outlives the fixture, so TearDown has to set it back to false for
    // the tests that follow.
    KMotion::setUserReduceMotion(true);
    // The service's own rail is empty at revision 0. The arrangement the tests use is handed to
    // the state below with the higher revision 1.
    rest.on("GET", kRail, Json{{"items", Json::array()}, {"revision", 0}});
    StateFixtureOptions o;
    o.apiBase = rest.apiBase();
    o.texts = true;
    h = std::make_unique<StateFixture>(o);
    h->usePreferences();
    context = std::make_unique<KivoraStateContext>(*h->state);
    window = themedWindow(context.get(), Brightness::dark, QStringLiteral("en"), QSize(1280, 800));
    h->state->community().setGuilds({Guild(guildRecord("g1")), Guild(guildRecord("g2")), Guild(guildRecord("g3"))});
    Json folder = {
        {"type", "folder"}, {"id", "fa"}, {"name", "Friends"}, {"color", 0xF3C969}, {"guilds", {"g1", "g2"}}};
    h->state->community().receiveRail(
        Json{{"items", Json::array({folder, Json{{"type", "guild"}, {"id", "g3"}}})}, {"revision", 1}});
    // The window is the rail's parent and deletes it, so the raw pointer must not be used after
    // window.reset().
    rail = new ServerRail(*h->state, window.get());
    rail->setGeometry(0, 0, 68, 800);
    window->show();
    settleWidgets();
  }
  void TearDown() override {
    // Takes things down in reverse order of dependence: open dialogs first, then the window with
    // the rail in it, then the context, and the state last, because the rail and the context were
    // built on references to it.
    for (KDialogHost* d : KDialogHost::openIn(window.get())) d->close(std::nullopt);
    settleWidgets();
    window.reset();
    context.reset();
    settleWidgets();
    h.reset();
    KMotion::setUserReduceMotion(false);
  }

  // Returns a copy of the folder as the state has it now. Once the folder is gone the result is a
  // default one with an empty id.
  RailFolder folder() const {
    for (const RailNode& n : h->state->community().guildRail())
      if (const RailFolder* f = asFolder(n); f && f->id == QLatin1String("fa")) return *f;
    return {};
  }
  // Runs the menu entry with that label, as the folder's head would.
  void choose(const char* label) {
    RailItem* head = rail->list()->itemFor(QStringLiteral("rail-folder-fa"));
    ASSERT_TRUE(head);
    // The menu is built from the folder's current state on each call. A label that matches no
    // entry runs nothing, and the caller then notices that no dialog has opened.
    for (const MenuAction& a : railFolderMenu(head, *h->state, folder()))
      if (a.label == QLatin1String(label)) a.onTap();
    settleWidgets();
  }
  KDialogHost* dialog() const {
    const QList<KDialogHost*> open = KDialogHost::openIn(window.get());
    return open.isEmpty() ? nullptr : open.last();
  }
  std::vector<Json> puts() const { return rest.bodies("PUT", kRail); }
  // Looks in the latest body, since each save carries the whole rail under "items". The result is
  // null when nothing was sent or when the folder is no longer in the rail.
  Json savedFolder() const {
    const std::vector<Json> bodies = puts();
    if (bodies.empty()) return Json();
    for (const Json& node : bodies.back()["items"])
      if (node.value("id", std::string()) == "fa") return node;
    return Json();
  }

  // Declared first and so destroyed last: the state holds this service's address.
  FakeRest rest;
  std::unique_ptr<StateFixture> h;
  std::unique_ptr<KivoraStateContext> context;
  std::unique_ptr<QWidget> window;
  ServerRail* rail = nullptr;
};

// The labels are translation keys, and the list comparison fixes their order too. No entry is run,
// so the rail itself serves as the anchor.
TEST_F(RailViewFolders, TheMenuOffersRenameColourAndUngroupInThatOrder) {
  QStringList labels;
  for (const MenuAction& a : railFolderMenu(rail, *h->state, folder())) labels << a.label;
  EXPECT_EQ(labels, (QStringList{"folderRename", "folderColor", "folderUngroup"}));
}

TEST_F(RailViewFolders, RenameStartsFromTheNameAndSavesItTrimmed) {
  choose("folderRename");
  KDialogHost* prompt = dialog();
  ASSERT_TRUE(prompt);
  QLineEdit* field = prompt->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->text(), QStringLiteral("Friends"));
  // Typed over the old name, as a paste of it would be.
  field->selectAll();
  // insert() replaces the selection in a single edit. The two blanks at each end stay in the
  // field's text and must be gone from the saved name.
  field->insert(QStringLiteral("  Weekend crew  "));
  buttonWithKey(prompt, QStringLiteral("confirm"))->click();
  ASSERT_TRUE(waitUntil([&] { return !puts().empty(); }, 5000));
  const Json saved = savedFolder();
  EXPECT_EQ(saved.value("name", std::string()), "Weekend crew");
  // The folder is sent whole, so a rename has to carry the members and the colour along unchanged.
  EXPECT_EQ(saved["guilds"], Json::array({"g1", "g2"}));
  EXPECT_EQ(saved["color"], Json(0xF3C969)) << "a rename keeps the colour";
}

TEST_F(RailViewFolders, ThePromptKeepsThirtyTwoCodePointsAsTheUserTypes) {
  choose("folderRename");
  KDialogHost* prompt = dialog();
  ASSERT_TRUE(prompt);
  QLineEdit* field = prompt->findChild<QLineEdit*>();
  ASSERT_TRUE(field);
  field->clear();
  QTest::keyClicks(field, QString(40, QLatin1Char('x')));
  EXPECT_EQ(field->text(), QString(32, QLatin1Char('x')));
  // Thirty-three faces, each a pair of surrogates: thirty-two stay whole.
  QString faces;
  // Each face takes two UTF-16 units, so the inserted text is 66 units long.
  for (int i = 0; i < 33; ++i) faces += QString::fromUcs4(U"\U0001F600");
  field->selectAll();
  field->insert(faces);
  // Thirty-two code points make 64 units here. A limit counted in QString units would have stopped
  // at 16 faces.
  EXPECT_EQ(field->text().size(), 64);
  // Ending on a low surrogate shows that the cut fell between two faces and not inside a pair.
  EXPECT_TRUE(field->text().back().isLowSurrogate());
}

TEST_F(RailViewFolders, ACancelledRenameSendsNothing) {
  choose("folderRename");
  KDialogHost* prompt = dialog();
  ASSERT_TRUE(prompt);
  // The text is changed first, so that cancelling has a real edit to discard.
  prompt->findChild<QLineEdit*>()->setText(QStringLiteral("Other"));
  buttonWithKey(prompt, QStringLiteral("cancel"))->click();
  settleWidgets();
  EXPECT_TRUE(puts().empty());
  EXPECT_EQ(folder().name, QStringLiteral("Friends"));
}

TEST_F(RailViewFolders, TheColourDialogMarksTheCurrentSwatchAndSavesTheChosenOne) {
  choose("folderColor");
  KDialogHost* d = dialog();
  ASSERT_TRUE(d);
  QStringList keys;
  for (auto* s : d->findChildren<RailFolderSwatchButton*>()) {
    keys << s->objectName();
    // The folder starts with 0xF3C969, the amber swatch's colour, so that swatch alone may be
    // marked as current.
    EXPECT_EQ(s->current(), s->objectName() == QLatin1String("folder-color-folderColorAmber"))
        << s->objectName().toStdString();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(s);
    ASSERT_TRUE(face);
    // Assistive tools read the selected state, so it must agree with the mark that is drawn.
    EXPECT_EQ(bool(face->state().selected), s->current());
    EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
    EXPECT_FALSE(face->text(QAccessible::Name).startsWith(QLatin1Char('[')));
  }
  EXPECT_EQ(keys, (QStringList{"folder-color-folderColorDefault", "folder-color-folderColorAmber",
                               "folder-color-folderColorMint", "folder-color-folderColorCoral",
                               "folder-color-folderColorMist"}));
  d->findChild<RailFolderSwatchButton*>(QStringLiteral("folder-color-folderColorMint"))->click();
  ASSERT_TRUE(waitUntil([&] { return !puts().empty(); }, 5000));
  EXPECT_EQ(savedFolder()["color"], Json(0x8CE9E0));
  EXPECT_EQ(savedFolder().value("name", std::string()), "Friends");
}

TEST_F(RailViewFolders, TheDefaultSwatchClearsTheColour) {
  choose("folderColor");
  KDialogHost* d = dialog();
  ASSERT_TRUE(d);
  d->findChild<RailFolderSwatchButton*>(QStringLiteral("folder-color-folderColorDefault"))->click();
  ASSERT_TRUE(waitUntil([&] { return !puts().empty(); }, 5000));
  // The default is saved as no colour at all: null in the request and an empty optional in the
  // state, not the number of some default shade.
  EXPECT_TRUE(savedFolder()["color"].is_null());
  EXPECT_FALSE(folder().color.has_value());
}

// A save that skipped unchanged colours would send nothing, and the wait below would run out.
TEST_F(RailViewFolders, TheCurrentSwatchChosenAgainStillSaves) {
  choose("folderColor");
  KDialogHost* d = dialog();
  ASSERT_TRUE(d);
  d->findChild<RailFolderSwatchButton*>(QStringLiteral("folder-color-folderColorAmber"))->click();
  ASSERT_TRUE(waitUntil([&] { return !puts().empty(); }, 5000));
  EXPECT_EQ(savedFolder()["color"], Json(0xF3C969));
}

TEST_F(RailViewFolders, ACancelledColourDialogSendsNothing) {
  choose("folderColor");
  KDialogHost* d = dialog();
  ASSERT_TRUE(d);
  buttonWithKey(d, QStringLiteral("cancel"))->click();
  settleWidgets();
  EXPECT_TRUE(puts().empty());
  EXPECT_EQ(folder().color, std::optional<int>(0xF3C969));
}

TEST_F(RailViewFolders, UngroupPutsTheMembersInTheFoldersPlace) {
  choose("folderUngroup");
  ASSERT_TRUE(waitUntil([&] { return !puts().empty(); }, 5000));
  // The array comparison is ordered: g1 and g2 take the folder's place in their old order, g3
  // stays behind them, and no folder node is left.
  EXPECT_EQ(puts().back()["items"],
            Json::array({Json{{"type", "guild"}, {"id", "g1"}}, Json{{"type", "guild"}, {"id", "g2"}},
                         Json{{"type", "guild"}, {"id", "g3"}}}));
}

}  // namespace
}  // namespace rail_folder_menu
}  // namespace kivora::test
