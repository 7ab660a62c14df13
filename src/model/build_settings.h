#pragma once
// Values fixed by the build: where the service lives, which key signs the
// language list, which platform and channel this client reports. Production
// defaults are compiled in; `./run` and the tests point the addresses at the
// development service through environment variables of the same names.
#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kivora {

struct BuildSettings {
  // The REST base: scheme, host and the path prefix "/api/v1", no trailing
  // slash (KIVORA_API_BASE).
  QString apiBase;
  // The gateway WebSocket address (KIVORA_GATEWAY_URL).
  QString gatewayUrl;
  // The language-pack service, ending in "/i18n/v1" (KIVORA_I18N_BASE).
  QString i18nBase;
  // The product site: static documents and public links (KIVORA_SITE_BASE).
  QString siteBase;
  // Static content (KIVORA_CONTENT_BASE).
  QString contentBase;
  // The help site of the legal, help and news pages.
  QString helpBase;
  // The two web origins of the product site whose media addresses are moved
  // onto the API host ("scheme://host[:port]").
  QString siteOrigin;
  QString siteAltOrigin;
  // Ed25519 public key of the language list, 32 bytes (KIVORA_I18N_PUBLIC_KEY,
  // hex).
  QByteArray i18nPublicKey;
  // Official store listings.
  QString playStoreHost;
  QString appStoreHost;
  QString androidPackageId;
  QString appStoreListingId;
  // The help category of store payments, hidden outside the site channel.
  QString storePaymentsCategory;
  // The two origins ("scheme://host[:port]") that may serve a client update:
  // the product site and its download mirror (KIVORA_UPDATE_HOST,
  // KIVORA_UPDATE_MIRROR_HOST).
  QString updateHost;
  QString updateMirrorHost;
  // The learning wiki's origin, "https://host" without a port in production
  // (KIVORA_WIKI_BASE). Its guides and media are the only documents the learn
  // page follows or shows.
  QString wikiBase;
  // The maker's brand-list host, "https://host" (KIVORA_BRANDS_BASE): the
  // ecosystem footer reads "/marcas.json" there.
  QString brandsBase;

  // The compiled-in production values.
  static BuildSettings defaults();
  // defaults() with the environment's overrides applied. An override that is
  // malformed, or plain http/ws on a host that is not a loopback address, is
  // ignored with a warning (the default stays).
  static BuildSettings fromEnvironment();
  // fromEnvironment(), read once per process.
  static const BuildSettings& current();
};

// The platform word sent to the service ("X-Kivora-Platform", the device
// object, the version check, the update manifest path).
QString platformWord();
// The running client version, "0.3.88+101" in this build.
QString clientVersion();
// The distribution channel of the build, "site".
QString distributionChannel();
// True when KIVORA_QA_PROFILE is "1" (a separate preference profile and token
// file, no automatic updates).
bool qaRuntime();

// A host of 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const QString& host);
// TLS always; plain http/ws only towards a loopback address.
bool isAllowedServiceUrl(const QUrl& url);

}  // namespace kivora
