// The media module's renderer: the tap of the source it is given, looked up
// again while the engine has none, the newest frame handed on as it comes,
// the last frame kept over a change of source, nothing after dispose.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "platform/media/media_engines.h"
#include "services/voice/tapped_video_renderer.h"
#include "support/await.h"

namespace kivora::test {
namespace {

// A tap the test feeds by hand, as the streaming thread would.
struct HandTap final : VideoFrameTap {
  // What the test can still look at once the renderer has destroyed the tap. It is shared between
  // the tap and the engine's map, so reading alive after the tap has gone is valid.
  struct Seen {
    VideoFrameTapEvents events;
    // Stays at -1 by -1 until a target size is passed on.
    QSize target{-1, -1};
    bool alive = true;
  };
  explicit HandTap(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
  ~HandTap() override { seen_->alive = false; }
  void setEvents(VideoFrameTapEvents events) override { seen_->events = std::move(events); }
  void setTargetSize(int width, int height) override { seen_->target = QSize(width, height); }
  // Hands the frame over once; a second call without a new delivery gives a null image.
  QImage takeFrame() override { return std::exchange(newest, QImage()); }
  qint64 droppedFrames() const override { return 0; }
  qint64 deliveredFrames() const override { return 0; }
  QImage newest;

 private:
  std::shared_ptr<Seen> seen_;
};

// Plays the media engine: the test decides which ids it carries and whether tapping fails, and
// reads back what the renderer asked for.
struct Engine {
  // The ids the engine carries now.
  QStringList tracks;
  // Every lookup in order, including those that throw or find nothing, so its size shows whether
  // the renderer asked again needlessly.
  QStringList asked;
  bool fail = false;
  std::map<QString, std::shared_ptr<HandTap::Seen>> seen;
  // Plain pointers to taps the renderer owns. An entry is not cleared when its tap is destroyed,
  // so deliver() may be used only for an id whose tap is still alive.
  std::map<QString, HandTap*> taps;

