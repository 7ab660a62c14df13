// What the call mosaic's video costs: nine 1280 x 720 live test patterns at
// 30 fps, each branched through the media module's frame tap into the
// renderer and the participant media of a 1920 x 1080 mosaic (offscreen),
// against the same sources converted and scaled into a fakesink, and against
// a naive view that copies each full-size frame and scales it in drawImage.
//
//   frames_painted_per_s     new frames the nine views painted, per second
//   dropped_ratio            source frames never painted / source frames
//   copies_after_convert     painted frames that were not the tap's own buffer
//   sample_to_paint_ms_p95   the tap's sample arriving to its paint ending
//   paint_us_p99             one view's paint
//   paint_cpu_us_p99         the UI thread's CPU time in one view's paint
//                            (the wall time above less what the machine's
//                            other work took from it)
//   ui_busy_ratio            the UI thread's CPU time / wall time
//   cpu_ms_per_s             this process's CPU per wall second (the mosaic)
//   baseline_cpu_ms_per_s    the same sources into fakesink, converted and
//                            scaled to the views' sizes
//   cpu_ratio                cpu / baseline (goal <= 1.25)
//   naive_cpu_ms_per_s       a copy per frame at full size, scaled smoothly
//                            in drawImage
//   naive_ratio              cpu / naive (goal <= 0.7)
//   setsource_per_rebuild    sources set again when the mosaic gets the same
//                            tiles (goal 0)
//   renderers_after_hide     renderers alive once the mosaic is hidden (0)
//   rss_growth_mib           resident memory over the measured run (<= 16)
//
//   bench_call_video [--smoke]
#pragma push_macro("signals")
#undef signals
#include <gst/gst.h>
#pragma pop_macro("signals")

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/media/gst_support.h"
#include "platform/media/video_frame_tap.h"
#include "services/voice/adaptive_voice_interface.h"
#include "services/voice/tapped_video_renderer.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/call/call_deps.h"
#include "ui/call/call_media.h"
#include "ui/call/call_mosaic.h"
#include "ui/call/rtc_media_view.h"

using namespace kivora;
using namespace kivora::test;

namespace {

qint64 nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double processCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double rssMib() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  if (fields.size() < 2) return 0;
  return fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void runFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

GstPadProbeReturn stampArrival(GstPad*, GstPadProbeInfo*, gpointer data) {
  static_cast<std::atomic<qint64>*>(data)->store(nowNs());
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn countBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
  ++*static_cast<std::atomic<qint64>*>(data);
  return GST_PAD_PROBE_OK;
}

// One camera as a sent track holds it: a live pattern into a tee. The
// baseline adds its own branch: the tap's scaling and conversion (the same
// elements) into a fakesink.
struct Source {
  GstElement* pipeline = nullptr;
  GstElement* tee = nullptr;
  std::atomic<qint64> produced{0};

  Source(int width, int height, int fps, QSize baseline) {
    pipeline = gst_pipeline_new(nullptr);
    GstElement* pattern = gstElement("videotestsrc");
    g_object_set(pattern, "is-live", TRUE, nullptr);
    gst_util_set_object_arg(G_OBJECT(pattern), "pattern", "ball");
    GstElement* raw = gstElement("capsfilter");
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, width,
                                        "height", G_TYPE_INT, height, "framerate", GST_TYPE_FRACTION, fps, 1, nullptr);
    g_object_set(raw, "caps", caps, nullptr);
    gst_caps_unref(caps);
    tee = gstElement("tee");
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), pattern, raw, tee, nullptr);
    gst_element_link_many(pattern, raw, tee, nullptr);
    GstPad* in = gst_element_get_static_pad(tee, "sink");
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &countBuffer, &produced, nullptr);
    gst_object_unref(in);
    if (!baseline.isEmpty()) {
      GstElement* queue = gstElement("queue");
      g_object_set(queue, "max-size-buffers", 1, "max-size-bytes", 0, "max-size-time", guint64(0), nullptr);
      gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
      GstElement* scale = gstElement("videoscale");
      GstElement* convert = gstElement("videoconvert");
      gst_util_set_object_arg(G_OBJECT(convert), "dither", "none");
      gst_util_set_object_arg(G_OBJECT(convert), "chroma-resampler", "linear");
      GstElement* sized = gstElement("capsfilter");
      GstCaps* target = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                            baseline.width(), "height", G_TYPE_INT, baseline.height(), nullptr);
      g_object_set(sized, "caps", target, nullptr);
      gst_caps_unref(target);
      GstElement* sink = gstElement("fakesink");
      g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
      gst_bin_add_many(GST_BIN(pipeline), queue, scale, convert, sized, sink, nullptr);
      gst_element_link_many(tee, queue, scale, convert, sized, sink, nullptr);
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
  }
  ~Source() {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
};

