#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "platform/media/video_frame_tap.h"

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <vector>

#include "platform/media/gst_support.h"

namespace kivora {

namespace {

// What the streaming thread and the maker's thread share. The appsink's
// callbacks hold it, so it outlives the tap until the sink lets go.
struct TapMailbox {
  QMutex lock;
  QImage newest;
  bool handOverQueued = false;
  bool open = true;
  qint64 dropped = 0;
  qint64 delivered = 0;
  // Lives on the maker's thread; queued hand-overs go to it.
  QObject* context = nullptr;
  std::function<void()> frameReady;
};

// The mapped buffer behind a frame, released with the frame's last copy.
struct MappedSample {
  GstSample* sample = nullptr;
  GstBuffer* buffer = nullptr;
  GstVideoFrame frame{};
};

void releaseMappedSample(void* data) {
  auto* mapped = static_cast<MappedSample*>(data);
  gst_video_frame_unmap(&mapped->frame);
  gst_sample_unref(mapped->sample);
  delete mapped;
}

GstFlowReturn onSample(GstAppSink* sink, gpointer data) {
  auto* mailbox = static_cast<std::shared_ptr<TapMailbox>*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (!sample) return GST_FLOW_OK;
  GstVideoInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) {
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }
  auto* mapped = new MappedSample;
  mapped->sample = sample;
  mapped->buffer = buffer;
  if (!gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
    gst_sample_unref(sample);
    delete mapped;
    return GST_FLOW_OK;
  }
  // The image reads the mapped memory as it stands: BGRx in memory is
  // 0xxxRRGGBB per pixel on this machine's byte order.
  QImage image(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)),
               GST_VIDEO_FRAME_WIDTH(&mapped->frame), GST_VIDEO_FRAME_HEIGHT(&mapped->frame),
               GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32, &releaseMappedSample, mapped);
  std::shared_ptr<TapMailbox> box = *mailbox;
  QImage replaced;
  bool post = false;
  {
    QMutexLocker lock(&box->lock);
    if (!box->open) return GST_FLOW_OK;
    if (!box->newest.isNull()) ++box->dropped;
    // The frame it replaces is released outside the lock.
    replaced = std::exchange(box->newest, std::move(image));
    ++box->delivered;
    if (!box->handOverQueued && box->context) {
      box->handOverQueued = true;
      post = true;
    }
    if (post) {
      QMetaObject::invokeMethod(
          box->context,
          [box] {
            std::function<void()> ready;
            {
              QMutexLocker inner(&box->lock);
              box->handOverQueued = false;
              if (!box->open) return;
              ready = box->frameReady;
            }
            if (ready) ready();
          },
          Qt::QueuedConnection);
    }
  }
  return GST_FLOW_OK;
}

GstCaps* targetCaps(int width, int height) {
  GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
  if (width > 0 && height > 0)
    gst_caps_set_simple(caps, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "pixel-aspect-ratio",
                        GST_TYPE_FRACTION, 1, 1, nullptr);
  return caps;
}

// What taking a branch out needs, run when the tee's pad is idle.
struct Detach {
  GstElement* pipeline;
  GstElement* tee;
  GstPad* teePad;
  std::vector<GstElement*> elements;
};

GstPadProbeReturn onIdleDetach(GstPad* pad, GstPadProbeInfo*, gpointer data) {
  auto* d = static_cast<Detach*>(data);
  if (d->elements.empty()) return GST_PAD_PROBE_REMOVE;
  if (GstPad* peer = gst_pad_get_peer(pad)) {
    gst_pad_unlink(pad, peer);
    gst_object_unref(peer);
  }
  for (GstElement* e : d->elements) {
    gst_element_set_state(e, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(d->pipeline), e);
  }
  d->elements.clear();
  gst_element_release_request_pad(d->tee, pad);
  return GST_PAD_PROBE_REMOVE;
}

void freeDetach(gpointer data) {
  auto* d = static_cast<Detach*>(data);
  gst_object_unref(d->teePad);
  gst_object_unref(d->tee);
  gst_object_unref(d->pipeline);
  delete d;
}

