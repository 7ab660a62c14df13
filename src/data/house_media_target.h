#pragma once
#include <QStringList>
#include <QUrl>

namespace kivora {

// Moves a product-site media address (one of siteOrigins, path under
// "/api/v1/" or "/assets/conteudo/") onto the API host of base; every other
// address comes back unchanged. siteOrigins are "scheme://host[:port]".
QUrl houseMediaTarget(const QUrl& base, const QUrl& target, const QStringList& siteOrigins);
// The same with the product site's two origins of the build.
QUrl houseMediaTarget(const QUrl& base, const QUrl& target);

}  // namespace kivora
