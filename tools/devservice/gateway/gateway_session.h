#pragma once
// One gateway connection: its socket, and who it speaks for once it has
// identified. The id outlives the connection, so a later one can resume it.
#include "core/json_value.h"
#include "store/event_log.h"

#include <QObject>
#include <QString>
#include <QWebSocket>
#include <memory>

namespace kivora::devservice {

class GatewaySession : public QObject {
  Q_OBJECT
 public:
  GatewaySession(std::unique_ptr<QWebSocket> socket, QObject* parent);
  ~GatewaySession() override;

  // The gateway session id ("gateway_session_id" in READY, "session_id" in
  // resume); survives the connection so a later one can resume it.
  QString id;
  QString userId;         // set by identify/resume
  QString sessionFamily;  // the sign-in lineage of the token that identified
  Json device;
  bool identified = false;

  void send(const Json& frame);
  void sendOp(const char* op, const Json& d = nullptr);
  void sendEvent(const GatewayEvent& event);
  void close(int code, const QString& reason);
  bool open() const;
  QWebSocket* socket() const { return socket_.get(); }

 signals:
  void frameReceived(const Json& frame);
  void ended();

 private:
  std::unique_ptr<QWebSocket> socket_;
};

}  // namespace kivora::devservice
