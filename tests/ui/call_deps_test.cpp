// The call screens through the real composition: the deps made from a
// signed-in state, the renderer of its voice engine, the reader bound to
// its session, and a mosaic of participant media that shows.
#include <QTest>
#include <gtest/gtest.h>

#include "data/pending.h"
#include "support/fixtures/widget_fixture.h"
#include "platform/fake/fake_window_manager.h"
#include "ui/call/call_deps.h"
#include "ui/call/call_fullscreen.h"
#include "ui/call/call_media.h"
#include "ui/call/call_mosaic.h"

namespace kivora::test {
namespace {

class CallDepsTest : public testing::Test {
 protected:
  WidgetFixture fx;
};

TEST_F(CallDepsTest, MadeFromTheState) {
  CallDeps deps = callDeps(*fx.root.state);
  EXPECT_EQ(callMosaicLabels(deps).ended, fx.t("streamEnded"));
  EXPECT_EQ(callMosaicLabels(deps).grid, fx.t("streamGrid"));
  // The dep is a std::function, and calling an empty one throws, so its presence is asserted
  // before the call.
  ASSERT_TRUE(deps.connection.session);
  const ConnectionSession session = deps.connection.session();
  EXPECT_FALSE(session.userId.isEmpty());
  EXPECT_FALSE(session.callId.has_value());
  EXPECT_FALSE(session.voiceChannelId.has_value());
  // Outside a call and voice the reader answers none.
  Pending<std::optional<ConnectionReading>> reading(connectionLoader(deps.connection, session.userId)());
  // connectionLoader() returns a function bound to this user, and the second pair of parentheses
  // runs it. Finishing with an empty optional is the normal answer here, not a failure.
  EXPECT_TRUE(reading.done());
  EXPECT_FALSE(reading.get().has_value());
  ASSERT_TRUE(deps.renderers);
  EXPECT_NE(deps.renderers(), nullptr);
}

TEST_F(CallDepsTest, MosaicOfParticipantMediaShowsThroughTheEngine) {
  CallDeps deps = callDeps(*fx.root.state);
  VoicePerson person;
  person.id = QStringLiteral("u1");
  person.name = QStringLiteral("Ana");
  person.cameraStream = QStringLiteral("cam-1");
  MosaicTile tile;
  tile.id = person.id;
  tile.label = person.name;
  // The mosaic calls the builder when it makes a card, so the content can be inspected once the
  // mosaic is shown. The person is copied into the builder, while deps is held by reference and
  // must stay alive for those calls.
  tile.builder = [&deps, person](MosaicSlot) -> QWidget* { return participantMedia(deps, person, false, true); };
  auto* mosaic = new CallMosaic({tile}, callMosaicLabels(deps), QColor(Qt::green), false, callFullscreen(deps));
  fx.show(mosaic);
  MosaicCard* card = mosaic->card(QStringLiteral("mosaic-grid-u1"));
  ASSERT_NE(card, nullptr);
  // The content is nested: the card holds a video frame, the frame holds the media view, and the
  // view holds the engine's surface. Each cast is asserted before the next step uses its result.
  auto* frame = qobject_cast<CallVideoFrame*>(card->content());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->objectName(), QStringLiteral("media-u1-false"));
  auto* view = qobject_cast<RtcMediaView*>(frame->video());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->stream(), QStringLiteral("cam-1"));
  EXPECT_NE(view->surface(), nullptr);
}

TEST_F(CallDepsTest, FullscreenThroughTheWindowNeverFails) {
  CallDeps deps = callDeps(*fx.root.state);
  MosaicTile tile;
  tile.id = QStringLiteral("t");
  Pending<void> on(callFullscreen(deps)(true, tile));
  Pending<void> off(callFullscreen(deps)(false, tile));
  EXPECT_TRUE(on.done());
  EXPECT_FALSE(on.failed());
  EXPECT_FALSE(off.failed());
}

TEST(CallMosaicSystemFullscreen, SwitchesTheWindowAndSwallowsFailures) {
  FakeWindowManager window;
  Pending<void> on(mediaSystemFullscreen(&window, true));
  EXPECT_TRUE(window.isFullScreen());
  // Makes the next window call fail. The task must still complete without an error, so callers can
  // wait on it without handling one.
  window.failNext(QStringLiteral("not-fullscreen"));
  Pending<void> off(mediaSystemFullscreen(&window, false));
  ASSERT_TRUE(off.done());
  EXPECT_FALSE(off.failed());
  // A missing window is accepted too and doesn't count as a failure.
  Pending<void> gone(mediaSystemFullscreen(nullptr, true));
  EXPECT_FALSE(gone.failed());
}

}  // namespace
}  // namespace kivora::test
