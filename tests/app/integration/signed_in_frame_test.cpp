// The window over the development service: signed out it shows the sign-in
// page; after a sign-in the frame lists the account's guilds as the service
// sent them, and opening one shows its channels and its entry channel.
#include <gtest/gtest.h>

#include <QListWidget>

#include "state/navigation/navigation_area.h"
#include "support/dev_service_admin.h"
#include "support/fixtures/state_fixture.h"
#include "ui/shell/kivora_app.h"
#include "ui/shell/channel_header.h"
#include "ui/footer/footer_controls.h"
#include "ui/footer/user_footer.h"
#include "ui/sidebar/channel_sidebar.h"
#include "ui/shell/main_shell.h"
#include "ui/shell/rail_item.h"
#include "ui/shell/server_rail.h"
#include "ui/shell/root_view.h"
#include "ui/kit/avatar.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/user_avatar.h"

using namespace kivora;
using namespace kivora::test;

namespace {

TEST(SignedInFrameTest, TheFrameShowsTheAccountsGuildsAndOpensOne) {
  DevServiceProcess service;
  ASSERT_TRUE(service.started());
  StateFixture h({.service = &service});
  h.initialize();
  KivoraApp app(*h.state);
  app.resize(1200, 800);
  app.show();
  EXPECT_EQ(app.root()->branch(), RootBranch::signIn);

  h.signIn("demo@kivora.test", "kivora-demo");
  ASSERT_TRUE(waitUntil([&] { return app.root()->branch() == RootBranch::main; }, 10000));
  ASSERT_FALSE(h.state->community().guilds().isEmpty());
  auto* frame = qobject_cast<MainShell*>(app.root()->page());
  ASSERT_NE(frame, nullptr);
  // The rail lists the account's guilds in the rail's order: the pins, then
  // the arrangement the service keeps.
  QStringList names;
  QHash<QString, QString> nameOf;
  for (const Guild& g : std::as_const(h.state->community().guilds())) nameOf.insert(g.id(), g.name());
  for (const QString& id : h.state->community().pinnedGuilds()) names.push_back(nameOf.value(id));
  for (const RailNode& node : h.state->community().guildRail()) {
    if (const RailGuild* g = asGuild(node)) names.push_back(nameOf.value(g->id));
  }
  EXPECT_FALSE(names.contains(QString()));
  ASSERT_TRUE(waitUntil([&] { return frame->rail()->guildNames() == names; }, 5000))
      << frame->rail()->guildNames().join(QLatin1Char(',')).toStdString();

  const QString firstId = frame->rail()->guildKeys().isEmpty() ? QString() : nameOf.key(names.first());
  RailItem* first = frame->rail()->guildItem(firstId);
  ASSERT_NE(first, nullptr);
  first->activate();
  ASSERT_TRUE(waitUntil([&] { return h.state->navigation().channel().has_value(); }, 5000));
  ASSERT_TRUE(h.state->navigation().guild() && h.state->navigation().guild()->id() == firstId);
  ASSERT_TRUE(waitUntil([&] { return frame->header() != nullptr; }, 5000));
  EXPECT_EQ(frame->header()->titleText(), h.state->navigation().channel()->name());
  ASSERT_NE(frame->channelList(), nullptr);
  EXPECT_FALSE(frame->channelList()->channelLabels().isEmpty());
}

// The seed's pictures as the program shows them: the signed-in account's
// own avatar in the user footer, fetched from the service's files.
TEST(SignedInFrameTest, TheAccountsOwnAvatarShowsItsPictureFromTheService) {
  DevServiceProcess service;
  ASSERT_TRUE(service.started());
  StateFixture h({.service = &service});
  h.initialize();
  KivoraApp app(*h.state);
  app.resize(1200, 800);
  app.show();
  h.signIn("demo@kivora.test", "kivora-demo");
  ASSERT_TRUE(waitUntil([&] { return app.root()->branch() == RootBranch::main; }, 10000));
  auto* frame = qobject_cast<MainShell*>(app.root()->page());
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->footer(), nullptr);
  ASSERT_NE(frame->footer()->identity()->avatar(), nullptr);
  KivoraImage* picture = frame->footer()->identity()->avatar()->avatar()->picture();
  ASSERT_NE(picture, nullptr);
  ASSERT_TRUE(waitUntil([&] { return picture->shown() != KivoraImage::Shown::placeholder; }, 10000));
  EXPECT_EQ(picture->shown(), KivoraImage::Shown::picture) << picture->error().toStdString();
  EXPECT_FALSE(picture->pixmap().isNull());
  EXPECT_EQ(picture->address(), QStringLiteral("/api/v1/files/700000000000000001?thumbnail=true"));

  // Signed out, the row and its picture go.
  await(h.state->logout(false), 10000);
  ASSERT_TRUE(waitUntil([&] { return app.root()->branch() == RootBranch::signIn; }, 10000));
}

}  // namespace
