// Opening the server a pulse entry names, and the shared card and tile the
// home blocks sit in.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "../state/voice_scene.h"
#include "model/async/detach.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/design/kivora_icons.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/home/home_actions.h"
#include "ui/home/pulse_card.h"
#include "ui/kivora_state_context.h"
#include "ui/shell/screen_deps.h"

namespace kivora::test {
namespace {

// Covers what happens when someone picks a server from the home page's pulse: openPulseGuild
// either navigates to a joined server, optionally entering its channel or voice room, or shows a
// preview for a server outside the list. The outcomes are read from the navigation state, the
// count of voice join requests and the previews recorded by the scene. The remaining tests drive
// the shared card and tile directly with keys, clicks and hand-made hover events.
QCoro::Task<void> previewClosed() { co_return; }

// The voice scene (guilds g1 and g2, the user in both) with a window over it
// for the action runner's toasts.
class PulseGuildScene {
 public:
  // Shows the window and lets it settle at once, so a test can use it as the context of an action
  // straight away.
  PulseGuildScene() : context(v.s()), window(themedWindow(&context, Brightness::dark, QStringLiteral("en"), QSize(1000, 700))) {
    window->show();
    settleWidgets();
  }
  // Runs before any member is destroyed, so the window closes while the context and the state
  // behind it are still alive.
  ~PulseGuildScene() { closeWindow(window); }

  // Takes the shell's real actions and replaces only the preview, which is recorded and reported
  // as closed at once. The replacement captures the scene, so the returned actions must not
  // outlive it.
  HomeActions actions() {
    HomeActions a = homeActions(v.s());
    a.openDiscoveryGuild = [this](QWidget*, Json guild, QRectF) {
      previews.push_back(std::move(guild));
      return previewClosed();
    };
    return a;
  }

