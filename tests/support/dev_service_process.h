#pragma once
// Starts the development service for a test: a fresh process on a free
// loopback port with the demo seed (or a seed of the test's own), and small
// blocking helpers for the admin paths the tests use to set faults, read the
// request log and reset the state. The process is killed with the object.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

class QNetworkAccessManager;

namespace kivora::test {

class DevServiceProcess {
 public:
  using Json = nlohmann::ordered_json;
  using Headers = QList<QPair<QByteArray, QByteArray>>;

  struct Options {
    QString seedPath;            // empty: the service's demo seed
    Json seed;                   // when set, written to a temporary file and used instead
    QStringList extraArguments;  // e.g. {"--access-lifetime", "5"}
    int startTimeoutMs = 15000;
  };

  struct Response {
    int status = 0;  // 0 when no answer arrived
    QByteArray body;
    Json json;  // the decoded body; null when empty or not JSON
    Headers headers;
    QString error;  // transport failure or time-out, empty on an answer
    QByteArray header(const QByteArray& name) const;
  };

  DevServiceProcess();
  explicit DevServiceProcess(Options options);
  ~DevServiceProcess();
  DevServiceProcess(const DevServiceProcess&) = delete;
  DevServiceProcess& operator=(const DevServiceProcess&) = delete;

  // True once the listening line was read; otherwise error() says why.
  bool started() const { return port_ != 0; }
  QString error() const { return error_; }
  bool running() const;

  quint16 port() const { return port_; }
  QString baseUrl() const;     // "http://127.0.0.1:PORT"
  QString apiBase() const;     // baseUrl() + "/api/v1"
  QString gatewayUrl() const;  // "ws://127.0.0.1:PORT/gateway?v=1"
  QString adminToken() const { return adminToken_; }

  // Admin helpers; each records a test failure when the service does not
  // answer as expected within the time limit.
  Json setFaults(const Json& knobs);  // POST /_dev/faults; returns the knobs in force
  void clearFaults();                 // DELETE /_dev/faults
  Json requestLog();                  // GET /_dev/requests
  void clearRequestLog();             // DELETE /_dev/requests
  void reset();                       // POST /_dev/reset
  // POST /_dev/updates/release: the site offers the newer client release.
  void publishUpdate();
  // POST /_dev/dispatch: a gateway event to `users` (empty: everyone); the sequence number.
  qint64 dispatch(const QString& type, const Json& data, const QStringList& users = {});
  Json state();  // GET /_dev/state

  // One blocking HTTP exchange. `path` is appended to baseUrl() (give the
  // "/api/v1" prefix yourself, or use api()).
  Response request(const QByteArray& method, const QString& path, const Json* body = nullptr,
                   const Headers& headers = {}, int timeoutMs = 10000);
  // The same with the body's bytes as they are (a multipart form).
  Response raw(const QByteArray& method, const QString& path, const QByteArray& payload, const Headers& headers,
               int timeoutMs = 10000);
  Response api(const QByteArray& method, const QString& path, const Json* body = nullptr,
               const QString& bearer = QString(), int timeoutMs = 10000);
  // Signs in over POST /auth/login; returns the "session" object (null on failure).
  Json login(const QString& email, const QString& password);

  // The binary: $KIVORA_DEVSERVICE_BIN when set, else the one this build made.
  static QString binaryPath();

 private:
  Response admin(const QByteArray& method, const QString& path, const Json* body = nullptr);

  std::unique_ptr<QProcess> process_;
  std::unique_ptr<QTemporaryDir> tempDir_;
  std::unique_ptr<QNetworkAccessManager> network_;
  quint16 port_ = 0;
  QString adminToken_;
  QString error_;
};

// The demo seed's accounts.
namespace demo {
inline constexpr const char* kUserId = "100000000000000001";
inline constexpr const char* kEmail = "demo@kivora.test";
inline constexpr const char* kPassword = "kivora-demo";
inline constexpr const char* kFriendMarinaId = "100000000000000002";
inline constexpr const char* kFriendMarinaEmail = "marina@kivora.test";
inline constexpr const char* kFriendMarinaPassword = "kivora-marina";
inline constexpr const char* kFriendTomasId = "100000000000000003";
inline constexpr const char* kFriendTomasEmail = "tomas@kivora.test";
inline constexpr const char* kFriendTomasPassword = "kivora-tomas";
// A teen of the Lounge whose guardian has not approved live media.
inline constexpr const char* kTeenLiaId = "100000000000000006";
inline constexpr const char* kTeenLiaEmail = "lia@kivora.test";
inline constexpr const char* kTeenLiaPassword = "kivora-lia";
// A teen whose guardian does not allow notifications; her one conversation
// is a direct message with Sofia, and she sees nobody else.
inline constexpr const char* kTeenNinaId = "100000000000000009";
inline constexpr const char* kTeenNinaEmail = "nina@kivora.test";
inline constexpr const char* kTeenNinaPassword = "kivora-nina";
inline constexpr const char* kSofiaId = "100000000000000005";
inline constexpr const char* kSofiaEmail = "sofia@kivora.test";
inline constexpr const char* kSofiaPassword = "kivora-sofia";
inline constexpr const char* kSofiaNinaDmId = "300000000000000909";
}  // namespace demo

}  // namespace kivora::test
