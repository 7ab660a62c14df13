#pragma once
// The product site's public information document: per-language texts and
// link lists for the application-information page. Only addresses on the
// product or help site are handed on.
#include <QString>
#include <vector>
#include <qcoro/qcorotask.h>
#include "model/async/clock.h"
#include "model/json.h"

namespace kivora {

class PublicAppInformation {
 public:
  PublicAppInformation() = default;
  PublicAppInformation(Json document, bool unavailable) : document(object(document)), unavailable(unavailable) {}

  // "/app/info.json" of the site (siteBase empty: the build's), read like
  // the release documents; a failed load is an empty, unavailable document.
  static QCoro::Task<PublicAppInformation> load(QString siteBase = QString(), Clock* clock = &Clock::system());

  Json site(const QString& language) const;
  std::vector<Json> links(const QString& language) const;
  std::vector<Json> legal(const QString& language) const;

  Json document = Json::object();
  bool unavailable = false;

 private:
  std::vector<Json> linkList(std::string_view section, const QString& language) const;
};

// The trimmed address when value is an https address on the product or the
// help site (no user information, port 443), else the empty text.
QString publicInformationUrl(const Json& value);

}  // namespace kivora
