/*
 * Fetches wiki documents over HTTP and falls back to a stored copy when that fails. The public
 * calls index and article both await load, then wrap the validated JSON in their own record type.
 * load asks download for the text, validates it, and only then stores it and prunes older
 * articles. An exception on that path sends load to the cache, whose text passes through the same
 * validation before it is returned.
 */
#include "data/wiki/learning_wiki.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <exception>
#include <stdexcept>

#include "data/http_exchange.h"
#include "model/build_settings.h"
#include "model/format_error.h"
#include "model/wiki/wiki_document.h"

namespace kivora {

LearningWiki::LearningWiki(WikiCache* cache, Clock& clock, WikiSite site, QObject* parent)
    : QObject(parent), cache_(cache), clock_(clock), site_(std::move(site)), client_(new QNetworkAccessManager(this)) {
  client_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  client_->setCookieJar(nullptr);
}

QString LearningWiki::key(const QString& slug, const QString& language) {
  return QStringLiteral("wiki.kivora.v1.") + wikiLanguage(language) + QLatin1Char('.') + slug;
}

void LearningWiki::close() {
  closed_ = true;
  // The list is moved out before the loop because abort() emits finished() synchronously, which
  // can resume a waiting download while the replies are still being walked.
  const auto replies = std::exchange(inFlight_, {});
  for (const QPointer<QNetworkReply>& reply : replies)
    if (reply && !reply->isFinished()) reply->abort();
}

QCoro::Task<WikiIndex> LearningWiki::index(QString language) {
  // The slug gives a key ending in ".indice", the suffix that wikiKeysToPrune skips.
  Json data = co_await load(QStringLiteral("indice"), language, false);
  co_return WikiIndex(std::move(data));
}

QCoro::Task<WikiArticle> LearningWiki::article(QString slug, QString language) {
  Json data = co_await load(slug, language, true);
  co_return WikiArticle(std::move(data), site_);
}

QCoro::Task<QString> LearningWiki::download(QUrl url) {
  if (closed_) throw std::logic_error("LearningWiki: closed");
  if (!isAllowedServiceUrl(url)) throw FormatError("Unsafe document URL");
  QNetworkRequest req(url);
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  QNetworkReply* reply = client_->get(req);
  // Ended replies are dropped here, as each new request starts, so the list does not grow with the
  // number of downloads made.
  inFlight_.removeIf([](const QPointer<QNetworkReply>& r) { return r.isNull() || r->isFinished(); });
  inFlight_.append(reply);
  HttpExchange ex(reply, clock_);
  co_await ex.waitHead(kWaitMs);
  // Redirects are not followed, so a 301 or 302 arrives here as its own status and counts as a
  // failure.
  if (ex.status() != 200) {
    ex.abort();
    throw FormatError("Wiki unavailable");
  }
  QByteArray body;
  for (;;) {
    QByteArray chunk = co_await ex.nextChunk(kWaitMs);
    if (chunk.isEmpty()) break;
    body += chunk;
    // Checked after each piece, so a body of exactly kWikiMaxBytes passes and an oversized one is
    // cut off without reading the rest.
    if (body.size() > kWikiMaxBytes) {
      ex.abort();
      throw FormatError("Wiki too large");
    }
  }
  co_return strictWikiUtf8(body);
}

QCoro::Task<Json> LearningWiki::load(QString slug, QString language, bool article) {
  const QString cacheKey = key(slug, language);
  const QString wikiLang = wikiLanguage(language);
  QPointer<LearningWiki> self(this);
  std::exception_ptr failure;
  try {
    const QUrl url = wikiUrl(slug, wikiLang, true, site_);
    QString text = co_await download(url);
    // The object may have been destroyed during the await. Throwing here skips every member
    // access, and the check after the catch rethrows without touching cache_.
    if (!self) throw std::logic_error("LearningWiki: gone");
    Json data = validateWikiText(text, slug, wikiLang, article, site_);
    if (cache_) {
      cache_->write(cacheKey, text);
      cache_->remove(wikiKeysToPrune(cache_->keys(), wikiLang, cacheKey));
    }
    fromCache_ = false;
    co_return data;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !cache_) std::rethrow_exception(failure);
  const std::optional<QString> stored = cache_->read(cacheKey);
  if (!stored) std::rethrow_exception(failure);
  // If the stored text no longer validates, this exception reaches the caller instead of the
  // download's, and fromCache_ keeps its earlier value.
  Json data = validateWikiText(*stored, slug, wikiLang, article, site_);
  fromCache_ = true;
  co_return data;
}

}  // namespace kivora
