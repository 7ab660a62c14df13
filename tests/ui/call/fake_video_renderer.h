/*
 * Lets a test play out slow, failing or overlapping renderer calls by advancing a clock. Each call
 * writes to a log shared with the test, which can therefore still be read after the renderer is
 * gone. Frames come only when the test delivers them.
 */
#pragma once
// A video renderer on the fake clock: initialising takes initMs, setting a
// source setSourceMs; every call is recorded, and a source set after the
// renderer was disposed is recorded as a fault.
#include <QImage>
#include <QStringList>
#include <memory>
#include <stdexcept>

#include "model/async/clock.h"
#include "services/voice/video_renderer.h"

namespace kivora::test {

struct FakeRendererLog {
  QStringList calls;
  // Counts renderers ever built, while alive drops again on destruction; a test can compare the
  // two to find one that was kept.
  int made = 0;
  int alive = 0;
  int setAfterDispose = 0;
  int concurrentSets = 0;
};

class FakeVideoRenderer final : public VideoRenderer {
 public:
  FakeVideoRenderer(Clock& clock, std::shared_ptr<FakeRendererLog> log, qint64 initMs = 100, qint64 setSourceMs = 50)
      : clock_(clock), log_(std::move(log)), initMs_(initMs), setSourceMs_(setSourceMs) {
    ++log_->made;
    ++log_->alive;
  }
  ~FakeVideoRenderer() override { --log_->alive; }

  // Both switches are read after the sleep, so a test may still set them while the call is
  // pending.
  bool failInit = false;
  bool failSet = false;

  QCoro::Task<void> initialize() override {
    log_->calls << QStringLiteral("init");
    QCoro::Task<void> waiting = clock_.sleep(initMs_);
    co_await std::move(waiting);
    if (failInit) throw std::runtime_error("no renderer");
  }
  QCoro::Task<void> setSource(QString stream, std::optional<QString> track) override {
    if (disposed_) ++log_->setAfterDispose;
    // A call that starts while an earlier one is still asleep counts as an overlap.
    if (setting_) ++log_->concurrentSets;
    setting_ = true;
    log_->calls << QStringLiteral("set:") + stream + u'/' + track.value_or(QString());
    QCoro::Task<void> waiting = clock_.sleep(setSourceMs_);
    co_await std::move(waiting);
    // Cleared before the possible throw, so a failed set is not taken for one still running;
    // source_ then keeps its earlier value.
    setting_ = false;
    if (failSet) throw std::runtime_error("no source");
    source_ = stream;
  }
  QCoro::Task<void> dispose() override {
    disposed_ = true;
    log_->calls << QStringLiteral("dispose");
    co_return;
  }
  QImage frame() const override { return frame_; }
  void setTargetSize(QSize size) override { target_ = size; }

  // A frame of the current source, solid `color`.
  void deliver(QColor color, QSize size = QSize(64, 36)) {
    // The frame is stored before the signal, so a slot that calls frame() gets the new picture.
    frame_ = QImage(size, QImage::Format_RGB32);
    frame_.fill(color);
    emit frameReady();
  }
  const QString& source() const { return source_; }
  QSize target() const { return target_; }

 private:
  Clock& clock_;
  std::shared_ptr<FakeRendererLog> log_;
  qint64 initMs_;
  qint64 setSourceMs_;
  bool disposed_ = false;
  bool setting_ = false;
  QString source_;
  QImage frame_;
  QSize target_;
};

}  // namespace kivora::test
