#pragma once
// A gateway transport the test drives by hand: it records what the client
// writes and lets the test open, feed and end each connection.
#include <QPointer>
#include <QString>
#include <QUrl>
#include <vector>

#include "data/gateway_transport.h"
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
  void setWritable(bool writable) { writable_ = writable; }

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
  GatewayConnection* createConnection() override;

  int count() const { return static_cast<int>(connections_.size()); }
  // The i-th connection created (guarded: the gateway deletes shut ones).
  FakeGatewayConnection* at(int i) const { return connections_.at(i).data(); }
  FakeGatewayConnection* last() const { return connections_.empty() ? nullptr : connections_.back().data(); }

 private:
  std::vector<QPointer<FakeGatewayConnection>> connections_;
};

}  // namespace kivora::test
