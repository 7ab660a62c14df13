// A share's sound on a real sound server: what other applications play,
// from the media module the program opens, beside a PulseAudio daemon of
// the test's own. Another process (pacat) plays one tone while this process
// plays another: only the other process's tone is captured, it joins the
// capture when it starts and leaves it when it ends.
#include <gtest/gtest.h>

#include <QProcess>
#include <QtEndian>
#include <atomic>
#include <cmath>
#include <numbers>
#include <pulse/simple.h>
#include <thread>

#include "platform/media_module.h"
#include "support/await.h"
#include "support/pcm_tone.h"

namespace kivora {
namespace {

using test::rms;
using test::tonePower;
using test::waitUntil;

MediaEngines* mediaEngines() { return openMediaEngines(QStringLiteral(KIVORA_MEDIA_MODULE)); }

QByteArray sinePcm(double hz, double seconds, double amplitude = 0.4) {
  const int n = static_cast<int>(48000 * seconds);
  QByteArray pcm(qsizetype(n) * 2, Qt::Uninitialized);
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<qint16>(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * i / 48000.0));
    qToLittleEndian(v, pcm.data() + qsizetype(2) * i);
  }
  return pcm;
}

// This process's own playback (as the room's voices would be), on a thread
// of its own until it goes.
class OwnPlayback {
 public:
  explicit OwnPlayback(double hz) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
    int error = 0;
    stream_ = pa_simple_new(nullptr, "Kivora test", PA_STREAM_PLAYBACK, nullptr, "own voice", &spec, nullptr,
                            nullptr, &error);
    if (!stream_) return;
    thread_ = std::thread([this, tone = sinePcm(hz, 1.0)] {
      while (!stop_) {
        int e = 0;
        for (qsizetype at = 0; at < tone.size() && !stop_; at += 960)
          if (pa_simple_write(stream_, tone.constData() + at, 960, &e) < 0) return;
      }
    });
  }
  ~OwnPlayback() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (stream_) pa_simple_free(stream_);
  }
  bool playing() const { return stream_ != nullptr; }

 private:
  pa_simple* stream_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Recording {
  std::unique_ptr<PcmCapture> capture;
  QByteArray pcm;
  QString failure;
  // The last `ms` of what arrived.
  QByteArray last(int ms) const { return pcm.right(qsizetype(48) * 2 * ms); }
};

TEST(OtherApplicationsSound, OnlyTheOtherProcesssToneIsCapturedWhileItPlays) {
  ASSERT_NE(mediaEngines(), nullptr);
  OwnPlayback own(660);
  ASSERT_TRUE(own.playing());

  Recording r;
  PcmCaptureSpec spec;
  spec.sampleRate = 48000;
  spec.channels = 1;
  spec.otherApplications = true;
  r.capture = mediaEngines()->createPcmCapture(spec);
  r.capture->setEvents(PcmCaptureEvents{[&r](QByteArray chunk) { r.pcm += chunk; },
                                        [&r](QString reason) { r.failure = reason; }});
  r.capture->start();
  // A second of capture while only this process plays: silence, not a
  // voice sent back.
  ASSERT_TRUE(waitUntil([&] { return r.pcm.size() >= qsizetype(48000) * 2; }, 8000)) << r.failure.toStdString();
  EXPECT_LT(rms(r.last(500)), 0.001) << "our own playback was captured";

  // Another program starts playing during the share: it joins.
  QProcess player;
  player.start(QStringLiteral("pacat"),
               {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"), QStringLiteral("--client-name=player")});
  ASSERT_TRUE(player.waitForStarted(5000));
  player.write(sinePcm(440, 8.0));
  const auto hearsTone = [&] {
    const QByteArray window = r.last(300);
    return rms(window) > 0.05 && tonePower(window, 440) > 0.2;
  };
  ASSERT_TRUE(waitUntil(hearsTone, 8000)) << "rms " << rms(r.last(300));
  // What is captured is that tone, not ours.
  const qsizetype from = r.pcm.size();
  ASSERT_TRUE(waitUntil([&] { return r.pcm.size() >= from + 48000; }, 4000));
  const QByteArray heard = r.pcm.mid(from, 48000);
  EXPECT_GT(tonePower(heard, 440), 20 * tonePower(heard, 660));
  EXPECT_GT(rms(heard), 0.1);

  // It ends: it leaves, and the capture is silent again.
  player.kill();
  player.waitForFinished(5000);
  EXPECT_TRUE(waitUntil([&] { return rms(r.last(300)) < 0.001; }, 8000)) << "rms " << rms(r.last(300));
  r.capture->stop();
  EXPECT_TRUE(r.failure.isEmpty()) << r.failure.toStdString();
}

}  // namespace
}  // namespace kivora
