// The server rail as a person uses it, on the real widgets over a state whose
// service answers locally: a server dragged onto another makes a folder and
// the arrangement goes to the service; a click that jitters a little opens
// the server; the keyboard moves a server through the same request as the
// mouse; an update while a drag is under way misplaces nothing; Escape
// cancels; another account sees nothing of the first one's rail; only the
// entries near the visible part exist.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "state/messaging_scene.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/kit/count_badge.h"
#include "ui/kit/k_menu_host.h"
#include "ui/shell/rail_item.h"
#include "ui/shell/server_rail.h"
#include "ui/shell/shell_metrics.h"

namespace kivora::test {
namespace rail_view {
namespace {

const QString kRail = QStringLiteral("/users/@me/guild-rail");

Json served(Json items, int revision) { return Json{{"items", std::move(items)}, {"revision", revision}}; }
Json guildNode(const char* id) { return Json{{"type", "guild"}, {"id", id}}; }

Json guildRecord(const QString& id, const QString& name) {
  return Json{{"id", id.toStdString()},
              {"name", name.toStdString()},
              {"channels", Json::array({{{"id", ("c-" + id).toStdString()},
                                         {"guild_id", id.toStdString()},
                                         {"type", "text"},
                                         {"name", "general"}}})}};
}

// A rail of its own over a messaging scene, in a shown window.
class RailView : public testing::Test {
 protected:
  void SetUp() override {
    KMotion::setUserReduceMotion(true);
    rest.on("GET", kRail, served(Json::array(), 0));
    StateFixtureOptions o;
    o.apiBase = rest.apiBase();
    o.texts = true;
    h = std::make_unique<StateFixture>(o);
    h->usePreferences();
    context = std::make_unique<KivoraStateContext>(*h->state);
    window = themedWindow(context.get(), Brightness::dark, QStringLiteral("en"), QSize(1280, 800));
    setGuilds(4);
    rail = new ServerRail(*h->state, window.get());
    rail->setGeometry(0, 0, 68, 800);
    window->show();
    settleWidgets();
  }
  void TearDown() override {
    window.reset();
    context.reset();
    settleWidgets();
    h.reset();
    KMotion::setUserReduceMotion(false);
  }

  void setGuilds(int n) {
    QList<Guild> guilds;
    for (int i = 1; i <= n; ++i)
      guilds << Guild(guildRecord(QStringLiteral("g%1").arg(i), QStringLiteral("Guild %1").arg(i)));
    h->state->community().setGuilds(guilds);
    settleWidgets();
  }
  // The first n servers, listed and arranged in order.
  void arrange(int n, int revision) {
    setGuilds(n);
    Json items = Json::array();
    for (int i = 1; i <= n; ++i) items.push_back(guildNode(QStringLiteral("g%1").arg(i).toUtf8().constData()));
    serve(items, revision);
  }
  void serve(Json items, int revision) {
    h->state->community().receiveRail(served(std::move(items), revision));
    settleWidgets();
  }
  RailItem* item(const char* id) const { return rail->guildItem(QString::fromLatin1(id)); }
  // The tile's centre of an entry, on the screen.
  static QPoint centreOf(RailItem* item) { return item->mapToGlobal(item->tile().center()); }
  // A point `fraction` of the way down the entry's row (its tile and gap).
  QPoint rowPoint(const char* id, double fraction) const {
    RailItem* i = item(id);
    const QRect row = rail->list()->entryRect(QStringLiteral("rail-slot-") + QString::fromLatin1(id));
    const QPoint top = i->mapToGlobal(i->tile().topLeft());
    return QPoint(top.x() + i->tile().width() / 2, top.y() + int(row.height() * fraction));
  }

