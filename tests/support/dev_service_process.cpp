/*
 * Runs the development service as a child process and talks to it over local HTTP. The constructor
 * starts it on a port of the system's choosing and blocks until the service prints that port and
 * its admin token, which the later URLs and admin calls depend on. It does not throw: a failed
 * start leaves a text in error_, so that must be checked before any request. Requests are
 * synchronous and funnel through raw(), with request() adding JSON, api() the bearer token and
 * admin() the admin token plus a test failure on refusal.
 */
#include "dev_service_process.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace kivora::test {

namespace {

QByteArray dumpJson(const DevServiceProcess::Json& j) {
  // Invalid UTF-8 in a string is replaced instead of making dump() throw, so odd test data still
  // gets sent. The indent of -1 gives compact output.
  return QByteArray::fromStdString(j.dump(-1, ' ', false, DevServiceProcess::Json::error_handler_t::replace));
}

}  // namespace

// Header names compare without regard to case, and the first match wins. An absent header and an
// empty one both give an empty array.
QByteArray DevServiceProcess::Response::header(const QByteArray& name) const {
  for (const auto& [k, v] : headers)
    if (k.compare(name, Qt::CaseInsensitive) == 0) return v;
  return {};
}

QString DevServiceProcess::binaryPath() {
  const QString fromEnv = qEnvironmentVariable("KIVORA_DEVSERVICE_BIN");
  // A variable that is set but empty counts as unset and falls back to the path built in at
  // compile time.
  return fromEnv.isEmpty() ? QStringLiteral(KIVORA_DEVSERVICE_BIN_DEFAULT) : fromEnv;
}

DevServiceProcess::DevServiceProcess() : DevServiceProcess(Options{}) {}

DevServiceProcess::DevServiceProcess(Options options)
    : process_(std::make_unique<QProcess>()), network_(std::make_unique<QNetworkAccessManager>()) {
  QStringList args{QStringLiteral("--port"), QStringLiteral("0")};
  QString seedPath = options.seedPath;
  // An inline seed takes precedence over seedPath. Its file lies in a directory owned by this
  // object, so it stays on disk after the constructor returns.
  if (!options.seed.is_null()) {
    tempDir_ = std::make_unique<QTemporaryDir>();
    seedPath = tempDir_->filePath(QStringLiteral("seed.json"));
    // The file object ends with this block, which flushes and closes the seed before the service
    // is started.
    QFile f(seedPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(dumpJson(options.seed)) < 0) {
      error_ = QStringLiteral("cannot write the seed to %1").arg(seedPath);
      return;
    }
  }
  if (!seedPath.isEmpty()) args << QStringLiteral("--seed") << seedPath;
  args << options.extraArguments;

  // The service's own complaints go straight to the test output.
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A test that crashes or is killed for its time limit never runs the
  // destructor; the service then goes with it instead of holding the test's
  // output open until ctest gives up on it.
  const pid_t testPid = getpid();
  process_->setChildProcessModifier([testPid] {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the test died between the fork and prctl, no death signal would come any more. The child
    // then already has another parent, which this comparison detects.
    if (getppid() != testPid) _exit(1);
  });
  process_->start(binaryPath(), args);
  if (!process_->waitForStarted(options.startTimeoutMs)) {
    error_ = QStringLiteral("cannot start %1: %2").arg(binaryPath(), process_->errorString());
    return;
  }
  // The whole line has to match, so other output is passed over. A line ending in ":41573
  // admin-token abc" gives port 41573 and token "abc".
  static const QRegularExpression line(
      QStringLiteral("^kivora-devservice listening on http://127\\.0\\.0\\.1:(\\d+) admin-token (\\S+)$"));
  QDeadlineTimer deadline(options.startTimeoutMs);
  QByteArray out;
  while (!deadline.hasExpired()) {
    // Buffered lines are checked first, since waitForReadyRead waits for new data and could sit
    // out the timeout with the answer already here. Its false result means either a timeout or an
    // ended process, which the state check tells apart.
    if (!process_->canReadLine() && !process_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
      if (process_->state() != QProcess::Running) break;
      continue;
    }
    // An incomplete line stays in the buffer until its newline arrives, so a port number is never
    // read in half.
    while (process_->canReadLine()) {
      const QString text = QString::fromUtf8(process_->readLine()).trimmed();
      const auto m = line.match(text);
      if (m.hasMatch()) {
        port_ = quint16(m.captured(1).toUInt());
        adminToken_ = m.captured(2);
        return;
      }
    }
  }
  // The message is chosen before the kill, which would change both the state and the exit code it
  // is based on.
  error_ = process_->state() == QProcess::Running
               ? QStringLiteral("the service printed no listening line in time")
               : QStringLiteral("the service ended before listening (exit code %1)").arg(process_->exitCode());
  process_->kill();
  process_->waitForFinished(3000);
}

DevServiceProcess::~DevServiceProcess() {
  // The network manager goes first, together with its replies and connections, while the service
  // is still there.
  network_.reset();
  if (process_ && process_->state() != QProcess::NotRunning) {
    process_->kill();
    process_->waitForFinished(5000);
  }
}

bool DevServiceProcess::running() const { return process_ && process_->state() == QProcess::Running; }

QString DevServiceProcess::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
QString DevServiceProcess::apiBase() const { return baseUrl() + QStringLiteral("/api/v1"); }
QString DevServiceProcess::gatewayUrl() const { return QStringLiteral("ws://127.0.0.1:%1/gateway?v=1").arg(port_); }

