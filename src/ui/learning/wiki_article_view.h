#pragma once
// The article of the learn page: the wiki's markdown in a text browser that
// follows no link itself (the page decides) and shows only images of the
// wiki, fetched without the service's credentials; any other image is
// shown as its alternative text.
#include <QHash>
#include <QImage>
#include <QSet>
#include <QTextBrowser>
#include <QUrl>
#include <functional>
#include <optional>

#include "model/wiki/wiki_records.h"

namespace kivora {

class Clock;
class PlainHttp;

class WikiArticleView : public QTextBrowser {
  Q_OBJECT
 public:
  WikiArticleView(Clock& clock, WikiSite site, QWidget* parent = nullptr);

  // Shows markdown (already filtered of links) of article; the texts stand
  // in for an image that cannot be loaded.
  void showArticle(const WikiArticle& article, QString markdown, QString language, QString imageUnavailable);
  // The markdown as shown, images resolved or replaced.
  const QString& shownMarkdown() const { return shown_; }
  // Addresses of the images asked for so far.
  QStringList requestedImages() const { return requested_.values(); }
  int loadedImages() const { return static_cast<int>(images_.size()); }

  QVariant loadResource(int type, const QUrl& name) override;

 private:
  void render();
  void fetch(QUrl url);

  WikiSite site_;
  PlainHttp* http_;
  std::optional<WikiArticle> article_;
  QString markdown_;
  QString language_;
  QString unavailable_;
  QString shown_;
  QHash<QString, QImage> images_;
  QSet<QString> failed_;
  QSet<QString> requested_;
  int generation_ = 0;
};

}  // namespace kivora