  // The pointer as the window system sends it: every event goes to the
  // widget pressed on, which holds the pointer until the release.
  static void send(QWidget* to, QEvent::Type type, QPoint global, Qt::MouseButtons held) {
    const QPointF local = to->mapFromGlobal(QPointF(global));
    QMouseEvent e(type, local, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(to, &e);
  }
  static void press(QWidget* w, QPoint g) { send(w, QEvent::MouseButtonPress, g, Qt::LeftButton); }
  static void move(QWidget* w, QPoint g) { send(w, QEvent::MouseMove, g, Qt::LeftButton); }
  static void release(QWidget* w, QPoint g) { send(w, QEvent::MouseButtonRelease, g, Qt::NoButton); }
  void drag(RailItem* from, QPoint to) {
    const QPoint start = centreOf(from);
    press(from, start);
    move(from, start + QPoint(0, 20));
    move(from, to);
    release(from, to);
    settleWidgets();
  }

  std::vector<Json> puts() const { return rest.bodies("PUT", kRail); }
  bool waitForPuts(size_t n) const {
    return waitUntil([&] { return puts().size() >= n; }, 5000);
  }
  // The PUT body with folder ids replaced by "F": they are drawn at random.
  static Json withoutFolderIds(Json body) {
    for (Json& node : body["items"])
      if (node.value("type", std::string()) == "folder") node["id"] = "F";
    return body;
  }

  FakeRest rest;
  std::unique_ptr<StateFixture> h;
  std::unique_ptr<KivoraStateContext> context;
  std::unique_ptr<QWidget> window;
  ServerRail* rail = nullptr;
};

TEST_F(RailView, AServerDroppedOnAnotherMakesAFolderAndSendsIt) {
  arrange(4, 1);
  rest.on("PUT", kRail, served(Json::array(), 0));
  ASSERT_TRUE(item("g1") && item("g2"));
  drag(item("g2"), centreOf(item("g1")));
  ASSERT_TRUE(waitForPuts(1));
  const Json expected = {
      {"items",
       Json::array({Json{{"type", "folder"}, {"id", "F"}, {"name", ""}, {"color", nullptr}, {"guilds", {"g1", "g2"}}},
                    guildNode("g3"), guildNode("g4")})}};
  EXPECT_EQ(withoutFolderIds(puts().front()), expected);
  // The rail shows the folder at once, and the two servers inside it only.
  settleWidgets();
  EXPECT_FALSE(rail->list()->dragging());
  EXPECT_EQ(rail->guildKeys(), (QStringList{"rail-slot-g3", "rail-slot-g4"}));
  EXPECT_EQ(rail->list()->dragPicture(), nullptr);
}

TEST_F(RailView, WhileDraggingThePictureFollowsAndTheRingMarksTheTarget) {
  arrange(2, 1);
  RailItem* source = item("g2");
  const QPoint start = centreOf(source);
  press(source, start);
  move(source, start + QPoint(0, 20));
  ASSERT_TRUE(rail->list()->dragging());
  ASSERT_NE(rail->list()->dragPicture(), nullptr);
  EXPECT_TRUE(rail->list()->dragPicture()->testAttribute(Qt::WA_TransparentForMouseEvents));
  move(source, centreOf(item("g1")));
  EXPECT_EQ(rail->list()->targetKey(), QStringLiteral("rail-slot-g1"));
  ASSERT_TRUE(rail->list()->targetZone());
  EXPECT_EQ(*rail->list()->targetZone(), RailZone::on);
  const QRect picture = rail->list()->dragPicture()->geometry();
  const QPoint held = rail->list()->dragPicture()->parentWidget()->mapToGlobal(picture.center());
  EXPECT_LE((held - centreOf(item("g1"))).manhattanLength(), 2) << "the pointer holds the picture at its middle";
  // Escape ends the drag without a move.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(rail->list(), &esc);
  release(source, centreOf(item("g1")));
  settleWidgets();
  EXPECT_FALSE(rail->list()->dragging());
  EXPECT_EQ(rest.count("PUT", kRail), 0);
  EXPECT_EQ(rail->guildKeys(), (QStringList{"rail-slot-g1", "rail-slot-g2"}));
}

TEST_F(RailView, ADragHeldPastTheLongPressTimeOpensNoMenuAndStillDrops) {
  arrange(4, 1);
  rest.on("PUT", kRail, served(Json::array(), 0));
  RailItem* source = item("g2");
  const QPoint start = centreOf(source);
  press(source, start);
  move(source, start + QPoint(0, 20));
  ASSERT_TRUE(rail->list()->dragging());
  move(source, centreOf(item("g1")));
  // A person who takes their time over the drop holds the press well past
  // the long-press time: the drag goes on, and no menu takes the pointer.
  h->clock.advance(1500);
  settleWidgets();
  EXPECT_EQ(KMenuHost::active(), nullptr);
  EXPECT_TRUE(rail->list()->dragging());
  release(source, centreOf(item("g1")));
  ASSERT_TRUE(waitForPuts(1));
  EXPECT_EQ(withoutFolderIds(puts().front())["items"][0]["guilds"], (Json{"g1", "g2"}));
}

TEST_F(RailView, AJitterOfTwoPixelsIsAClickThatOpensTheServer) {
  arrange(2, 1);
  RailItem* g2 = item("g2");
  const QPoint at = centreOf(g2);
  press(g2, at);
  move(g2, at + QPoint(2, 0));
  EXPECT_FALSE(rail->list()->dragging());
  release(g2, at + QPoint(2, 0));
  EXPECT_TRUE(waitUntil([&] { return h->state->navigation().guildId() == QStringLiteral("g2"); }, 5000));
  EXPECT_EQ(rest.count("PUT", kRail), 0) << "a click moves nothing";
}

TEST_F(RailView, AltShiftDownSendsWhatTheEqualMouseMoveSends) {
  arrange(3, 1);
  rest.on("PUT", kRail, served(Json::array(), 0));
  rail->list()->setFocus();
  rail->list()->focusEntry(QStringLiteral("rail-slot-g1"));
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier);
  QApplication::sendEvent(rail->list(), &down);
  ASSERT_TRUE(waitForPuts(1));
  const Json byKey = puts().back();
  EXPECT_EQ(byKey, (Json{{"items", Json::array({guildNode("g2"), guildNode("g1"), guildNode("g3")})}}));

