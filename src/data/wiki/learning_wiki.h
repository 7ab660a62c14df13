#pragma once
// The learning wiki's client: downloads a document from the wiki's own host
// with tight limits (no redirects, 8 s to the head and between pieces of the
// body, at most 2 MiB, strict UTF-8), validates it, keeps the last good copy
// and answers from that copy when the network or the document fails.
//
// It speaks only to the wiki: none of the service's headers, tokens or
// cookies go with its requests.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include "data/wiki/wiki_cache.h"
#include "model/async/clock.h"
#include "model/json.h"
#include "model/wiki/wiki_records.h"
#include "model/wiki/wiki_urls.h"

class QNetworkReply;

namespace kivora {

class LearningWiki : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kWaitMs = 8'000;

  // cache may be null: nothing is then stored or read back.
  LearningWiki(WikiCache* cache, Clock& clock, WikiSite site = WikiSite::current(), QObject* parent = nullptr);

  QCoro::Task<WikiIndex> index(QString language);
  QCoro::Task<WikiArticle> article(QString slug, QString language);
  // The validated object of a document, from the network or else the store.
  QCoro::Task<Json> load(QString slug, QString language, bool article);
  static QString key(const QString& slug, const QString& language);

  // True when the last completed load was answered from the stored copy.
  bool fromCache() const { return fromCache_; }
  // Drops what is in flight; later loads fail.
  void close();

 private:
  QCoro::Task<QString> download(QUrl url);

  WikiCache* cache_;
  Clock& clock_;
  WikiSite site_;
  QNetworkAccessManager* client_;
  QList<QPointer<QNetworkReply>> inFlight_;
  bool fromCache_ = false;
  bool closed_ = false;
};

}  // namespace kivora
