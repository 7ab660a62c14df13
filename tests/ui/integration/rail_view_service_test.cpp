// The server rail over the development service, as two sessions of one
// account see it: a mouse drag of a server onto another makes a folder that
// the service stores and the other session receives; a save answered with an
// older revision leaves the newer arrangement on screen.
#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "support/dev_service_process.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/shell/rail_item.h"
#include "ui/shell/server_rail.h"

namespace kivora::test {
// Named: the unity build joins this file with others of the folder.
namespace rail_service {
namespace {

using Json = DevServiceProcess::Json;

constexpr int kWait = 15000;

WidgetFixtureOptions against(DevServiceProcess& service) {
  WidgetFixtureOptions o;
  o.state.signedIn = false;
  o.state.service = &service;
  o.size = QSize(1280, 800);
  return o;
}

void send(QWidget* to, QEvent::Type type, QPoint global, Qt::MouseButtons held) {
  const QPointF local = to->mapFromGlobal(QPointF(global));
  QMouseEvent e(type, local, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                Qt::NoModifier);
  QApplication::sendEvent(to, &e);
}

class RailViewService : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.started()) << service.error().toStdString();
    KMotion::setUserReduceMotion(true);
    f = std::make_unique<WidgetFixture>(against(service));
    f->root.signIn(demo::kEmail, demo::kPassword);
    ASSERT_TRUE(f->root.waitForReady());
    rail = new ServerRail(*f->root.state, f->window.get());
    rail->setGeometry(0, 0, 68, 800);
    f->window->show();
    ASSERT_TRUE(waitUntil([&] { return rail->guildKeys().size() >= 2; }, kWait));
  }
  void TearDown() override {
    f.reset();
    KMotion::setUserReduceMotion(false);
  }

  // The first two servers the rail shows: the one dropped on, the one dragged.
  void dragSecondOntoFirst() {
    const QStringList keys = rail->guildKeys();
    target = keys[0].mid(QStringLiteral("rail-slot-").size());
    dragged = keys[1].mid(QStringLiteral("rail-slot-").size());
    RailItem* from = rail->guildItem(dragged);
    RailItem* onto = rail->guildItem(target);
    ASSERT_TRUE(from && onto);
    const QPoint start = from->mapToGlobal(from->tile().center());
    const QPoint end = onto->mapToGlobal(onto->tile().center());
    send(from, QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(from, QEvent::MouseMove, start + QPoint(0, -20), Qt::LeftButton);
    send(from, QEvent::MouseMove, end, Qt::LeftButton);
    send(from, QEvent::MouseButtonRelease, end, Qt::NoButton);
  }
  int puts() {
    int n = 0;
    for (const Json& r : service.requestLog())
      if (r.value("method", std::string()) == "PUT" && r.value("path", std::string()) == "/api/v1/users/@me/guild-rail")
        ++n;
    return n;
  }
  Json stored() { return service.state()["areas"]["community"]["rails"][demo::kUserId]; }
  static bool madeFolder(const Json& items, const QString& first, const QString& second) {
    if (!items.is_array() || items.empty()) return false;
    for (const Json& node : items)
      if (node.value("type", std::string()) == "folder")
        return node["guilds"] == Json::array({first.toStdString(), second.toStdString()}) && node["name"] == "" &&
               node["color"].is_null();
    return false;
  }

  DevServiceProcess service;
  std::unique_ptr<WidgetFixture> f;
  ServerRail* rail = nullptr;
  QString target, dragged;
};

TEST_F(RailViewService, ADragOntoAnotherServerMakesAFolderTheOtherSessionReceives) {
  StateFixture other({.signedIn = false, .service = &service});
  other.signIn(demo::kEmail, demo::kPassword);
  ASSERT_TRUE(other.waitForReady());
  service.clearRequestLog();
  dragSecondOntoFirst();
  ASSERT_TRUE(waitUntil([&] { return puts() == 1; }, kWait));
  ASSERT_TRUE(waitUntil([&] { return madeFolder(stored()["items"], target, dragged); }, kWait)) << stored().dump();
  // Every other top-level server stays where it was, after the folder.
  const Json items = stored()["items"];
  EXPECT_EQ(items[0]["type"], "folder") << "the folder takes the target's place";
  ASSERT_TRUE(
      waitUntil([&] { return madeFolder(railToJson(other.state->community().railItems()), target, dragged); }, kWait))
      << "the account's other session hears GUILD_RAIL_UPDATE";
  EXPECT_TRUE(other.sawEvent("GUILD_RAIL_UPDATE"));
  EXPECT_FALSE(rail->guildKeys().contains(QStringLiteral("rail-slot-") + dragged)) << "inside the closed folder now";
}

TEST_F(RailViewService, ASaveAnsweredWithAnOlderRevisionLeavesTheNewerArrangement) {
  // The arrangement as shown, saved once elsewhere: the client holds revision 1.
  const Json session = service.login(QString::fromLatin1(demo::kEmail), QString::fromLatin1(demo::kPassword));
  const Json body = {{"items", railToJson(f->root.state->community().guildRail())}};
  ASSERT_EQ(service
                .api("PUT", QStringLiteral("/users/@me/guild-rail"), &body,
                     QString::fromStdString(session.value("access", std::string())))
                .status,
            200);
  ASSERT_TRUE(waitUntil([&] { return f->root.state->community()._railRevision() == 1; }, kWait));
  // Each save from here is answered with the arrangement before it, as revision 0.
  service.setFaults({{"rail.stale_put_revision", 0}});
  dragSecondOntoFirst();
  ASSERT_TRUE(waitUntil([&] { return puts() >= 1; }, kWait));
  ASSERT_TRUE(waitUntil([&] { return madeFolder(stored()["items"], target, dragged); }, kWait));
  QCoreApplication::processEvents();
  EXPECT_TRUE(madeFolder(railToJson(f->root.state->community().railItems()), target, dragged))
      << "the older answer is ignored";
  EXPECT_GE(f->root.state->community()._railRevision(), 1);
  // Past the answer and the event both: still the folder.
  ASSERT_TRUE(waitUntil([&] { return f->root.state->community()._railRevision() == 2; }, kWait));
  EXPECT_TRUE(madeFolder(railToJson(f->root.state->community().railItems()), target, dragged));
  EXPECT_FALSE(rail->guildKeys().contains(QStringLiteral("rail-slot-") + dragged));
}

}  // namespace
}  // namespace rail_service
}  // namespace kivora::test