  // Has three outcomes: an exception, null for an id that is not carried, or a new tap. The track
  // names the source when there is one, otherwise the stream does. The function keeps a pointer to
  // this Engine, so the tests declare the engine before the renderer and it is destroyed after it.
  TappedVideoRenderer::Tapper tapper() {
    return [this](const QString& stream, const std::optional<QString>& track) -> std::unique_ptr<VideoFrameTap> {
      const QString id = track.value_or(stream);
      asked << id;
      if (fail) throw std::runtime_error("media elements do not link");
      if (!tracks.contains(id)) return nullptr;
      auto s = std::make_shared<HandTap::Seen>();
      seen[id] = s;
      auto tap = std::make_unique<HandTap>(s);
      taps[id] = tap.get();
      return tap;
    };
  }
  // The frame is stored before the event is raised, because the handler takes it from the tap. An
  // id that was never tapped makes at() throw.
  void deliver(const QString& id, QColor colour) {
    QImage frame(4, 2, QImage::Format_RGB32);
    frame.fill(colour);
    taps.at(id)->newest = frame;
    seen.at(id)->events.frameReady();
  }
};

TEST(TappedVideoRenderer, TapsTheSourceOnceTheEngineCarriesIt) {
  Engine engine;
  TappedVideoRenderer renderer(engine.tapper());
  QSignalSpy ready(&renderer, &VideoRenderer::frameReady);
  await(renderer.initialize());
  // Set before there is a tap; the renderer has to remember the size and pass it to the tap it
  // gets later.
  renderer.setTargetSize(QSize(320, 180));
  await(renderer.setSource(QStringLiteral("cam-1"), std::nullopt));
  EXPECT_FALSE(renderer.tapped());
  engine.tracks << QStringLiteral("cam-1");
  renderer.sourcesChanged();
  ASSERT_TRUE(renderer.tapped());
  EXPECT_EQ(engine.seen.at(QStringLiteral("cam-1"))->target, QSize(320, 180));
  engine.deliver(QStringLiteral("cam-1"), Qt::red);
  // No event loop runs between the delivery and this check, so the signal is raised within the
  // call.
  EXPECT_EQ(ready.count(), 1);
  EXPECT_EQ(renderer.frame().pixelColor(0, 0), QColor(Qt::red));
  // A tapped source is not looked up again on later changes.
  renderer.sourcesChanged();
  // One lookup came from setSource(), which found nothing, and one from the first
  // sourcesChanged().
  EXPECT_EQ(engine.asked.size(), 2);
  // A resize reaches the tap.
  renderer.setTargetSize(QSize(160, 90));
  EXPECT_EQ(engine.seen.at(QStringLiteral("cam-1"))->target, QSize(160, 90));
}

TEST(TappedVideoRenderer, TheSameSourceTouchesNothingAndASwapKeepsTheLastFrame) {
  Engine engine;
  engine.tracks = {QStringLiteral("cam-1"), QStringLiteral("screen-1")};
  TappedVideoRenderer renderer(engine.tapper());
  await(renderer.initialize());
  await(renderer.setSource(QStringLiteral("s"), QStringLiteral("cam-1")));
  engine.deliver(QStringLiteral("cam-1"), Qt::blue);
  // Setting the same stream and track again keeps the tap, so the list of lookups still has one
  // entry.
  await(renderer.setSource(QStringLiteral("s"), QStringLiteral("cam-1")));
  EXPECT_EQ(engine.asked, QStringList{QStringLiteral("cam-1")});
  await(renderer.setSource(QStringLiteral("s"), QStringLiteral("screen-1")));
  EXPECT_FALSE(engine.seen.at(QStringLiteral("cam-1"))->alive) << "the old branch goes";
  EXPECT_EQ(renderer.frame().pixelColor(0, 0), QColor(Qt::blue)) << "until the new source has a frame";
  engine.deliver(QStringLiteral("screen-1"), Qt::green);
  EXPECT_EQ(renderer.frame().pixelColor(0, 0), QColor(Qt::green));
}

TEST(TappedVideoRenderer, ATapThatFailsShowsNothingAndIsTriedAgain) {
  Engine engine;
  engine.tracks << QStringLiteral("cam-1");
  engine.fail = true;
  TappedVideoRenderer renderer(engine.tapper());
  await(renderer.initialize());
  // The exception from the tapper does not come out of setSource(); the renderer simply stays
  // without a tap, and the next sourcesChanged() looks again.
  await(renderer.setSource(QStringLiteral("cam-1"), std::nullopt));
  EXPECT_FALSE(renderer.tapped());
  engine.fail = false;
  renderer.sourcesChanged();
  EXPECT_TRUE(renderer.tapped());
}

TEST(TappedVideoRenderer, DisposeDropsTheTapAndTheFrame) {
  Engine engine;
  engine.tracks << QStringLiteral("cam-1");
  TappedVideoRenderer renderer(engine.tapper());
  await(renderer.initialize());
  await(renderer.setSource(QStringLiteral("cam-1"), std::nullopt));
  engine.deliver(QStringLiteral("cam-1"), Qt::red);
  await(renderer.dispose());
  EXPECT_FALSE(engine.seen.at(QStringLiteral("cam-1"))->alive);
  EXPECT_TRUE(renderer.frame().isNull());
  // After dispose a change of sources causes no new lookup, so the count stays at the one made by
  // setSource().
  renderer.sourcesChanged();
  EXPECT_EQ(engine.asked.size(), 1);
  // Setting a source after dispose is a misuse and is reported as an error rather than ignored.
  EXPECT_THROW(await(renderer.setSource(QStringLiteral("cam-2"), std::nullopt)), std::logic_error);
}

TEST(TappedVideoRenderer, EmptySourceShowsNothing) {
  Engine engine;
  TappedVideoRenderer renderer(engine.tapper());
  await(renderer.initialize());
  // An empty stream without a track is not looked up at all, so the engine is never asked for an
  // empty id.
  await(renderer.setSource(QString(), std::nullopt));
  EXPECT_TRUE(engine.asked.isEmpty());
  EXPECT_TRUE(renderer.frame().isNull());
}

}  // namespace
}  // namespace kivora::test
