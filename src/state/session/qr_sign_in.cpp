// The requests of this device's QR sign-in. The poll secret, the code's key
// and the tokens travel only in request bodies: none of them is put in a
// failure text or a log line here.
#include "data/http_api.h"
#include "model/build_settings.h"
#include "state/kivora_state.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// What the approving device shows of this one: the product and the
// platform's name ("Kivora · Linux").
QString qrDeviceName() {
  QString platform = platformWord();
  if (!platform.isEmpty()) platform[0] = platform[0].toUpper();
  return QStringLiteral("Kivora · ") + platform;
}

}  // namespace

QCoro::Task<Json> SessionArea::startQrSignIn() {
  Json body = Json::object();
  body["device_name"] = qrDeviceName().toStdString();
  body["platform"] = platformWord().toStdString();
  QCoro::Task<Json> request = root().api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/start"), body);
  Json reply = co_await std::move(request);
  co_return object(reply);
}

QCoro::Task<Json> SessionArea::pollQrSignIn(QString id, QString secret) {
  Json body = Json::object();
  body["id"] = id.toStdString();
  body["secret"] = secret.toStdString();
  QCoro::Task<Json> request = root().api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/poll"), body);
  Json reply = co_await std::move(request);
  co_return object(reply);
}

QCoro::Task<void> SessionArea::endUnclaimedSession(QString refresh) {
  if (refresh.isEmpty()) co_return;
  Json body = Json::object();
  body["refresh"] = refresh.toStdString();
  QCoro::Task<Json> request = root().api().request(QStringLiteral("POST"), QStringLiteral("/auth/logout"), body);
  co_await std::move(request);
}

QCoro::Task<Json> SessionArea::inspectQrSignIn(QString id, QString key) {
  Json body = Json::object();
  body["id"] = id.toStdString();
  body["key"] = key.toStdString();
  QCoro::Task<Json> request = root().api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/inspect"), body);
  Json reply = co_await std::move(request);
  co_return object(reply);
}

QCoro::Task<void> SessionArea::approveQrSignIn(QString id, QString key, QString code) {
  Json body = Json::object();
  body["id"] = id.toStdString();
  body["key"] = key.toStdString();
  if (!code.isEmpty()) body["code"] = code.toStdString();
  QCoro::Task<Json> request = root().api().request(QStringLiteral("POST"), QStringLiteral("/auth/qr/approve"), body);
  co_await std::move(request);
}

}  // namespace kivora
