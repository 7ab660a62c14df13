#pragma once
// The signalling connection to the media server: protobuf frames over one
// WebSocket at "/rtc". It joins (within a time limit), keeps the link alive
// with pings, keeps the token the server refreshes (in memory only) and hands
// every other message to the room. The address carries the access token, so
// neither the address nor any frame is ever logged.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <stdexcept>

#include "livekit/livekit.pb.h"
#include "model/async/clock.h"

class QWebSocket;

namespace kivora {

struct SignalConnectOptions {
  bool autoSubscribe = false;
  bool adaptiveStream = true;
  int protocol = 16;
  qint64 timeoutMs = 10'000;
};

// Why the signalling link failed; the text never holds the address or token.
struct SignalError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The "/rtc" address of a room server: ws(s) or http(s), TLS unless the host
// is a loopback address. SignalError "Invalid media server address" else.
QUrl rtcUrl(const QString& serverUrl, const QString& token, const SignalConnectOptions& options);

class LiveKitSignal : public QObject {
  Q_OBJECT
 public:
  explicit LiveKitSignal(Clock& clock, QObject* parent = nullptr);
  ~LiveKitSignal() override;

  // Opens the link and waits for the server's join; SignalError when the
  // server refuses, closes or the time limit passes first.
  QCoro::Task<livekit::JoinResponse> connect(QString serverUrl, QString token, SignalConnectOptions options = {});
  // Frames sent while the link is not open are dropped.
  void send(const livekit::SignalRequest& request);
  // Says goodbye (a leave request) and closes.
  void leave();
  void close();
  bool isOpen() const;
  // The token the server handed out last (at first the one joined with).
  const QString& token() const { return token_; }

 Q_SIGNALS:
  // Every message after the join but pings, pongs and token refreshes.
  void message(const livekit::SignalResponse& response);
  // The link ended (closed by either side, a ping left unanswered, a leave
  // from the server); not emitted by close().
  void closed(QString reason);

 private:
  struct Pending;
  void onFrame(const QByteArray& frame);
  void onDisconnected();
  void startPings(const livekit::JoinResponse& join);
  void sendPing();
  void end(const QString& reason);
  void stopTimers();

  Clock& clock_;
  QWebSocket* socket_ = nullptr;
  std::shared_ptr<Pending> pending_;
  QString token_;
  TimerId pingTimer_ = 0;
  TimerId pongDeadline_ = 0;
  qint64 pingTimeoutMs_ = 0;
  qint64 rttMs_ = 0;
  bool joined_ = false;
};

}  // namespace kivora
