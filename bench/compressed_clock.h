#pragma once
// A clock for soaks that would spend most of their time waiting: timers are
// those of FakeClock (each fires at its due time, in order of due time, and
// sees that time as now), and time follows the wall clock, except that the
// caller may jump it to the next due timer when nothing else is happening. A
// back-off drawn as 287 ms still waits 287 ms on this clock, but takes no
// wall time. And a gateway transport that tells when its connections last
// saw traffic, so the caller knows when a jump cannot overtake an answer
// in flight.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

#include "data/gateway_transport.h"
#include "model/async/clock.h"
#include "model/json.h"

namespace kivora::bench {

class CompressedClock final : public Clock {
 public:
  CompressedClock() { wall_.start(); }
  qint64 nowMs() const override { return inner_.nowMs(); }
  qint64 monotonicMs() const override { return inner_.monotonicMs(); }
  TimerId singleShot(qint64 ms, std::function<void()> fn) override { return inner_.singleShot(ms, std::move(fn)); }
  TimerId periodic(qint64 ms, std::function<void()> fn) override { return inner_.periodic(ms, std::move(fn)); }
  void cancel(TimerId id) override { inner_.cancel(id); }

  // Moves time on by the wall time since the last call, firing what fell due
  // (zero-delay timers among them). Called at every turn of the event loop.
  void follow() {
    const qint64 wall = wall_.elapsed();
    inner_.advance(wall - followedMs_);
    followedMs_ = wall;
  }
  // Jumps to the next timer's due time and fires it (and whatever falls due
  // at that moment); false without a timer.
  bool skipToNextTimer() {
    const std::optional<qint64> due = inner_.nextDue();
    if (!due) return false;
    skippedMs_ += std::max<qint64>(0, *due - inner_.nowMs());
    inner_.advance(std::max<qint64>(0, *due - inner_.nowMs()));
    ++skips_;
    return true;
  }
  qint64 skippedMs() const { return skippedMs_; }
  qint64 skips() const { return skips_; }

 private:
  FakeClock inner_;
  QElapsedTimer wall_;
  qint64 followedMs_ = 0;
  qint64 skippedMs_ = 0;
  qint64 skips_ = 0;
};

// Hands out the real transport's connections and watches them: the wall time
// of their last frame either way, how many are open or still opening, and
// the identify and resume frames sent and the "resumed" answers received.
class WatchedTransport final : public GatewayTransport {
 public:
  WatchedTransport(GatewayTransport& real, Clock& clock) : real_(real), clock_(clock) { wall_.start(); }

  GatewayConnection* createConnection() override {
    created_.push_back(clock_.monotonicMs());
    GatewayConnection* c = real_.createConnection();
    ++opening_;
    lastTrafficMs_ = wall_.elapsed();
    // A connection counts as opening until opened() or ended(), then as open
    // until ended() or its destruction.
    auto state = std::make_shared<int>(0);  // 0 opening, 1 open, 2 over
    QObject::connect(c, &GatewayConnection::opened, c, [this, state] {
      if (*state != 0) return;
      *state = 1;
      --opening_;
      ++open_;
      lastTrafficMs_ = wall_.elapsed();
    });
    const auto over = [this, state] {
      if (*state == 0) --opening_;
      if (*state == 1) --open_;
      *state = 2;
      lastTrafficMs_ = wall_.elapsed();
    };
    QObject::connect(c, &GatewayConnection::ended, c, over);
    QObject::connect(c, &QObject::destroyed, [over] { over(); });
    QObject::connect(c, &GatewayConnection::textReceived, c, [this](const QString& text) {
      lastTrafficMs_ = wall_.elapsed();
      // Only the op frames are short; the events are not read twice.
      if (text.size() < 200 && text.contains(QLatin1String("\"resumed\""))) {
        if (isText(field(parseJson(text.toUtf8()), "op"), "resumed")) ++resumedAnswers_;
      }
    });
    return new SendWatch(c, *this);
  }

  // Milliseconds of wall time since any connection last saw a frame, opened
  // or ended.
  qint64 quietMs() const { return wall_.elapsed() - lastTrafficMs_; }
  int opening() const { return opening_; }
  int open() const { return open_; }
  int identifies() const { return identifies_; }
  int resumes() const { return resumes_; }
  int resumedAnswers() const { return resumedAnswers_; }
  // The clock's monotonic time of every connection asked for, in order.
  const std::vector<qint64>& created() const { return created_; }

 private:
  // The real connection behind a thin front that notes what is written.
  class SendWatch final : public GatewayConnection {
   public:
    SendWatch(GatewayConnection* inner, WatchedTransport& owner) : inner_(inner), owner_(owner) {
      inner_->setParent(this);
      QObject::connect(inner_, &GatewayConnection::opened, this, &GatewayConnection::opened);
      QObject::connect(inner_, &GatewayConnection::textReceived, this, &GatewayConnection::textReceived);
      QObject::connect(inner_, &GatewayConnection::binaryReceived, this, &GatewayConnection::binaryReceived);
      QObject::connect(inner_, &GatewayConnection::ended, this, &GatewayConnection::ended);
    }
    void open(const QUrl& url) override { inner_->open(url); }
    bool sendText(const QString& text) override {
      owner_.lastTrafficMs_ = owner_.wall_.elapsed();
      if (text.size() < 4096) {
        const Json& op = field(parseJson(text.toUtf8()), "op");
        owner_.identifies_ += isText(op, "identify");
        owner_.resumes_ += isText(op, "resume");
      }
      return inner_->sendText(text);
    }
    void close() override { inner_->close(); }

   private:
    GatewayConnection* inner_;
    WatchedTransport& owner_;
  };

  GatewayTransport& real_;
  Clock& clock_;
  QElapsedTimer wall_;
  std::vector<qint64> created_;
  qint64 lastTrafficMs_ = 0;
  int opening_ = 0;
  int open_ = 0;
  int identifies_ = 0;
  int resumes_ = 0;
  int resumedAnswers_ = 0;
};

}  // namespace kivora::bench