  // The order of these members matters: context is built from v, and window is built from context.
  VoiceScene v;
  KivoraStateContext context;
  std::unique_ptr<QWidget> window;
  std::vector<Json> previews;
};

// The same call with a voice channel differs only in its last argument. With false the server
// opens and no join request is sent; with true there is exactly one.
TEST(OpenPulseGuild, AVoiceChannelOfAJoinedServerIsJoinedOnlyWhenAsked) {
  PulseGuildScene scene;
  scene.v.s().navigation().open(QStringLiteral("home"));
  await(openPulseGuild(scene.window.get(), scene.actions(), QStringLiteral("g2"), QStringLiteral("v3"), false));
  EXPECT_EQ(scene.v.s().navigation().guildId(), QStringLiteral("g2"));
  EXPECT_FALSE(scene.v.voice().voiceChannel().has_value());
  EXPECT_EQ(scene.v.rest.count("POST", "/voice/join"), 0);
  await(openPulseGuild(scene.window.get(), scene.actions(), QStringLiteral("g1"), QStringLiteral("v1"), true));
  EXPECT_EQ(scene.v.s().navigation().guildId(), QStringLiteral("g1"));
  EXPECT_EQ(scene.v.rest.count("POST", "/voice/join"), 1);
  EXPECT_TRUE(scene.previews.empty());
}

// Without the join argument neither a text channel nor a missing channel may touch voice.
TEST(OpenPulseGuild, ATextChannelOpensAndNoChannelOnlyOpensTheServer) {
  PulseGuildScene scene;
  await(openPulseGuild(scene.window.get(), scene.actions(), QStringLiteral("g2"), QStringLiteral("c3")));
  EXPECT_EQ(scene.v.s().navigation().channelId(), QStringLiteral("c3"));
  await(openPulseGuild(scene.window.get(), scene.actions(), QStringLiteral("g1")));
  EXPECT_EQ(scene.v.s().navigation().guildId(), QStringLiteral("g1"));
  EXPECT_EQ(scene.v.rest.count("POST", "/voice/join"), 0);
}

TEST(OpenPulseGuild, AServerOutsideTheListShowsItsPreviewWhoseIdWins) {
  PulseGuildScene scene;
  const QString before = scene.v.s().navigation().guildId();
  await(openPulseGuild(scene.window.get(), scene.actions(), QStringLiteral("g9"), QString(), false,
                       Json{{"name", "Nine"}, {"icon_url", "/i.png"}}));
  ASSERT_EQ(scene.previews.size(), 1u);
  // The id passed to the call is merged into the preview data, which did not have one.
  EXPECT_EQ(scene.previews[0], (Json{{"id", "g9"}, {"name", "Nine"}, {"icon_url", "/i.png"}}));
  await(openPulseGuild(scene.window.get(), scene.actions(), QStringLiteral("g9"), QString(), false,
                       Json{{"id", "g10"}}));
  ASSERT_EQ(scene.previews.size(), 2u);
  // Here the data brings its own id, g10, and that one is kept over the g9 of the call.
  EXPECT_EQ(scene.previews[1]["id"], "g10");
  // A preview leaves the person where they were; neither call may navigate.
  EXPECT_EQ(scene.v.s().navigation().guildId(), before);
  // The shell's own actions carry the directory's preview and join.
  const HomeActions real = homeActions(scene.v.s());
  EXPECT_TRUE(real.openDiscoveryGuild);
  EXPECT_TRUE(real.joinDiscoveryGuild);
}

TEST(OpenPulseGuild, AVoiceTilesPressJoinsItsRoom) {
  PulseGuildScene scene;
  // A guarded pointer, so the callback does not hold a dangling window if that goes first.
  QPointer<QWidget> host(scene.window.get());
  const HomeActions actions = scene.actions();
  bool done = false;
  auto* tile = new PulseTile(
      240,
      [host, actions, &done] {
        // The callback itself returns nothing, so it starts a coroutine and detaches it. That
        // coroutine captures nothing and takes what it needs as parameters, which are copied into
        // its frame and stay valid even if the tile and its callback are gone before it resumes.
        auto run = [](QPointer<QWidget> host, HomeActions actions, bool* done) -> QCoro::Task<void> {
          QCoro::Task<void> opening = openPulseGuild(host, actions, QStringLiteral("g1"), QStringLiteral("v1"), true);
          co_await std::move(opening);
          *done = true;
        };
        detach(run(host, actions, &done), "test tile");
      },
      new QLabel(QStringLiteral("talk")), QStringLiteral("talk in First"), scene.window.get());
  tile->move(20, 20);
  tile->show();
  settleWidgets();
  EXPECT_EQ(tile->accessibleName(), QStringLiteral("talk in First"));
  tile->setFocus();
  // Space on the focused tile must act as a press, like the Return and the click tested on a tile
  // further down.
  QTest::keyClick(tile, Qt::Key_Space);
  // The detached task cannot be awaited from here, so the flag it sets last is polled for up to
  // five seconds.
  ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
  EXPECT_EQ(scene.v.rest.count("POST", "/voice/join"), 1);
}

TEST(PulseCard, HoverChangesOnlyTheBorder) {
  PulseGuildScene scene;
  auto* card = new PulseCard(QStringLiteral("News"), KIconData(KLineGlyph::home), nullptr, new QLabel(QStringLiteral("x")),
                             16, scene.window.get());
  card->resize(400, 200);
  card->show();
  settleWidgets();
  EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("News"));
  EXPECT_EQ(card->trailing(), nullptr);
  // The pointer starts outside the card.
  QEvent out(QEvent::Leave);
  QApplication::sendEvent(card, &out);
  const QColor idle = card->borderColor();
  EXPECT_EQ(idle, KivoraSurfaces::of(card).line);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(card, &enter);
  EXPECT_TRUE(card->hovered());
  EXPECT_NE(card->borderColor(), idle);
  // Hovering gives a border at 55 % opacity; the tolerance allows for the rounding of colour
  // channels.
  EXPECT_NEAR(card->borderColor().alphaF(), 0.55, 0.01);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(card, &leave);
  EXPECT_EQ(card->borderColor(), idle);
}

// One key press and one click must add up to two taps, so neither is ignored nor counted twice.
TEST(PulseCard, ATileActsOnEnterAndOnAClick) {
  PulseGuildScene scene;
  int taps = 0;
  auto* tile = new PulseTile(200, [&taps] { ++taps; }, new QLabel(QStringLiteral("Room")), QStringLiteral("Room"),
                             scene.window.get());
  tile->show();
  settleWidgets();
  EXPECT_EQ(tile->width(), 200);
  tile->setFocus();
  QTest::keyClick(tile, Qt::Key_Return);
  QTest::mouseClick(tile, Qt::LeftButton);
  EXPECT_EQ(taps, 2);
  // Clears any hover left by the click before the idle fill is read.
  QEvent out(QEvent::Leave);
  QApplication::sendEvent(tile, &out);
  const QColor idle = tile->fill();
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(tile, &enter);
  EXPECT_NE(tile->fill(), idle);
}

}  // namespace
}  // namespace kivora::test
