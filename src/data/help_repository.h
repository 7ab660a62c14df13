#pragma once
// Help articles from the service in the user's language, with the copy
// shipped as an asset standing in whenever the service cannot give them, and
// a filter that hides what does not apply to the distribution channel.
#include <QString>
#include <vector>
#include <qcoro/qcorotask.h>
#include "model/json.h"

namespace kivora {

class HttpApi;

class HelpRepository {
 public:
  static constexpr const char* kBundledAsset = ":/kivora/help/articles.json";

  // channel: "site", "play", "appstore" or "web". assetPath: the shipped
  // articles (tests give a file of their own).
  HelpRepository(HttpApi& api, QString channel, QString assetPath = QString::fromLatin1(kBundledAsset));

  // The service's articles that pass allowed(); the shipped ones when the
  // service gives none or fails. Fails only when the asset cannot be read.
  QCoro::Task<std::vector<Json>> articles(QString language);
  // One article; the shipped copy when the service fails; ApiError when
  // neither has it (or it is not for this channel).
  QCoro::Task<Json> article(QString slug, QString language);
  // The shipped articles of the language (else English), filtered.
  QCoro::Task<std::vector<Json>> bundled(QString language);
  bool allowed(const Json& article) const;

  const QString& channel() const { return channel_; }

 private:
  HttpApi& api_;
  QString channel_;
  QString assetPath_;
  QString storePaymentsCategory_;
};

}  // namespace kivora