// What one tile's tap saw: when its newest sample reached the appsink, and
// the buffer it handed over last.
struct TileStats {
  std::atomic<qint64> sampleNs{0};
  qint64 takenSampleNs = 0;
  const uchar* takenBits = nullptr;
  const uchar* paintedBits = nullptr;
};

struct Counters {
  int liveRenderers = 0;
  int setSources = 0;
};

// The module's tap, with the bench's look at what it hands over.
class WatchedTap final : public VideoFrameTap {
 public:
  WatchedTap(std::unique_ptr<VideoFrameTap> inner, TileStats* stats) : inner_(std::move(inner)), stats_(stats) {}
  void setEvents(VideoFrameTapEvents events) override { inner_->setEvents(std::move(events)); }
  void setTargetSize(int width, int height) override { inner_->setTargetSize(width, height); }
  QImage takeFrame() override {
    QImage frame = inner_->takeFrame();
    if (!frame.isNull()) {
      stats_->takenBits = frame.constBits();
      stats_->takenSampleNs = stats_->sampleNs.load();
    }
    return frame;
  }
  qint64 droppedFrames() const override { return inner_->droppedFrames(); }
  qint64 deliveredFrames() const override { return inner_->deliveredFrames(); }

 private:
  std::unique_ptr<VideoFrameTap> inner_;
  TileStats* stats_;
};

// The renderer the call engines make, counted.
class CountedRenderer final : public VideoRenderer {
 public:
  CountedRenderer(TappedVideoRenderer::Tapper tapper, Counters* counters)
      : inner_(std::move(tapper)), counters_(counters) {
    ++counters_->liveRenderers;
    connect(&inner_, &VideoRenderer::frameReady, this, &VideoRenderer::frameReady);
  }
  ~CountedRenderer() override { --counters_->liveRenderers; }
  QCoro::Task<void> initialize() override { return inner_.initialize(); }
  QCoro::Task<void> setSource(QString stream, std::optional<QString> trackId) override {
    ++counters_->setSources;
    return inner_.setSource(std::move(stream), std::move(trackId));
  }
  QCoro::Task<void> dispose() override { return inner_.dispose(); }
  QImage frame() const override { return inner_.frame(); }
  void setTargetSize(QSize devicePixels) override { inner_.setTargetSize(devicePixels); }

 private:
  TappedVideoRenderer inner_;
  Counters* counters_;
};

// The appsinks a tap added to a pipeline get the arrival stamp.
void stampNewAppsinks(GstElement* pipeline, std::atomic<qint64>* stamp) {
  GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && std::strcmp(GST_OBJECT_NAME(factory), "appsink") == 0 &&
        !g_object_get_data(G_OBJECT(element), "bench-stamped")) {
      g_object_set_data(G_OBJECT(element), "bench-stamped", stamp);
      GstPad* in = gst_element_get_static_pad(element, "sink");
      gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_BUFFER, &stampArrival, stamp, nullptr);
      gst_object_unref(in);
    }
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

// Paints of the views, timed, and the frames they showed.
class PaintWatch final : public QObject {
 public:
  std::map<RtcMediaSurface*, TileStats*> surfaces;
  std::vector<double> paintUs;
  std::vector<double> paintCpuUs;
  std::vector<double> sampleToPaintMs;
  qint64 painted = 0;
  qint64 copies = 0;
  bool measuring = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    auto* surface = static_cast<RtcMediaSurface*>(watched);
    const double cpuStart = threadCpuMs();
    const qint64 start = nowNs();
    static_cast<QObject*>(surface)->event(e);
    const qint64 end = nowNs();
    const double cpuEnd = threadCpuMs();
    auto found = surfaces.find(surface);
    if (!measuring || found == surfaces.end()) return true;
    TileStats* stats = found->second;
    paintUs.push_back(static_cast<double>(end - start) / 1e3);
    paintCpuUs.push_back((cpuEnd - cpuStart) * 1e3);
    const QImage& shown = surface->shownFrame();
    if (shown.isNull() || shown.constBits() == stats->paintedBits) return true;
    stats->paintedBits = shown.constBits();
    ++painted;
    if (shown.constBits() != stats->takenBits) ++copies;
    if (stats->takenSampleNs > 0) sampleToPaintMs.push_back(static_cast<double>(end - stats->takenSampleNs) / 1e6);
    return true;
  }
};