DevServiceProcess::Response DevServiceProcess::request(const QByteArray& method, const QString& path, const Json* body,
                                                       const Headers& headers, int timeoutMs) {
  Headers all;
  QByteArray payload;
  if (body) {
    payload = dumpJson(*body);
    all.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
  }
  // The caller's headers come after the default one, and setRawHeader in raw() replaces an earlier
  // value of the same name, so a test can send its own Content-Type.
  all += headers;
  return raw(method, path, payload, all, timeoutMs);
}

// Blocks the caller in a nested event loop, so timers and queued events of this thread keep
// running during the wait and may re-enter the test's objects.
DevServiceProcess::Response DevServiceProcess::raw(const QByteArray& method, const QString& path,
                                                   const QByteArray& payload, const Headers& headers, int timeoutMs) {
  Response r;
  QNetworkRequest req(QUrl(baseUrl() + path));
  // Redirects are not followed, so a test sees the 3xx status and its Location header themselves.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [k, v] : headers) req.setRawHeader(k, v);
  QNetworkReply* reply = network_->sendCustomRequest(req, method, payload);
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  limit.start(timeoutMs);
  // A quit() before exec() has no effect, so a reply that has already finished must not enter the
  // loop; it would wait for the timer.
  if (!reply->isFinished()) loop.exec();
  if (!reply->isFinished()) {
    reply->abort();
    r.error = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    reply->deleteLater();
    return r;
  }
  r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  r.body = reply->readAll();
  r.headers = reply->rawHeaderPairs();
  // Qt reports an HTTP status such as 404 as an error too, but that is an answer from the service.
  // r.error is set just when no status came back, as with a refused connection.
  if (reply->error() != QNetworkReply::NoError && r.status == 0) r.error = reply->errorString();
  // Parsing without exceptions marks a body that is not JSON as discarded. That becomes null on
  // the next line, while r.body keeps the original text.
  if (!r.body.isEmpty()) r.json = Json::parse(r.body.constBegin(), r.body.constEnd(), nullptr, false);
  if (r.json.is_discarded()) r.json = nullptr;
  reply->deleteLater();
  return r;
}

DevServiceProcess::Response DevServiceProcess::api(const QByteArray& method, const QString& path, const Json* body,
                                                   const QString& bearer, int timeoutMs) {
  Headers headers;
  // An empty bearer sends no Authorization header at all, which is how login() calls this.
  if (!bearer.isEmpty()) headers.append({QByteArrayLiteral("Authorization"), "Bearer " + bearer.toUtf8()});
  return request(method, QStringLiteral("/api/v1") + path, body, headers, timeoutMs);
}

// Returns the "session" member of the answer and stores nothing; the caller passes the token on to
// api() itself. Any other answer records a test failure and gives null, and the test continues, so
// null must be expected.
DevServiceProcess::Json DevServiceProcess::login(const QString& email, const QString& password) {
  const Json body = {{"email", email.toStdString()}, {"password", password.toStdString()}};
  Response r = api("POST", QStringLiteral("/auth/login"), &body);
  if (r.status != 200 || !r.json.is_object() || !r.json.contains("session")) {
    ADD_FAILURE() << "sign-in of " << email.toStdString() << " answered " << r.status << " " << r.body.toStdString()
                  << r.error.toStdString();
    return nullptr;
  }
  return r.json["session"];
}

DevServiceProcess::Response DevServiceProcess::admin(const QByteArray& method, const QString& path, const Json* body) {
  Response r = request(method, path, body, {{QByteArrayLiteral("X-Dev-Admin-Token"), adminToken_.toUtf8()}});
  // Any 2xx status passes. A refusal is recorded as a non-fatal failure, and the response is still
  // returned for the caller to inspect.
  if (r.status < 200 || r.status >= 300)
    ADD_FAILURE() << method.toStdString() << " " << path.toStdString() << " answered " << r.status << " "
                  << r.body.toStdString() << r.error.toStdString();
  return r;
}

DevServiceProcess::Json DevServiceProcess::setFaults(const Json& knobs) {
  return admin("POST", QStringLiteral("/_dev/faults"), &knobs).json;
}

void DevServiceProcess::clearFaults() { admin("DELETE", QStringLiteral("/_dev/faults")); }

DevServiceProcess::Json DevServiceProcess::requestLog() { return admin("GET", QStringLiteral("/_dev/requests")).json; }

void DevServiceProcess::clearRequestLog() { admin("DELETE", QStringLiteral("/_dev/requests")); }

void DevServiceProcess::reset() { admin("POST", QStringLiteral("/_dev/reset")); }

void DevServiceProcess::publishUpdate() { admin("POST", QStringLiteral("/_dev/updates/release")); }

// Returns the integer "s" from the service's answer, or -1 when the answer has none, for instance
// after a refused request.
qint64 DevServiceProcess::dispatch(const QString& type, const Json& data, const QStringList& users) {
  // The explicit array keeps "users" an empty list, not null, when no user is named.
  Json body = {{"t", type.toStdString()}, {"d", data}, {"users", Json::array()}};
  for (const QString& u : users) body["users"].push_back(u.toStdString());
  const Json reply = admin("POST", QStringLiteral("/_dev/dispatch"), &body).json;
  return reply.is_object() && reply.contains("s") && reply["s"].is_number_integer() ? reply["s"].get<qint64>() : -1;
}

DevServiceProcess::Json DevServiceProcess::state() { return admin("GET", QStringLiteral("/_dev/state")).json; }

}  // namespace kivora::test
