// A view's branch off a video tee: frames come at the view's size as BGRx,
// only the newest waits, one hand-over is queued however many frames come,
// and dropping the view takes its branch out while the rest plays on.
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QThread>
#include <atomic>

#include "platform/media/gst_support.h"
#include "platform/media/video_frame_tap.h"
#include "support/await.h"

namespace kivora {
namespace {

using test::waitUntil;

// A red test pattern at 320 x 180 into a tee whose own branch counts its
// buffers.
struct TeePipeline {
  GstElement* pipeline = nullptr;
  GstElement* tee = nullptr;
  std::atomic<int> counted{0};

  TeePipeline() {
    initGstreamer();
    pipeline = gst_pipeline_new(nullptr);
    GstElement* source = gstElement("videotestsrc");
    g_object_set(source, "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(source), "pattern", "red");
    GstElement* raw = gstElement("capsfilter");
    GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420,width=320,height=180,framerate=30/1");
    g_object_set(raw, "caps", caps, nullptr);
    gst_caps_unref(caps);
    tee = gstElement("tee");
    GstElement* queue = gstElement("queue");
    GstElement* sink = gstElement("fakesink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer data) {
                       ++*static_cast<std::atomic<int>*>(data);
                     }),
                     &counted);
    gst_bin_add_many(GST_BIN(pipeline), source, raw, tee, queue, sink, nullptr);
    EXPECT_TRUE(gst_element_link_many(source, raw, tee, queue, sink, nullptr));
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
  }
  ~TeePipeline() {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  int branches() const { return static_cast<int>(GST_ELEMENT(tee)->numsrcpads); }
  int elements() const { return static_cast<int>(GST_BIN(pipeline)->numchildren); }
};

TEST(VideoFrameTap, FramesComeAtTheViewsSizeAsTheTrackPaintsThem) {
  TeePipeline tee;
  std::unique_ptr<VideoFrameTap> tap = attachVideoFrameTap(tee.pipeline, tee.tee);
  ASSERT_TRUE(tap);
  int told = 0;
  tap->setEvents({[&] { ++told; }});
  tap->setTargetSize(64, 36);
  QImage frame;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (told > 0 && frame.isNull()) frame = tap->takeFrame();
        return !frame.isNull() && frame.width() == 64;
      },
      5000));
  EXPECT_EQ(frame.size(), QSize(64, 36));
  EXPECT_EQ(frame.format(), QImage::Format_RGB32);
  const QColor centre = frame.pixelColor(32, 18);
  EXPECT_GT(centre.red(), 200);
  EXPECT_LT(centre.green(), 60);
  EXPECT_LT(centre.blue(), 60);

  // The track's own size once the view asks for none.
  tap->setTargetSize(0, 0);
  frame = QImage();
  ASSERT_TRUE(waitUntil(
      [&] {
        const QImage taken = tap->takeFrame();
        if (!taken.isNull()) frame = taken;
        return frame.width() == 320;
      },
      5000));
  EXPECT_EQ(frame.size(), QSize(320, 180));
}

TEST(VideoFrameTap, OnlyTheNewestWaitsAndOneHandOverIsQueued) {
  TeePipeline tee;
  std::unique_ptr<VideoFrameTap> tap = attachVideoFrameTap(tee.pipeline, tee.tee);
  ASSERT_TRUE(tap);
  int told = 0;
  tap->setEvents({[&] { ++told; }});
  // Frames arrive while nothing runs the owner's loop: one hand-over waits.
  ASSERT_TRUE(waitUntil([&] { return tap->deliveredFrames() >= 1; }, 5000));
  const qint64 start = tap->deliveredFrames();
  const int toldBefore = told;
  QThread::msleep(400);
  EXPECT_GE(tap->deliveredFrames(), start + 3);
  EXPECT_GE(tap->droppedFrames(), 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(told, toldBefore + 1);
  EXPECT_FALSE(tap->takeFrame().isNull());
  EXPECT_TRUE(tap->takeFrame().isNull()) << "taken once";
}

TEST(VideoFrameTap, DroppingTheViewTakesItsBranchOutAndTheTrackPlaysOn) {
  TeePipeline tee;
  const int before = tee.elements();
  QImage kept;
  {
    std::unique_ptr<VideoFrameTap> tap = attachVideoFrameTap(tee.pipeline, tee.tee);
    ASSERT_TRUE(tap);
    EXPECT_EQ(tee.branches(), 2);
    ASSERT_TRUE(waitUntil(
        [&] {
          if (kept.isNull()) kept = tap->takeFrame();
          return !kept.isNull();
        },
        5000));
  }
  EXPECT_TRUE(waitUntil([&] { return tee.branches() == 1 && tee.elements() == before; }, 3000));
  const int counted = tee.counted.load();
  EXPECT_TRUE(waitUntil([&] { return tee.counted.load() > counted + 3; }, 3000));
  // A frame taken before stays readable after its view is gone.
  EXPECT_GT(kept.pixelColor(kept.width() / 2, kept.height() / 2).red(), 200);
}

}  // namespace
}  // namespace kivora
