// The language-pack service: a list signed with Ed25519 and packs checked by
// SHA-256, under "/i18n/v1". The signing key is made when the service starts;
// its private half never leaves the process, and the public half is printed
// ("i18n-public-key HEX", for ./run) and served at GET "/_dev/i18n/public-key".
//
// Knobs: "i18n.flip_body_bit" / "i18n.flip_signature_bit" (true) flip one bit
// of the list body or its signature after signing; "i18n.pack_tamper" (true)
// changes a pack's body after its digest went into the list.
#include <QCryptographicHash>
#include <cstdio>
#include <sodium.h>

#include "core/dev_service.h"
#include "core/route_module.h"

namespace kivora::devservice {

namespace {

struct SigningKey {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  SigningKey() {
    if (sodium_init() < 0) qFatal("kivora-devservice: libsodium failed to start");
    crypto_sign_keypair(publicKey, secretKey);
  }
  ~SigningKey() { sodium_memzero(secretKey, sizeof secretKey); }
  QByteArray sign(const QByteArray& message) const {
    QByteArray sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()),
                         static_cast<unsigned long long>(message.size()), secretKey);
    return sig;
  }
};

const SigningKey& signingKey() {
  static const SigningKey key;
  return key;
}

// Two languages beyond the built-in three.
Json packOf(const QString& code) {
  if (code == QLatin1String("es"))
    return Json{{"versao", 3},
                {"chaves", {{"hello", "Hola"}, {"settings", "Ajustes"}, {"authNetworkError", "Sin conexión"}}}};
  if (code == QLatin1String("de"))
    return Json{{"versao", 1}, {"chaves", {{"hello", "Hallo"}, {"settings", "Einstellungen"}}}};
  return Json();
}

QByteArray packBody(const QString& code, bool tamper) {
  QByteArray body = QByteArray::fromStdString(packOf(code).dump());
  if (tamper) body.replace("Hola", "Hol4").replace("Hallo", "Hall0");
  return body;
}

QByteArray listBody() {
  Json idiomas = Json::array();
  idiomas.push_back(Json{{"codigo", "pt"}, {"nome", "Português"}, {"status", "completo"}, {"embutido", true}});
  idiomas.push_back(Json{{"codigo", "en"}, {"nome", "English"}, {"status", "completo"}, {"embutido", true}});
  idiomas.push_back(Json{{"codigo", "ja"}, {"nome", "日本語"}, {"status", "completo"}, {"embutido", true}});
  for (const char* code : {"es", "de"}) {
    const QByteArray body = packBody(QString::fromLatin1(code), false);
    idiomas.push_back(Json{{"codigo", code},
                           {"nome", std::string(code) == "es" ? "Español" : "Deutsch"},
                           {"status", "completo"},
                           {"versao", packOf(QString::fromLatin1(code))["versao"]},
                           {"hash", QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex().toStdString()},
                           {"url", std::string("kivora/pacotes/") + code + ".json"}});
  }
  return QByteArray::fromStdString(Json{{"nucleo", {{"idiomas", idiomas}}}}.dump());
}

Reply languageList(RequestContext& ctx) {
  QByteArray body = listBody();
  QByteArray sig = signingKey().sign(body);
  if (ctx.service.knobs().flag(QStringLiteral("i18n.flip_body_bit")))
    body[body.size() / 2] = char(body[body.size() / 2] ^ 0x01);
  if (ctx.service.knobs().flag(QStringLiteral("i18n.flip_signature_bit"))) sig[5] = char(sig[5] ^ 0x01);
  Reply reply = Reply::raw(200, body, "application/json");
  reply.header("x-i18n-assinatura", "ed25519=" + sig.toBase64());
  return reply;
}

Reply pack(RequestContext& ctx) {
  QString file = ctx.param(QStringLiteral("file"));
  if (!file.endsWith(QLatin1String(".json"))) return Reply::notFound(QStringLiteral("No such pack."));
  file.chop(5);
  if (packOf(file).is_null()) return Reply::notFound(QStringLiteral("No such pack."));
  return Reply::raw(200, packBody(file, ctx.service.knobs().flag(QStringLiteral("i18n.pack_tamper"))),
                    "application/json");
}

RouteModule i18nRoutes("i18n", [](DevService& s) {
  // Read by ./run before the client starts.
  const QByteArray publicKey(reinterpret_cast<const char*>(signingKey().publicKey), crypto_sign_PUBLICKEYBYTES);
  std::printf("kivora-devservice i18n-public-key %s\n", publicKey.toHex().constData());
  std::fflush(stdout);
  s.route(
      "GET", "/_dev/i18n/public-key",
      [](RequestContext&) {
        const QByteArray key(reinterpret_cast<const char*>(signingKey().publicKey), crypto_sign_PUBLICKEYBYTES);
        return Reply::json(Json{{"public_key", key.toHex().toStdString()}});
      },
      Access::Public);
  s.route("GET", "/i18n/v1/kivora/idiomas", languageList, Access::Public);
  s.route("GET", "/i18n/v1/kivora/pacotes/:file", pack, Access::Public);
});

}  // namespace

}  // namespace kivora::devservice
