/*
 * Shows a wiki article as markdown and loads its images itself. showArticle() stores the text and
 * calls render(), which rewrites each image it matches to a full address, or to plain text if the
 * address is not the wiki's or has failed. The document then asks loadResource() for images; one
 * not yet held starts fetch(), whose result is stored and leads to another render(). Addresses are
 * compared as fully encoded strings throughout, so the sets and the cache agree on their keys.
 */
#include "ui/learning/wiki_article_view.h"

#include <QPointer>
#include <QScrollBar>
#include <QRegularExpression>
#include <QTextDocument>

#include "data/plain_http.h"
#include "model/async/detach.h"

namespace kivora {

namespace {

constexpr qint64 kWikiImageLimitMs = 15'000;
// 8,388,608 bytes; the first factor is qint64 so that the product is computed in that type.
constexpr qint64 kWikiImageMaxBytes = qint64{8} * 1024 * 1024;

// Puts a backslash before each markdown character, so a_b becomes a\_b and is shown literally
// instead of starting emphasis.
QString escapedWikiText(QString text) {
  static const QRegularExpression special(QStringLiteral("([\\\\`*_{}\\[\\]()#+\\-.!<>|])"));
  return text.replace(special, QStringLiteral("\\\\1"));
}

// Only status 200 with a body that decodes counts as an image; a std::exception ends as an empty
// result as well. The view is held by QPointer because it can be destroyed during the wait, and
// then `done` is not called.
QCoro::Task<void> fetchWikiImage(QPointer<WikiArticleView> view, PlainHttp* http, QUrl url,
                             std::function<void(QPointer<WikiArticleView>, QUrl, std::optional<QImage>)> done) {
  std::optional<QImage> image;
  try {
    QCoro::Task<PlainResponse> getting = http->get(url, kWikiImageLimitMs, {}, kWikiImageMaxBytes);
    PlainResponse response = co_await std::move(getting);
    if (response.status == 200) {
      QImage decoded = QImage::fromData(response.body);
      if (!decoded.isNull()) image = std::move(decoded);
    }
  } catch (const std::exception&) {
  }
  if (view) done(view, url, image);
}

}  // namespace

WikiArticleView::WikiArticleView(Clock& clock, WikiSite site, QWidget* parent)
    : QTextBrowser(parent), site_(std::move(site)), http_(new PlainHttp(clock, this)) {
  setObjectName(QStringLiteral("learnArticle"));
  // A click on a link then only emits anchorClicked, and the browser does not load the target.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
  setFrameShape(QFrame::NoFrame);
}

void WikiArticleView::showArticle(const WikiArticle& article, QString markdown, QString language,
                                  QString imageUnavailable) {
  // Tells callbacks of earlier fetches that the article has changed since they began.
  ++generation_;
  article_ = article;
  markdown_ = std::move(markdown);
  language_ = std::move(language);
  unavailable_ = std::move(imageUnavailable);
  failed_.clear();
  render();
}

void WikiArticleView::render() {
  if (!article_) return;
  // Captures the alternative text and the address: ![Map](a.png) gives Map and a.png. An address
  // containing a space does not match and is copied unchanged, which is one reason loadResource()
  // tests addresses too.
  static const QRegularExpression image(QStringLiteral("!\\[([^\\]]*)\\]\\(([^\\s)]+)\\)"));
  QString out;
  qsizetype last = 0;
  auto it = image.globalMatch(markdown_);
  while (it.hasNext()) {
    const auto m = it.next();
    out += QStringView(markdown_).mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    const QString alt = m.captured(1);
    const QUrl url = article_->imageUrl(m.captured(2), language_);
    const QString key = url.toString(QUrl::FullyEncoded);
    if (!wikiPublicUrl(url, site_) && !wikiPublicMediaUrl(url, site_)) {
      out += escapedWikiText(alt);
    } else if (failed_.contains(key)) {
      out += escapedWikiText(unavailable_);
    } else {
      out += QStringLiteral("![") + alt + QStringLiteral("](") + key + QLatin1Char(')');
    }
  }
  out += QStringView(markdown_).mid(last);
  shown_ = out;
  // Replacing the document loses the scroll position, so it is read before and set again after;
  // otherwise an arriving image would move the reader away.
  const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  // Markdown only: html inside an article is shown as text, so nothing but
  // the wiki's own links and images takes part in the view.
  document()->setMarkdown(shown_, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                  QTextDocument::MarkdownNoHTML));
  if (verticalScrollBar()) verticalScrollBar()->setValue(scroll);
}

QVariant WikiArticleView::loadResource(int type, const QUrl& name) {
  // The base class is not called for anything, since it would look for the resource in local
  // files.
  if (type != QTextDocument::ImageResource) return {};
  if (!wikiPublicUrl(name, site_) && !wikiPublicMediaUrl(name, site_)) return {};
  const QString key = name.toString(QUrl::FullyEncoded);
  const auto known = images_.constFind(key);
  if (known != images_.cend()) return *known;
  // The document may ask for the same address several times while it is loading; requested_ keeps
  // that to one fetch.
  if (!requested_.contains(key) && !failed_.contains(key)) fetch(name);
  return {};
}

void WikiArticleView::fetch(QUrl url) {
  requested_.insert(url.toString(QUrl::FullyEncoded));
  const int generation = generation_;
  detach(fetchWikiImage(QPointer<WikiArticleView>(this), http_, url,
                    [generation](QPointer<WikiArticleView> view, QUrl at, std::optional<QImage> image) {
                      const QString key = at.toString(QUrl::FullyEncoded);
                      if (image) {
                        view->images_.insert(key, *image);
                        view->document()->addResource(QTextDocument::ImageResource, at, *image);
                      } else {
                        view->failed_.insert(key);
                      }
                      // The result is kept in either case, but the view is rebuilt only if
                      // showArticle() has not run since the fetch began.
                      if (generation == view->generation_) view->render();
                    }),
         "wiki image");
}

}  // namespace kivora