  // The same move by mouse, from the same arrangement: g1 into the lower
  // part of g2's row.
  serve(Json::array({guildNode("g1"), guildNode("g2"), guildNode("g3")}), 5);
  drag(item("g1"), rowPoint("g2", 0.9));
  ASSERT_TRUE(waitForPuts(2));
  EXPECT_EQ(puts().back(), byKey);
}

TEST_F(RailView, AltShiftUpAtTheTopMovesNothingAndNoKeyOpensAMenu) {
  arrange(2, 1);
  rail->list()->setFocus();
  rail->list()->focusEntry(QStringLiteral("rail-slot-g1"));
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
  QApplication::sendEvent(rail->list(), &up);
  QKeyEvent menu(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
  QApplication::sendEvent(rail->list(), &menu);
  settleWidgets();
  EXPECT_EQ(rest.count("PUT", kRail), 0);
  EXPECT_EQ(rail->guildKeys(), (QStringList{"rail-slot-g1", "rail-slot-g2"}));
}

TEST_F(RailView, AnUpdateMidDragKeepsTheDragAndTheDropUsesTheSlotUnderThePointer) {
  arrange(3, 1);
  rest.on("PUT", kRail, served(Json::array(), 0));
  RailItem* source = item("g3");
  const QPoint start = centreOf(source);
  press(source, start);
  move(source, start + QPoint(0, -20));
  ASSERT_TRUE(rail->list()->dragging());
  // Another session reorders the rail meanwhile: g2 now leads.
  serve(Json::array({guildNode("g2"), guildNode("g1"), guildNode("g3")}), 2);
  EXPECT_TRUE(rail->list()->dragging()) << "a rebuild keeps the drag";
  // Dropped on what is now under the pointer: the first row, g2.
  RailItem* first = item("g2");
  move(source, centreOf(first));
  EXPECT_EQ(rail->list()->targetKey(), QStringLiteral("rail-slot-g2"));
  release(source, centreOf(first));
  ASSERT_TRUE(waitForPuts(1));
  const Json expected = {
      {"items",
       Json::array({Json{{"type", "folder"}, {"id", "F"}, {"name", ""}, {"color", nullptr}, {"guilds", {"g2", "g3"}}},
                    guildNode("g1")})}};
  EXPECT_EQ(withoutFolderIds(puts().back()), expected);
}

TEST_F(RailView, AnOlderAnswerLeavesTheNewerArrangement) {
  arrange(2, 7);
  // The service answers the save with an older revision than the one shown.
  rest.on("PUT", kRail, served(Json::array({guildNode("g1"), guildNode("g2")}), 3));
  drag(item("g2"), rowPoint("g1", 0.1));
  ASSERT_TRUE(waitForPuts(1));
  settleWidgets();
  EXPECT_EQ(rail->guildKeys(), (QStringList{"rail-slot-g2", "rail-slot-g1"}));
  EXPECT_EQ(h->state->community()._railRevision(), 7);
}

TEST_F(RailView, AfterAnAccountSwitchNothingOfTheFirstRailShows) {
  arrange(2, 1);
  ASSERT_EQ(rail->guildKeys().size(), 2);
  h->signInLocally(QStringLiteral("5"), Json{{"username", "other"}}, QStringLiteral("family-b"));
  h->frame();
  settleWidgets();
  EXPECT_TRUE(h->state->community().guilds().isEmpty()) << h->state->community().guilds().size();
  EXPECT_TRUE(h->state->community().railItems().isEmpty());
  EXPECT_TRUE(rail->guildKeys().isEmpty());
  EXPECT_EQ(rail->list()->views().count(), rail->viewsAlive());
  for (const auto& view : rail->list()->views()) {
    if (view) {
      EXPECT_FALSE(view->objectName().startsWith(QStringLiteral("rail-slot-g")));
    }
  }
}

TEST_F(RailView, OnlyTheEntriesNearTheVisiblePartExist) {
  arrange(200, 1);
  const int alive = rail->viewsAlive();
  const int rowsInView = rail->list()->viewport()->height() / 56 + 1;
  const int margin = 2 * (kRailMetrics.buildMargin / 56 + 1);
  EXPECT_LE(alive, rowsInView + margin + 4) << "of 200 servers";
  EXPECT_GT(alive, 0);
}

TEST_F(RailView, ABadgeShowsTheMentionsInRedElseTheUnreadCount) {
  arrange(1, 1);
  RailItem* g1 = item("g1");
  ASSERT_NE(g1, nullptr);
  RailItemData d = g1->data();
  d.mentions = 1;
  d.unreadCount = 500;
  g1->setData(d);
  ASSERT_NE(g1->countBadge(), nullptr);
  EXPECT_TRUE(g1->countBadge()->isVisible());
  EXPECT_TRUE(g1->countBadge()->alert());
  EXPECT_EQ(g1->countBadge()->text(), QStringLiteral("1"));
  d.mentions = 0;
  d.unreadCount = 120;
  g1->setData(d);
  EXPECT_FALSE(g1->countBadge()->alert());
  EXPECT_EQ(g1->countBadge()->text(), QStringLiteral("99+"));
  d.unreadCount = 0;
  g1->setData(d);
  EXPECT_FALSE(g1->countBadge()->isVisible());
}

// A weekly event late in the evening: the calendar mark shows on each of
// its days and on no other, repeats included, as the clock moves on.
TEST_F(RailView, TheCalendarMarkShowsOnEachDayOfAWeeklyEvent) {
  arrange(2, 1);
  Json g1 = guildRecord(QStringLiteral("g1"), QStringLiteral("Guild 1"));
  g1["events"] = Json::array({{{"id", "e1"},
                               {"starts_at", "2025-06-03T22:30:00"},
                               {"ends_at", "2025-06-03T23:30:00"},
                               {"rrule", "FREQ=WEEKLY;COUNT=3"}}});
  const auto markedOn = [&](const char* localNoon) {
    h->clock.setNow(QDateTime::fromString(QString::fromLatin1(localNoon), Qt::ISODate).toMSecsSinceEpoch());
    h->state->community().setGuilds({Guild(g1), Guild(guildRecord(QStringLiteral("g2"), QStringLiteral("Guild 2")))});
    settleWidgets();
    RailItem* i = item("g1");
    return i && i->data().corner == lineIcon(KLineGlyph::calendar);
  };
  EXPECT_TRUE(markedOn("2025-06-03T12:00:00"));
  EXPECT_FALSE(markedOn("2025-06-04T12:00:00"));
  EXPECT_TRUE(markedOn("2025-06-10T12:00:00")) << "the second week";
  EXPECT_TRUE(markedOn("2025-06-17T08:00:00")) << "the third";
  EXPECT_FALSE(markedOn("2025-06-24T12:00:00")) << "past the count";
  ASSERT_NE(item("g2"), nullptr);
  EXPECT_FALSE(item("g2")->data().corner.has_value());
}

// ---- the drag through the window system -------------------------------------------

// The pointer as the window system delivers it: to whatever holds it, the
// view pressed on or a grab, and to nobody once the view pressed on is gone
// without a grab.
class RailDrag : public RailView {
 protected:
  QWindow* handle() const { return window->windowHandle(); }
  QPoint inWindow(QPoint global) const { return handle()->mapFromGlobal(global); }
  void press(QPoint g) { QTest::mousePress(handle(), Qt::LeftButton, {}, inWindow(g)); }
  void move(QPoint g) { QTest::mouseMove(handle(), inWindow(g)); }
  void release(QPoint g) {
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, inWindow(g));
    settleWidgets();
  }
  QPoint viewportPoint(int y) const {
    QWidget* viewport = rail->list()->viewport();
    return viewport->mapToGlobal(QPoint(viewport->width() / 2, y));
  }
};

TEST_F(RailDrag, ThePressedViewDeletedMidDragStillDropsWhereReleased) {
  arrange(4, 1);
  rest.on("PUT", kRail, served(Json::array(), 0));
  const QPoint start = centreOf(item("g2"));
  press(start);
  move(start + QPoint(0, 20));
  ASSERT_TRUE(rail->list()->dragging());
  // The view the press went to goes, as a rebuild or a scroll removes it.
  QPointer<QWidget> pressed = rail->list()->viewFor(QStringLiteral("rail-slot-g2"));
  ASSERT_FALSE(pressed.isNull());
  delete pressed.data();
  settleWidgets();
  const QPoint target = centreOf(item("g1"));
  move(target);
  EXPECT_EQ(rail->list()->targetKey(), QStringLiteral("rail-slot-g1"));
  release(target);
  ASSERT_TRUE(waitForPuts(1));
  EXPECT_EQ(puts().size(), 1u);
  EXPECT_EQ(withoutFolderIds(puts().front())["items"][0]["guilds"], (Json{"g1", "g2"}));
  EXPECT_FALSE(rail->list()->dragging());
  EXPECT_EQ(rail->list()->dragPicture(), nullptr);
  EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("railDragPicture")), nullptr);
  EXPECT_EQ(QWidget::mouseGrabber(), nullptr) << "the pointer is free again";
}

TEST_F(RailDrag, AutoScrollThatCarriesTheSourceFarAwayCannotStrandTheDrag) {
  arrange(40, 1);
  rest.on("PUT", kRail, served(Json::array(), 0));
  const QPoint start = centreOf(item("g1"));
  press(start);
  move(start + QPoint(0, 20));
  ASSERT_TRUE(rail->list()->dragging());
  // Held at the bottom edge, the rail scrolls on the clock to its end.
  move(viewportPoint(rail->list()->viewport()->height() - 3));
  QScrollBar* bar = rail->list()->verticalScrollBar();
  for (int i = 0; i < 2000 && bar->value() < bar->maximum(); ++i) {
    h->clock.advance(16);
    if (i % 8 == 0) settleWidgets();
  }
  settleWidgets();
  ASSERT_EQ(bar->value(), bar->maximum());
  ASSERT_TRUE(rail->list()->dragging());
  ASSERT_NE(item("g38"), nullptr);
  const QPoint target = centreOf(item("g38"));
  move(target);
  EXPECT_EQ(rail->list()->targetKey(), QStringLiteral("rail-slot-g38"));
  ASSERT_TRUE(rail->list()->targetZone());
  EXPECT_EQ(*rail->list()->targetZone(), RailZone::on);
  release(target);
  ASSERT_TRUE(waitForPuts(1));
  EXPECT_EQ(puts().size(), 1u);
  bool folded = false;
  const Json body = puts().front();
  for (const Json& node : body["items"])
    if (node.value("type", std::string()) == "folder") {
      EXPECT_EQ(node["guilds"], (Json{"g38", "g1"}));
      folded = true;
    }
  EXPECT_TRUE(folded) << body.dump();
  EXPECT_FALSE(rail->list()->dragging());
  EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("railDragPicture")), nullptr);
}

}  // namespace
}  // namespace rail_view
}  // namespace kivora::test
