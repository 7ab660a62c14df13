#pragma once
// Bytes that become readable only when the test hands them over, as from a
// connection: a sequential device whose backlog grows with arrive().
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace kivora::test {

class ArrivingBytes : public QIODevice {
 public:
  ArrivingBytes() { open(QIODevice::ReadOnly); }
  void arrive(QByteArrayView bytes) { backlog_.append(bytes); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return backlog_.size() + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 max) override {
    const qint64 n = std::min<qint64>(max, backlog_.size());
    // QIODevice::skip() reads into no buffer at all.
    if (data) std::memcpy(data, backlog_.constData(), static_cast<size_t>(n));
    backlog_.remove(0, n);
    return n;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray backlog_;
};

}  // namespace kivora::test
