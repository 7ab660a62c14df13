#pragma once
// The wiki's documents as read by the learn page: the index of guides and
// videos, one guide entry, and an article. Each record keeps its decoded
// object and reads it on every access; construction validates what the
// page relies on and throws FormatError with the wiki's own messages.
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

#include "model/json.h"
#include "model/wiki/wiki_urls.h"

namespace kivora {

class WikiGuide {
 public:
  // Throws "Invalid wiki slug" or "Missing title".
  explicit WikiGuide(Json data);

  QString title() const;
  QString summary() const;
  QString slug() const;
  double order() const;
  // Shown in the channel ("site") on this platform.
  bool allowed(const QString& channel) const;
  const Json& data() const { return data_; }

 private:
  Json data_;
};

class WikiIndex {
 public:
  // Throws "Unknown wiki schema".
  explicit WikiIndex(Json data);

  // Sorted by order; throws "Missing wiki guides", or the first bad guide's
  // failure.
  QList<WikiGuide> guides() const;
  std::vector<Json> videos() const;
  const Json& data() const { return data_; }

 private:
  Json data_;
};

class WikiArticle {
 public:
  // Throws "Unknown article schema".
  explicit WikiArticle(Json data, WikiSite site = WikiSite::current());

  WikiGuide guide() const;
  // The body to show, from "markdown", else "html", else "texto".
  QString markdown() const;
  // Where an image of the article is loaded from: a readable media name is
  // moved to its content-addressed file when the html names exactly one.
  QUrl imageUrl(const QString& url, const QString& language) const;
  const Json& data() const { return data_; }

 private:
  Json data_;
  WikiSite site_;
};

// What constructing a WikiArticle and its WikiGuide checks, or a WikiIndex
// and its guides, without copying the document.
void checkWikiArticle(const Json& data);
void checkWikiIndex(const Json& data);

// The html body as text: blocks as blank lines, list items as bullets, tags
// gone, the common entities decoded.
QString wikiHtmlText(const QString& html);
// Every "{{…}}" placeholder removed.
QString withoutWikiPlaceholders(QString text);

// The slug of the guide a video entry belongs to.
QString wikiVideoGuide(const Json& video, const QStringList& slugs);

// Links to guides that are not shown, and to anything off the wiki, reduced
// to their label; images stay.
QString filterWikiArticleLinks(const QString& markdown, const QList<WikiGuide>& guides, const QString& channel,
                               const QString& language, const WikiSite& site = WikiSite::current());

}  // namespace kivora
