/*
 * Builds the settings record in two steps, compiled-in production values first and environment
 * overrides on top, and keeps the result for the life of the process. Each address override passes
 * through one filter that leaves the default in place when the value is refused, so a bad variable
 * costs a warning and not the start. The same loopback and scheme rules are public, for callers
 * that check other addresses.
 */
#include "model/build_settings.h"

#include <QDebug>
#include <QStringList>
#include <QtGlobal>

namespace kivora {

namespace {

// Our own production key; its private half is kept off this repository.
constexpr const char* kProductionI18nKeyHex = "f0eeaa7d6fabb2f945ee34f783c536a492e1d4185a45c5ad99008a847f5c4713";

bool isWebOrSocketScheme(const QString& scheme) {
  return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("wss") ||
         scheme == QLatin1String("ws");
}

void overrideUrl(QString& target, const char* variable) {
  if (!qEnvironmentVariableIsSet(variable)) return;
  QString value = qEnvironmentVariable(variable).trimmed();
  while (value.endsWith(QLatin1Char('/'))) value.chop(1);
  const QUrl url(value, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || !isWebOrSocketScheme(url.scheme()) || !isAllowedServiceUrl(url)) {
    qWarning().noquote() << "Kivora: ignoring" << variable << "(needs https/wss, or http/ws on loopback)";
    return;
  }
  target = value;
}

}  // namespace

BuildSettings BuildSettings::defaults() {
  BuildSettings s;
  s.apiBase = QStringLiteral("https://api.kivora.app/api/v1");
  s.gatewayUrl = QStringLiteral("wss://gateway.kivora.app/v1");
  s.i18nBase = QStringLiteral("https://i18n.kivora.app/i18n/v1");
  s.siteBase = QStringLiteral("https://kivora.app");
  s.contentBase = QStringLiteral("https://cdn.kivora.app");
  s.helpBase = QStringLiteral("https://help.kivora.app");
  s.wikiBase = QStringLiteral("https://wiki.kivora.app");
  s.brandsBase = QStringLiteral("https://marcas.pellam.com.br");
  s.siteOrigin = QStringLiteral("https://kivora.app");
  s.siteAltOrigin = QStringLiteral("https://www.kivora.app");
  s.i18nPublicKey = QByteArray::fromHex(kProductionI18nKeyHex);
  s.playStoreHost = QStringLiteral("play.google.com");
  s.appStoreHost = QStringLiteral("apps.apple.com");
  s.androidPackageId = QStringLiteral("app.kivora.android");
  s.appStoreListingId = QStringLiteral("6470000000");
  s.storePaymentsCategory = QStringLiteral("pagamentos");
  s.updateHost = QStringLiteral("https://kivora.app");
  s.updateMirrorHost = QStringLiteral("https://download.kivora.app");
  return s;
}

BuildSettings BuildSettings::fromEnvironment() {
  // Only the values listed below can be overridden. The help site, the two media origins and the
  // store entries keep their defaults, so KIVORA_SITE_BASE moves siteBase but not siteOrigin.
  BuildSettings s = defaults();
  overrideUrl(s.apiBase, "KIVORA_API_BASE");
  overrideUrl(s.gatewayUrl, "KIVORA_GATEWAY_URL");
  overrideUrl(s.i18nBase, "KIVORA_I18N_BASE");
  overrideUrl(s.siteBase, "KIVORA_SITE_BASE");
  overrideUrl(s.contentBase, "KIVORA_CONTENT_BASE");
  overrideUrl(s.updateHost, "KIVORA_UPDATE_HOST");
  overrideUrl(s.updateMirrorHost, "KIVORA_UPDATE_MIRROR_HOST");
  overrideUrl(s.wikiBase, "KIVORA_WIKI_BASE");
  overrideUrl(s.brandsBase, "KIVORA_BRANDS_BASE");
  if (qEnvironmentVariableIsSet("KIVORA_I18N_PUBLIC_KEY")) {
    const QByteArray hex = qgetenv("KIVORA_I18N_PUBLIC_KEY").trimmed();
    const QByteArray key = QByteArray::fromHex(hex);
    // fromHex skips characters that are not hex digits, so the sizes alone prove little: 63 digits
    // and one stray "x" still give 32 bytes. Comparing the key written back as hex with the input
    // catches that.
    if (hex.size() == 64 && key.size() == 32 && key.toHex() == hex.toLower()) {
      s.i18nPublicKey = key;
    } else {
      qWarning().noquote() << "Kivora: ignoring KIVORA_I18N_PUBLIC_KEY (needs 64 hex digits)";
    }
  }
  return s;
}

const BuildSettings& BuildSettings::current() {
  // The static is filled on the first call, so a test or launcher must set its variables before
  // anything asks for the settings.
  static const BuildSettings settings = fromEnvironment();
  return settings;
}

QString platformWord() {
#if defined(Q_OS_WIN)
  return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
  return QStringLiteral("macos");
#else
  return QStringLiteral("linux");
#endif
}

QString clientVersion() { return QStringLiteral(KIVORA_CLIENT_VERSION); }

QString distributionChannel() { return QStringLiteral(KIVORA_DISTRIBUTION_CHANNEL); }

bool qaRuntime() { return qgetenv("KIVORA_QA_PROFILE") == "1"; }

// Works on the text alone, with no name lookup. Brackets come off first, so "[::1]" and "::1" are
// equal.
bool isLoopbackHost(const QString& host) {
  QString h = host.toLower();
  if (h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']'))) h = h.mid(1, h.size() - 2);
  if (h == QLatin1String("localhost")) return true;
  // QUrl already normalises IPv6 hosts, so "::1" has one spelling here.
  if (h == QLatin1String("::1")) return true;
  const QStringList parts = h.split(QLatin1Char('.'));
  if (parts.size() != 4) return false;
  for (const QString& part : parts) {
    bool ok = false;
    const int octet = part.toInt(&ok);
    if (!ok || part.isEmpty() || part.size() > 3 || octet < 0 || octet > 255) return false;
    // toInt accepts a sign, so "+1" would parse as 1; the digit check refuses it.
    for (QChar c : part)
      if (!c.isDigit()) return false;
  }
  return parts.first().toInt() == 127;
}

bool isAllowedServiceUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("wss")) return true;
  if (scheme == QLatin1String("http") || scheme == QLatin1String("ws")) return isLoopbackHost(url.host());
  return false;
}

}  // namespace kivora
