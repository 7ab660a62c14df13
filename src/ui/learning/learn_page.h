#pragma once
// The learn page: the learning preferences and the chosen path with its
// steps, then the wiki's guides and videos in the user's language. A guide
// opens as an article inside the page; every wiki page can also be opened
// in the browser. Each load has a generation: a load that is no longer the
// latest (or that "back" or leaving the page silenced) changes nothing.
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/wiki/wiki_records.h"
#include "ui/learning/learning_deps.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class KButton;
class KLiveText;
class LearningObserved;
class LearningPreferences;
class LearningWiki;
class WikiArticleView;
class WikiCache;

class LearnPage : public QWidget {
  Q_OBJECT
 public:
  explicit LearnPage(LearningDeps deps, QWidget* parent = nullptr);
  ~LearnPage() override;

  // Loads the index (no target) or opens the article of a guide.
  QCoro::Task<void> load(std::optional<QString> target = std::nullopt);
  // Leaves the article for the index at once, silencing a running load.
  void back();

  bool allowed(const WikiGuide& guide) const;
  QList<WikiGuide> shownGuides() const;
  QString videoGuide(const Json& video) const;

  const std::optional<WikiIndex>& index() const { return index_; }
  const std::optional<WikiArticle>& article() const { return article_; }
  const std::optional<QString>& openSlug() const { return openSlug_; }
  const std::optional<QString>& error() const { return error_; }
  bool loading() const { return loading_; }
  int generation() const { return generation_; }
  bool guideOpen() const;
  bool offline() const;
  LearningWiki* wiki() const { return wiki_; }
  WikiArticleView* articleView() const { return articleView_; }
  LearningObserved* observer() const { return observed_; }

  // What a link of the article does.
  void followLink(const QUrl& target);

 private:
  void follow();
  void render();
  void renderPath();
  void renderGuides();
  void run(std::optional<QString> target);
  void saveAs(LearningProgress next);
  void openOutside(QUrl url);

  LearningDeps deps_;
  std::unique_ptr<WikiCache> cache_;
  LearningWiki* wiki_;
  std::optional<WikiIndex> index_;
  std::optional<WikiArticle> article_;
  std::optional<QString> language_;
  std::optional<QString> userId_;
  bool followed_ = false;
  std::optional<QString> openSlug_;
  std::optional<QString> error_;
  bool loading_ = false;
  int generation_ = 0;
  QString pathShown_;

  LearningObserved* observed_;
  QWidget* indexView_;
  QWidget* preferencesPanel_;
  LearningPreferences* preferences_;
  QWidget* pathPanel_;
  QVBoxLayout* pathColumn_;
  QWidget* articleBox_;
  QLabel* articleTitle_;
  WikiArticleView* articleView_;
  KLiveText* loadingText_;
  QLabel* errorText_;
  QLabel* offlineText_;
  KButton* retry_;
  QWidget* guidesBox_;
  QVBoxLayout* guidesColumn_;
};

}  // namespace kivora
