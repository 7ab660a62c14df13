#pragma once
// The body of a request as a device that can be read once and never rewound.
//
// Qt's HTTP layer quietly sends a request again when the connection drops
// before the answer begins, POSTs included. The client's own rules decide
// what is resent (one GET or HEAD after 200 ms, nothing else), and a
// registration that the service committed must never be posted twice. Qt
// resends only what it can rewind, so every request carries its body (empty
// for a GET) on this device: a drop then fails the reply with
// ContentReSendError instead of resending it.
#include <QByteArray>
#include <QIODevice>

namespace kivora {

class OneShotBody final : public QIODevice {
 public:
  explicit OneShotBody(QByteArray data, QObject* parent = nullptr);

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;
  bool reset() override { return false; }
  bool seek(qint64) override { return false; }
  qint64 size() const override { return data_.size(); }

 protected:
  qint64 readData(char* out, qint64 max) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray data_;
  qint64 read_ = 0;
};

}  // namespace kivora
