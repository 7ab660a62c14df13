// A screen share of one monitor of several: on a private X server whose
// 960 x 480 screen holds two RandR monitors (640 x 480 red at the origin,
// 320 x 240 blue beside it), the capture of "screen:1" gives frames of that
// monitor's size with its pixels, and the whole screen is no longer what
// any monitor's share sends.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/linux/x11_desktop_sources.h"
#include "platform/media/gst_support.h"
#include "platform/media/video_sources.h"
#include "support/desktop/x_desktop.h"

// Xlib's macros (Status, None, Bool) break Qt's headers included after them.
#include <X11/Xlib.h>

namespace kivora {
namespace {

struct Frame {
  int width = 0;
  int height = 0;
  // Red, green and blue at the frame's centre.
  int red = -1, green = -1, blue = -1;
};

// The first frame a capture of `spec` gives, in BGRx; none within 10 s.
std::optional<Frame> firstFrame(const VideoSourceSpec& spec) {
  initGstreamer();
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* source = videoSourceElement(spec);
  GstElement* convert = gstElement("videoconvert");
  GstElement* filter = gstElement("capsfilter");
  GstElement* sink = gstElement("appsink");
  GstCaps* caps = gst_caps_from_string("video/x-raw,format=BGRx");
  g_object_set(filter, "caps", caps, nullptr);
  gst_caps_unref(caps);
  gst_bin_add_many(GST_BIN(pipeline), source, convert, filter, sink, nullptr);
  std::optional<Frame> out;
  if (gst_element_link_many(source, convert, filter, sink, nullptr) &&
      gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
      Frame frame;
      const GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
      gst_structure_get_int(s, "width", &frame.width);
      gst_structure_get_int(s, "height", &frame.height);
      GstMapInfo map;
      GstBuffer* buffer = gst_sample_get_buffer(sample);
      if (frame.width > 0 && frame.height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Rows of 4 bytes a pixel; no padding at these widths.
        const gsize at = (gsize(frame.height / 2) * gsize(frame.width) + gsize(frame.width / 2)) * 4;
        if (at + 3 < map.size) {
          frame.blue = map.data[at];
          frame.green = map.data[at + 1];
          frame.red = map.data[at + 2];
        }
        gst_buffer_unmap(buffer, &map);
      }
      gst_sample_unref(sample);
      out = frame;
    }
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return out;
}

class ScreenAreaCapture : public testing::Test {
 protected:
  void SetUp() override {
    if (!x.ready()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed (scripts/install-deps)";
    display = XOpenDisplay(x.display().toLatin1().constData());
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(test::runQuietly("xrandr", {"--display", x.display(), "--setmonitor", "LEFT", "640/169x480/127+0+0",
                                            "screen"}));
    ASSERT_TRUE(test::runQuietly("xrandr", {"--display", x.display(), "--setmonitor", "RIGHT",
                                            "320/85x240/64+640+0", "none"}));
    paint(0, 0, 640, 480, 0xff0000);
    paint(640, 0, 320, 240, 0x0000ff);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }
  void paint(int x0, int y0, unsigned w, unsigned h, unsigned long colour) {
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = colour;
    const Window win = XCreateWindow(display, DefaultRootWindow(display), x0, y0, w, h, 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapWindow(display, win);
    XSync(display, False);
  }

  test::PrivateXServer x{QSize(960, 480)};
  test::DisplayOverride onIt{x};
  Display* display = nullptr;
};

TEST_F(ScreenAreaCapture, TheSecondMonitorsShareSendsThatMonitorAlone) {
  const std::optional<std::vector<QRect>> areas = x11ScreenAreas(QByteArray());
  ASSERT_TRUE(areas && areas->size() == 2u);
  ASSERT_EQ(areas->at(1), QRect(640, 0, 320, 240));
  VideoSourceSpec spec;
  spec.kind = VideoSourceSpec::Kind::Screen;
  spec.area = areas->at(1);
  const std::optional<Frame> frame = firstFrame(spec);
  ASSERT_TRUE(frame.has_value()) << "no frame";
  EXPECT_EQ(frame->width, 320);
  EXPECT_EQ(frame->height, 240);
  EXPECT_GT(frame->blue, 200);
  EXPECT_LT(frame->red, 60);
  EXPECT_LT(frame->green, 60);
}

TEST_F(ScreenAreaCapture, TheFirstMonitorsShareSendsItsOwnPixels) {
  VideoSourceSpec spec;
  spec.kind = VideoSourceSpec::Kind::Screen;
  const std::optional<std::vector<QRect>> areas = x11ScreenAreas(QByteArray());
  ASSERT_TRUE(areas && !areas->empty());
  spec.area = areas->front();
  const std::optional<Frame> frame = firstFrame(spec);
  ASSERT_TRUE(frame.has_value()) << "no frame";
  EXPECT_EQ(frame->width, 640);
  EXPECT_EQ(frame->height, 480);
  EXPECT_GT(frame->red, 200);
  EXPECT_LT(frame->blue, 60);
  // Without an area the whole screen is captured.
  spec.area.reset();
  const std::optional<Frame> whole = firstFrame(spec);
  ASSERT_TRUE(whole.has_value()) << "no frame";
  EXPECT_EQ(whole->width, 960);
  EXPECT_EQ(whole->height, 480);
}

}  // namespace
}  // namespace kivora