class GstVideoFrameTap final : public VideoFrameTap {
 public:
  GstVideoFrameTap(GstElement* pipeline, GstElement* tee) : mailbox_(std::make_shared<TapMailbox>()) {
    mailbox_->context = &context_;
    pipeline_ = GST_ELEMENT(gst_object_ref(pipeline));
    tee_ = GST_ELEMENT(gst_object_ref(tee));
    GstElement* queue = gstElement("queue");
    gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
    g_object_set(queue, "max-size-buffers", 1u, "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
    // The frame is scaled in its own format first, plane by plane, and only
    // the view's pixels are converted: a converter that does both at once
    // takes the slow path over every pixel of the full frame. Eight bits a
    // channel on screen need no dithering, and the chroma of a picture
    // shown smaller needs no cubic filter.
    GstElement* scale = gstElement("videoscale");
    GstElement* convert = gstElement("videoconvert");
    gst_util_set_object_arg(G_OBJECT(convert), "dither", "none");
    gst_util_set_object_arg(G_OBJECT(convert), "chroma-resampler", "linear");
    filter_ = gstElement("capsfilter");
    GstCaps* caps = targetCaps(0, 0);
    g_object_set(filter_, "caps", caps, nullptr);
    gst_caps_unref(caps);
    GstElement* sink = gstElement("appsink");
    // Out of the preroll and the clock: a view shows what arrives now, and a
    // tee's serialized queries never wait on it.
    g_object_set(sink, "sync", FALSE, "async", FALSE, "drop", TRUE, "max-buffers", 1u, "enable-last-sample", FALSE,
                 "emit-signals", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &onSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<TapMailbox>(mailbox_),
                               [](gpointer data) { delete static_cast<std::shared_ptr<TapMailbox>*>(data); });
    elements_ = {queue, scale, convert, filter_, sink};
    for (GstElement* e : elements_) gst_bin_add(GST_BIN(pipeline_), e);
    bool linked = true;
    for (size_t i = 0; i + 1 < elements_.size(); ++i) linked = linked && gst_element_link(elements_[i], elements_[i + 1]);
    if (linked) {
      for (GstElement* e : elements_) gst_element_sync_state_with_parent(e);
      teePad_ = gst_element_request_pad_simple(tee_, "src_%u");
      GstPad* in = gst_element_get_static_pad(queue, "sink");
      linked = teePad_ && gst_pad_link(teePad_, in) == GST_PAD_LINK_OK;
      gst_object_unref(in);
    }
    if (!linked) {
      removeBranch();
      throw std::runtime_error("media elements do not link");
    }
  }

  ~GstVideoFrameTap() override {
    {
      QMutexLocker lock(&mailbox_->lock);
      mailbox_->open = false;
      mailbox_->context = nullptr;
      mailbox_->frameReady = nullptr;
      mailbox_->newest = QImage();
    }
    // The branch goes when the tee's pad is idle: no buffer is in it then.
    auto* d = new Detach{pipeline_, tee_, teePad_, elements_};
    gst_pad_add_probe(teePad_, GST_PAD_PROBE_TYPE_IDLE, &onIdleDetach, d, &freeDetach);
  }

  void setEvents(VideoFrameTapEvents events) override {
    QMutexLocker lock(&mailbox_->lock);
    mailbox_->frameReady = std::move(events.frameReady);
  }

  void setTargetSize(int width, int height) override {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    GstCaps* caps = targetCaps(width, height);
    g_object_set(filter_, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }

  QImage takeFrame() override {
    QMutexLocker lock(&mailbox_->lock);
    return std::exchange(mailbox_->newest, QImage());
  }

  qint64 droppedFrames() const override {
    QMutexLocker lock(&mailbox_->lock);
    return mailbox_->dropped;
  }
  qint64 deliveredFrames() const override {
    QMutexLocker lock(&mailbox_->lock);
    return mailbox_->delivered;
  }

 private:
  // What a branch that never linked leaves behind.
  void removeBranch() {
    for (GstElement* e : elements_) {
      gst_element_set_state(e, GST_STATE_NULL);
      gst_bin_remove(GST_BIN(pipeline_), e);
    }
    if (teePad_) {
      gst_element_release_request_pad(tee_, teePad_);
      gst_object_unref(teePad_);
    }
    gst_object_unref(tee_);
    gst_object_unref(pipeline_);
  }

  std::shared_ptr<TapMailbox> mailbox_;
  QObject context_;
  GstElement* pipeline_ = nullptr;
  GstElement* tee_ = nullptr;
  GstPad* teePad_ = nullptr;
  GstElement* filter_ = nullptr;
  std::vector<GstElement*> elements_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace

std::unique_ptr<VideoFrameTap> attachVideoFrameTap(GstElement* pipeline, GstElement* tee) {
  if (!pipeline || !tee) return nullptr;
  return std::make_unique<GstVideoFrameTap>(pipeline, tee);
}

}  // namespace kivora
