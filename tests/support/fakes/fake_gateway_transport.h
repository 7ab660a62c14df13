#pragma once
// The gateway transport of the tests. By default it hands out connections the
// test drives by hand: each records the address it was opened on and every
// frame the client writes, and opens, delivers and ends only when the test
// says (a connection nobody accepts never opens, so a gateway over it stays
// quiet). Given a real transport it hands out that transport's connections
// instead. Either way it notes when each connection was asked for.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <vector>

#include "data/gateway_transport.h"
#include "model/async/clock.h"
#include "model/json.h"

namespace kivora::test {

class FakeGatewayConnection final : public GatewayConnection {
  Q_OBJECT
 public:
  void open(const QUrl& url) override { url_ = url; }
  bool sendText(const QString& text) override;
  void close() override { closed_ = true; }

  // Test side.
  void accept() { Q_EMIT opened(); }
  void deliver(const QString& text) { Q_EMIT textReceived(text); }
  void deliver(const Json& frame) { deliver(QString::fromStdString(dumpJson(frame))); }
  void deliverBinary(const QByteArray& data) { Q_EMIT binaryReceived(data); }
  void end(int closeCode = 0) { Q_EMIT ended(closeCode); }
  // While not writable every write fails, as on a socket that went away.
  void setWritable(bool writable) { writable_ = writable; }
  void clearSent() { sent_.clear(); }

  const QUrl& url() const { return url_; }
  bool isClosed() const { return closed_; }
  // Every frame written, parsed back.
  const std::vector<Json>& sent() const { return sent_; }
  // The frames written with this op.
  std::vector<Json> sentOps(const char* op) const;

 private:
  QUrl url_;
  bool closed_ = false;
  bool writable_ = true;
  std::vector<Json> sent_;
};

class FakeGatewayTransport final : public GatewayTransport {
 public:
  // `real`: hand out its connections (then at() and last() stay empty);
  // `clock` times created().
  explicit FakeGatewayTransport(GatewayTransport* real = nullptr, Clock& clock = Clock::system())
      : real_(real), clock_(&clock) {}

  GatewayConnection* createConnection() override;

  int count() const { return static_cast<int>(connections_.size()); }
  // The i-th connection created (guarded: the gateway deletes shut ones).
  FakeGatewayConnection* at(int i) const { return connections_.at(i).data(); }
  FakeGatewayConnection* last() const { return connections_.empty() ? nullptr : connections_.back().data(); }
  // The clock's monotonic time of every connection asked for, in order.
  const std::vector<qint64>& created() const { return created_; }

 private:
  GatewayTransport* real_;
  Clock* clock_;
  std::vector<QPointer<FakeGatewayConnection>> connections_;
  std::vector<qint64> created_;
};

}  // namespace kivora::test