// A view as one would write it first: the full-size frame copied on
// arrival, scaled smoothly (as the tap scales) while painting.
class NaiveView final : public QWidget {
 public:
  explicit NaiveView(std::unique_ptr<VideoFrameTap> tap) : tap_(std::move(tap)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    tap_->setTargetSize(0, 0);
    VideoFrameTapEvents events;
    events.frameReady = [this] {
      const QImage taken = tap_->takeFrame();
      if (taken.isNull()) return;
      copy_ = taken.copy();
      update();
    };
    tap_->setEvents(std::move(events));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!copy_.isNull()) p.drawImage(QRectF(rect()), copy_);
  }

 private:
  std::unique_ptr<VideoFrameTap> tap_;
  QImage copy_;
};

struct Options {
  int tiles = 9;
  int width = 1280;
  int height = 720;
  int fps = 30;
  int seconds = 10;
  // Long enough for every converter's buffer pool to fill.
  int warmUpMs = 3000;
};

qint64 producedBy(const std::vector<std::unique_ptr<Source>>& sources) {
  qint64 n = 0;
  for (const auto& s : sources) n += s->produced.load();
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  initGstreamer();
  const bool smoke = argc > 1 && std::strcmp(argv[1], "--smoke") == 0;
  Options o;
  if (smoke) {
    o.tiles = 4;
    o.width = 320;
    o.height = 180;
    o.seconds = 1;
    o.warmUpMs = 500;
  }
  const int windowMs = o.seconds * 1000;

  WidgetFixture fx{WidgetFixtureOptions{{}, Brightness::dark, QStringLiteral("en"), QSize(1920, 1080)}};
  CallDeps deps = callDeps(*fx.root.state);

  // --- the mosaic -------------------------------------------------------------
  std::vector<std::unique_ptr<Source>> sources;
  std::vector<std::unique_ptr<TileStats>> stats;
  for (int i = 0; i < o.tiles; ++i) {
    sources.push_back(std::make_unique<Source>(o.width, o.height, o.fps, QSize()));
    stats.push_back(std::make_unique<TileStats>());
  }
  Counters counters;
  auto tapper = [&sources, &stats](const QString& stream,
                                   const std::optional<QString>&) -> std::unique_ptr<VideoFrameTap> {
    bool ok = false;
    const int i = stream.mid(QStringLiteral("tile-").size()).toInt(&ok);
    if (!ok || i < 0 || i >= static_cast<int>(sources.size())) return nullptr;
    std::unique_ptr<VideoFrameTap> tap = attachVideoFrameTap(sources[i]->pipeline, sources[i]->tee);
    stampNewAppsinks(sources[i]->pipeline, &stats[i]->sampleNs);
    return std::make_unique<WatchedTap>(std::move(tap), stats[i].get());
  };
  deps.renderers = [tapper, &counters]() -> std::unique_ptr<VideoRenderer> {
    return std::make_unique<CountedRenderer>(tapper, &counters);
  };
  std::vector<MosaicTile> tiles;
  for (int i = 0; i < o.tiles; ++i) {
    VoicePerson person;
    person.id = QStringLiteral("u%1").arg(i);
    person.name = QStringLiteral("Person %1").arg(i);
    person.cameraStream = QStringLiteral("tile-%1").arg(i);
    MosaicTile tile;
    tile.id = person.id;
    tile.label = person.name;
    tile.kind = MosaicKind::camera;
    tile.builder = [&deps, person](MosaicSlot) -> QWidget* { return participantMedia(deps, person, false, true); };
    tiles.push_back(std::move(tile));
  }
  auto* mosaic = new CallMosaic(tiles, callMosaicLabels(deps), QColor(Qt::green), false,
                                [](bool, MosaicTile) -> QCoro::Task<void> { co_return; });
  fx.show(mosaic);
  runFor(o.warmUpMs / 2);
  // The fixture's screens keep time on its fake clock: the views' size
  // settles once it moves past their resize delay.
  fx.root.clock.advance(200);
  runFor(o.warmUpMs / 2);

  PaintWatch watch;
  std::vector<QSize> viewSizes;
  for (RtcMediaSurface* surface : mosaic->findChildren<RtcMediaSurface*>()) {
    bool ok = false;
    const int i = surface->stream().mid(QStringLiteral("tile-").size()).toInt(&ok);
    if (!ok || i < 0 || i >= o.tiles) continue;
    watch.surfaces[surface] = stats[i].get();
    surface->installEventFilter(&watch);
    viewSizes.push_back((QSizeF(surface->size()) * surface->devicePixelRatioF()).toSize());
  }
  if (static_cast<int>(watch.surfaces.size()) != o.tiles) {
    std::fprintf(stderr, "bench_call_video: %zu of %d views attached\n", watch.surfaces.size(), o.tiles);
    return 1;
  }

  // The same tiles again, as a call page rebuilding on every change does.
  const int rebuilds = 20;
  const int setBefore = counters.setSources;
  for (int r = 0; r < rebuilds; ++r) {
    mosaic->setTiles(tiles);
    QCoreApplication::processEvents();
  }
  runFor(200);
  const double setSourcePerRebuild = static_cast<double>(counters.setSources - setBefore) / rebuilds;

  const double rssBefore = rssMib();
  const qint64 producedBefore = producedBy(sources);
  const double cpuBefore = processCpuMs();
  const double uiBefore = threadCpuMs();
  QElapsedTimer wall;
  wall.start();
  watch.measuring = true;
  runFor(windowMs);
  watch.measuring = false;
  const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double cpuPerS = (processCpuMs() - cpuBefore) / seconds;
  const double uiBusy = (threadCpuMs() - uiBefore) / (seconds * 1e3);
  const qint64 produced = producedBy(sources) - producedBefore;
  const double rssGrowth = rssMib() - rssBefore;

  mosaic->hide();
  runFor(300);
  const int renderersAfterHide = counters.liveRenderers;
  delete mosaic;
  QCoreApplication::processEvents();
  sources.clear();

  // --- the baseline: conversion and scaling into fakesink ---------------------
  QSize baselineSize = viewSizes.front();
  for (const QSize& s : viewSizes) baselineSize = baselineSize.expandedTo(s);
  for (int i = 0; i < o.tiles; ++i) sources.push_back(std::make_unique<Source>(o.width, o.height, o.fps, baselineSize));
  runFor(o.warmUpMs);
  double cpu = processCpuMs();
  wall.restart();
  runFor(windowMs);
  const double baselineCpuPerS = (processCpuMs() - cpu) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
  sources.clear();

  // --- the naive views ----------------------------------------------------------
  for (int i = 0; i < o.tiles; ++i) sources.push_back(std::make_unique<Source>(o.width, o.height, o.fps, QSize()));
  auto* grid = new QWidget;
  auto* layout = new QGridLayout(grid);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  const int columns = o.tiles > 4 ? 3 : 2;
  for (int i = 0; i < o.tiles; ++i)
    layout->addWidget(new NaiveView(attachVideoFrameTap(sources[i]->pipeline, sources[i]->tee)), i / columns,
                      i % columns);
  fx.show(grid);
  runFor(o.warmUpMs);
  cpu = processCpuMs();
  wall.restart();
  runFor(windowMs);
  const double naiveCpuPerS = (processCpuMs() - cpu) / (static_cast<double>(wall.nsecsElapsed()) / 1e9);
  delete grid;
  QCoreApplication::processEvents();
  sources.clear();

  const double painted = static_cast<double>(watch.painted);
  const double dropped = produced > 0 ? std::max(0.0, 1.0 - painted / static_cast<double>(produced)) : 1.0;
  std::printf("frames_painted_per_s=%.1f\n", painted / seconds);
  std::printf("dropped_ratio=%.4f\n", dropped);
  std::printf("copies_after_convert=%lld\n", static_cast<long long>(watch.copies));
  std::printf("sample_to_paint_ms_p95=%.2f\n", percentile(watch.sampleToPaintMs, 0.95));
  std::printf("paint_us_p99=%.0f\n", percentile(watch.paintUs, 0.99));
  std::printf("paint_cpu_us_p99=%.0f\n", percentile(watch.paintCpuUs, 0.99));
  std::printf("ui_busy_ratio=%.3f\n", uiBusy);
  std::printf("cpu_ms_per_s=%.1f\n", cpuPerS);
  std::printf("baseline_cpu_ms_per_s=%.1f\n", baselineCpuPerS);
  std::printf("cpu_ratio=%.3f\n", baselineCpuPerS > 0 ? cpuPerS / baselineCpuPerS : 0.0);
  std::printf("naive_cpu_ms_per_s=%.1f\n", naiveCpuPerS);
  std::printf("naive_ratio=%.3f\n", naiveCpuPerS > 0 ? cpuPerS / naiveCpuPerS : 0.0);
  std::printf("setsource_per_rebuild=%.2f\n", setSourcePerRebuild);
  std::printf("renderers_after_hide=%d\n", renderersAfterHide);
  std::printf("rss_growth_mib=%.1f\n", rssGrowth);
  return 0;
}
