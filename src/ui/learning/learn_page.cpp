/*
 * Shows the learning path and the wiki guides of the user's language, and opens a guide as an
 * article in place of the index. The widgets of the frame are built once in the constructor; after
 * that, state changes first and render() copies it to the screen. follow() reacts to a new
 * language or user, run() starts load() in the background, and load() stores an index or an
 * article, or an error. The path, the guide list and the video list are built from the current
 * progress and index, and their buttons call back into run(), saveAs() or openOutside().
 */
#include "ui/learning/learn_page.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "data/wiki/learning_wiki.h"
#include "data/wiki/preference_wiki_cache.h"
#include "model/async/detach.h"
#include "model/format_error.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/learning/learning_metrics.h"
#include "ui/learning/learning_mission_card.h"
#include "ui/learning/learning_observed.h"
#include "ui/learning/learning_preferences.h"
#include "ui/learning/wiki_article_view.h"

namespace kivora {

namespace {

// One channel is used for guides, article links and videos, so that a guide hidden from the list
// is judged the same way everywhere on the page.
const QString kLearnChannel = QStringLiteral("site");

// Plain text is forced because many of these labels show wiki titles and summaries, where markup
// must appear as written and not be interpreted.
QLabel* learnLabel(QWidget* parent, const QFont* font = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (font) label->setFont(*font);
  return label;
}

void clearLearnLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Out of the page at once (a search for a row finds only the new ones),
    // deleted once the event that rebuilt it is over.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    // A nested layout is emptied before it is deleted, since deleting a layout does not delete the
    // widgets it places; the path's row of buttons would otherwise stay behind.
    if (QLayout* inner = item->layout()) clearLearnLayout(inner);
    delete item;
  }
}

// Returns the text of the first key whose field is not null. The search stops there even if that
// text is empty, so a later key only replaces a null, not a blank.
QString firstWikiText(const Json& data, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const Json& v = field(data, key);
    if (!v.is_null()) return string(v);
  }
  return {};
}

}  // namespace

LearnPage::LearnPage(LearningDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("LearnPage"));
  // Without preferences cache_ stays null, and the wiki is created with a null cache.
  if (deps_.preferences) cache_ = std::make_unique<PreferenceWikiCache>(*deps_.preferences);
  // The wiki has no parent widget, so the destructor has to close and release it.
  wiki_ = new LearningWiki(cache_.get(), *deps_.clock, deps_.site);
  const KivoraTheme& theme = KivoraTheme::of(this);

  // Every part is made inside the page, so texts find the page's state as
  // they are made.
  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kPageFrameMetrics.sectionGap);

  indexView_ = new QWidget(body);
  auto* indexColumn = new QVBoxLayout(indexView_);
  indexColumn->setContentsMargins(0, 0, 0, 0);
  indexColumn->setSpacing(kPageFrameMetrics.sectionGap);
  preferences_ = new LearningPreferences(deps_, indexView_);
  preferencesPanel_ = new Panel(preferences_, kPanelMetrics.padding, indexView_);
  indexColumn->addWidget(preferencesPanel_);
  auto* path = new QWidget(indexView_);
  pathColumn_ = new QVBoxLayout(path);
  pathColumn_->setContentsMargins(0, 0, 0, 0);
  pathPanel_ = new Panel(path, kPanelMetrics.padding, indexView_);
  pathPanel_->setObjectName(QStringLiteral("learnPath"));
  indexColumn->addWidget(pathPanel_);
  column->addWidget(indexView_);

  articleBox_ = new QWidget(body);
  auto* articleColumn = new QVBoxLayout(articleBox_);
  articleColumn->setContentsMargins(0, 0, 0, 0);
  auto* backButton =
      new KButton(QStringLiteral("back"), [this] { back(); }, KButton::Options{std::nullopt, true}, articleBox_);
  articleColumn->addWidget(backButton, 0, Qt::AlignLeft);
  articleTitle_ = learnLabel(articleBox_, nullptr);
  articleTitle_->setObjectName(QStringLiteral("learnArticleTitle"));
  articleTitle_->setFont(theme.text.headlineSmall.font());
  articleColumn->addWidget(articleTitle_);
  articleView_ = new WikiArticleView(*deps_.clock, deps_.site, articleBox_);
  // The view is kept as tall as its document, so the page scrolls and not the article inside it.
  articleView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  articleView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The connection belongs to the layout of the document the view has now; a view given another
  // document would need it made again to keep its height right.
  connect(articleView_->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, articleView_,
          [view = articleView_](const QSizeF& size) {
            // A document 640.6 high in a view with a frame of 1 gives 640 + 2 + 8 = 650. The cast
            // drops the fraction, and the spare 8 more than makes up for it.
            view->setFixedHeight(static_cast<int>(size.height()) + 2 * view->frameWidth() + 8);
          });
  connect(articleView_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { followLink(url); });
  articleColumn->addWidget(articleView_);
  column->addWidget(articleBox_);

  loadingText_ = new KLiveText(QString(), body);
  loadingText_->setObjectName(QStringLiteral("learnLoadingWiki"));
  column->addWidget(loadingText_);
  errorText_ = learnLabel(body);
  errorText_->setObjectName(QStringLiteral("learnError"));
  setThemedTextColor(errorText_, [](const KivoraTheme& t) { return t.colors.error; });
  column->addWidget(errorText_);
  offlineText_ = learnLabel(body);
  offlineText_->setObjectName(QStringLiteral("learnOffline"));
  setThemedTextColor(offlineText_, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(offlineText_);

  auto* row = new QHBoxLayout;
  auto* openWiki = new KButton(QStringLiteral("learnOpenWiki"),
                               [this] {
                                 // Without an open article the button leads to the "aprender"
                                 // page. The slug and language are read at the press, so the
                                 // button needs no update when they change.
                                 const QString slug = openSlug_.value_or(QStringLiteral("aprender"));
                                 openOutside(wikiUrl(slug, deps_.language(), false, deps_.site));
                               },
                               KButton::Options{KIconData(KLineGlyph::external), false}, body);
  row->addWidget(openWiki);
  // Repeats the load of what is open. openSlug_ is set only once an article has arrived, so after
  // a guide failed to open from the index this loads the index again.
  retry_ =
      new KButton(QStringLiteral("retry"), [this] { run(openSlug_); }, KButton::Options{std::nullopt, true}, body);
  row->addWidget(retry_);
  row->addStretch(1);
  column->addLayout(row);

  guidesBox_ = new QWidget(body);
  guidesColumn_ = new QVBoxLayout(guidesBox_);
  guidesColumn_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(guidesBox_);

  PageFrame::Options frameOptions;
  frameOptions.maxWidth = kLearningMetrics.learnMaxWidth;
  auto* frame = new PageFrame(QStringLiteral("learn"), {body}, frameOptions, this);
  observed_ = new LearningObserved(deps_, QStringLiteral("learn"), QString(), false, frame, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(observed_);

  if (deps_.follow) deps_.follow(this, [this] { follow(); });
  follow();
  render();
}

LearnPage::~LearnPage() {
  // Raised before the close: a QPointer to the page is still set inside this destructor, so a load
  // that resumed here would be stopped by the generation alone.
  ++generation_;
  wiki_->close();
  // Loads still unwinding from the close finish on a later turn.
  wiki_->deleteLater();
}

bool LearnPage::allowed(const WikiGuide& guide) const { return guide.allowed(kLearnChannel); }

// Filters the index by the page's channel, in index order. Before an index has arrived the list is
// empty, which also makes followLink() ignore every link.
QList<WikiGuide> LearnPage::shownGuides() const {
  QList<WikiGuide> out;
  if (!index_) return out;
  try {
    for (const WikiGuide& g : index_->guides())
      if (allowed(g)) out.push_back(g);
  } catch (const std::exception&) {
    // One guide that throws drops those already collected, so the page shows no guides instead of
    // part of the list.
    return {};
  }
  return out;
}

// Matches a video against the slugs of the whole index, allowed or not; renderGuides() then keeps
// the video only if the guide found is a shown one. If reading the guides throws, the slugs
// gathered so far are used.
QString LearnPage::videoGuide(const Json& video) const {
  QStringList slugs;
  if (index_) {
    try {
      for (const WikiGuide& g : index_->guides()) slugs << g.slug();
    } catch (const std::exception&) {
    }
  }
  return wikiVideoGuide(video, slugs);
}

// True while the article on screen is the one of the chosen profile: profile "abc" needs the slug
// "trilha-abc". An error from a later load makes it false even though the article stays visible.
// render() hands the result to the observer.
bool LearnPage::guideOpen() const {
  const LearningProgress p = deps_.progress();
  return article_ && !error_ && openSlug_ && !p.profile.isEmpty() &&
         *openSlug_ == QStringLiteral("trilha-") + p.profile;
}

bool LearnPage::offline() const { return wiki_->fromCache(); }

// Runs on each change the page follows. With the same language and user it only renders, so saving
// progress does not load the wiki again; otherwise it forgets the old content and loads the index.
void LearnPage::follow() {
  const QString language = deps_.language();
  const QString user = deps_.userId();
  // An empty id becomes no id, so two signed-out states compare as equal.
  const std::optional<QString> userId = user.isEmpty() ? std::nullopt : std::optional<QString>(user);
  // followed_ makes the first call load even if the language is empty and nobody is signed in.
  if (followed_ && language_ == language && userId_ == userId) {
    render();
    return;
  }
  followed_ = true;
  language_ = language;
  userId_ = userId;
  // Cleared before the load because a failed load leaves the stored index and article as they are;
  // the guides of the previous language would stay on screen.
  index_.reset();
  article_.reset();
  openSlug_.reset();
  run(std::nullopt);
}

void LearnPage::run(std::optional<QString> target) { detach(load(std::move(target)), "learn page load"); }

// Takes a new generation, shows the loading state, then waits for the wiki. If load 3 is waiting
// when back() raises the generation to 4, its answer finds 3 != 4 and is dropped. Exceptions end
// up in error_, so callers see a failure through the page's state and not through the task.
QCoro::Task<void> LearnPage::load(std::optional<QString> target) {
  QPointer<LearnPage> self(this);
  const int mine = ++generation_;
  loading_ = true;
  error_.reset();
  render();
  const QString language = language_.value_or(deps_.language());
  LearningWiki* wiki = wiki_;
  try {
    // A guide is requested only if the loaded index lists it and the channel allows it. Without an
    // index any target fails here, before a request is made.
    if (target) {
      std::optional<WikiGuide> guide;
      if (index_) {
        for (const WikiGuide& g : index_->guides())
          if (g.slug() == *target) {
            guide = g;
            break;
          }
      }
      if (!guide || !allowed(*guide)) throw FormatError("Guide unavailable");
      QCoro::Task<WikiArticle> loading = wiki->article(*target, language);
      WikiArticle got = co_await std::move(loading);
      // The pointer is tested first, because generation_ lives in the page and the page may have
      // been destroyed during the wait.
      if (!self || mine != generation_) co_return;
      // The article brings its own guide record, which can differ from the index entry checked
      // above, so it must pass too.
      if (!allowed(got.guide())) throw FormatError("Guide unavailable");
      // article_ and openSlug_ are set together and cleared together; render and link handling
      // rely on them describing the same guide.
      article_ = std::move(got);
      openSlug_ = *target;
    } else {
      QCoro::Task<WikiIndex> loading = wiki->index(language);
      WikiIndex got = co_await std::move(loading);
      if (!self || mine != generation_) co_return;
      index_ = std::move(got);
      article_.reset();
      openSlug_.reset();
    }
  } catch (const std::exception&) {
    // The index and article are left alone: when a link inside an article fails, that article
    // stays open with the error below it.
    if (self && mine == generation_) error_ = QStringLiteral("learnWikiUnavailable");
  }
  // An overtaken load must not touch loading_, which by then belongs to the newer load.
  if (self && mine == generation_) {
    loading_ = false;
    render();
  }
}

void LearnPage::back() {
  ++generation_;
  article_.reset();
  openSlug_.reset();
  error_.reset();
  // The silenced load skips its own reset of this flag, so without this line the loading text
  // would stay and the guides could not be tapped.
  loading_ = false;
  render();
}

// Resolves a relative link against the "aprender" page, then accepts it only as a public wiki
// address with two path segments, the second being the slug of a shown guide. Anything else does
// nothing.
void LearnPage::followLink(const QUrl& target) {
  if (target.isEmpty()) return;
  const QString language = deps_.language();
  const QUrl resolved = wikiUrl(QStringLiteral("aprender"), language, false, deps_.site).resolved(target);
  const QStringList segments = wikiPathSegments(resolved);
  if (!wikiPublicUrl(resolved, deps_.site) || segments.size() != 2) return;
  const QString slug = segments.at(1);
  bool shown = false;
  for (const WikiGuide& g : shownGuides()) shown = shown || g.slug() == slug;
  if (!shown) return;
  // The article is already on screen, so a link to itself opens the browser instead of loading it
  // again.
  if (openSlug_ && slug == *openSlug_) {
    openOutside(wikiUrl(slug, language, false, deps_.site));
  } else {
    run(slug);
  }
}

void LearnPage::saveAs(LearningProgress next) { deps_.performSave(this, std::move(next)); }

void LearnPage::openOutside(QUrl url) { deps_.performOpenExternal(this, std::move(url)); }

// Brings all widgets in line with the state and can be called at any time after construction. The
// path and the article skip work when nothing they show has changed; the guide list is rebuilt on
// each call.
void LearnPage::render() {
  observed_->setGuideOpen(guideOpen());
  const bool articleOpen = article_.has_value();
  indexView_->setVisible(!articleOpen);
  articleBox_->setVisible(articleOpen);
  // The path is not updated behind an open article; back() renders again and catches up with any
  // progress made meanwhile.
  if (!articleOpen) renderPath();
  loadingText_->setVisible(loading_);
  if (loading_) loadingText_->setLiveText(deps_.t(QStringLiteral("learnLoadingWiki")));
  errorText_->setVisible(error_.has_value());
  if (error_) errorText_->setText(deps_.t(*error_));
  offlineText_->setVisible(wiki_->fromCache());
  offlineText_->setText(deps_.t(QStringLiteral("learnOffline")));
  // Trying again only means something after a failure or from a stored copy.
  retry_->setVisible(error_.has_value() || wiki_->fromCache());
  retry_->setEnabled(!loading_);
  renderGuides();
}

void LearnPage::renderPath() {
  const LearningProgress p = deps_.progress();
  pathPanel_->setVisible(!p.profile.isEmpty());
  if (p.profile.isEmpty()) return;
  const bool saving = deps_.saving();
  // Stands for everything the path shows: progress P in "pt" gives "Ppt" at rest and "P+pt" during
  // a save, so both the start and the end of a save rebuild it. A new input to this panel has to
  // be added here, or the old widgets stay.
  const QString shown = QString::fromStdString(dumpJson(p.toJson())) + (saving ? QStringLiteral("+") : QString()) +
                        deps_.language();
  if (shown == pathShown_) return;
  pathShown_ = shown;
  clearLearnLayout(pathColumn_);
  QWidget* host = pathPanel_;
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* heading = learnLabel(host, nullptr);
  heading->setFont(theme.text.titleLarge.font());
  heading->setText(deps_.t(QStringLiteral("learnFiveMinutes")));
  pathColumn_->addWidget(heading);
  const QList<LearningStep> steps = p.steps();
  auto* count = learnLabel(host);
  count->setObjectName(QStringLiteral("learnProgressText"));
  // With 2 of 5 steps completed this starts with "2/5 · ". The bar hides its own text and takes
  // this one as its accessible name.
  count->setText(QStringLiteral("%1/%2 · %3").arg(p.completed()).arg(steps.size()).arg(deps_.t(QStringLiteral("learnProgress"))));
  pathColumn_->addWidget(count);
  auto* bar = new QProgressBar(host);
  bar->setObjectName(QStringLiteral("learnProgressBar"));
  bar->setRange(0, static_cast<int>(steps.size()));
  bar->setValue(p.completed());
  bar->setTextVisible(false);
  bar->setAccessibleName(count->text());
  pathColumn_->addWidget(bar);
  if (p.certified()) {
    auto* chip = new QWidget(host);
    chip->setObjectName(QStringLiteral("learnCertificate"));
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->addWidget(new KAdaptiveIcon(KIconData(KLineGlyph::check), kLearningMetrics.tileIcon,
                                         theme.colors.primary, QString(), chip));
    auto* tag = new Tag(deps_.t(QStringLiteral("learnCertificate")), std::nullopt, chip);
    chipRow->addWidget(tag);
    chipRow->addStretch(1);
    chip->setAccessibleName(deps_.t(QStringLiteral("learnCertificate")));
    pathColumn_->addWidget(chip);
  }
  if (!p.invited) {
    auto* invitation = learnLabel(host);
    invitation->setText(deps_.t(QStringLiteral("learnInvitation")));
    pathColumn_->addWidget(invitation);
  }
  auto* buttons = new QHBoxLayout;
  auto* startPause = new KButton(
      p.active ? QStringLiteral("learnPause") : QStringLiteral("learnStart"),
      [this] {
        // Progress is read again at the press, so the change is applied to the current state and
        // not to the copy this button was built from.
        const LearningProgress now = deps_.progress();
        saveAs(now.active ? now.pause() : now.start());
      },
      host);
  startPause->setEnabled(!saving);
  buttons->addWidget(startPause);
  if (!p.invited) {
    auto* later = new KButton(QStringLiteral("learnLater"), [this] { saveAs(deps_.progress().withInvited()); },
                              KButton::Options{std::nullopt, true}, host);
    later->setEnabled(!saving);
    buttons->addWidget(later);
  }
  buttons->addStretch(1);
  pathColumn_->addLayout(buttons);
  if (p.active) pathColumn_->addWidget(new LearningMissionCard(deps_, host));
  for (qsizetype i = 0; i < steps.size(); ++i) {
    const LearningStep& step = steps.at(i);
    const QString key = p.keyFor(step);
    // Done and skipped are looked up by the same key but shown apart: done picks the icon, skipped
    // adds a subtitle.
    const bool done = p.done.contains(key);
    auto* title = learnLabel(nullptr);
    title->setText(deps_.t(QStringLiteral("learnStep_") + step.id));
    KivoraTile::Options options;
    options.leading = new KAdaptiveIcon(KIconData(done ? KLineGlyph::check : KLineGlyph::dot), kLearningMetrics.tileIcon,
                                        done ? theme.colors.primary : theme.colors.onSurfaceVariant);
    if (p.skipped.contains(key)) {
      auto* sub = learnLabel(nullptr);
      sub->setText(deps_.t(QStringLiteral("learnSkipped")));
      options.subtitle = sub;
    }
    const int index = static_cast<int>(i);
    // Tiles built during a save have no tap action. The end of the save changes pathShown_'s text,
    // and that rebuild gives the action back.
    if (!saving) options.onTap = [this, index] { saveAs(deps_.progress().runningAt(index)); };
    auto* tile = new KivoraTile(title, options, host);
    tile->setObjectName(QStringLiteral("learn-step-") + step.id);
    pathColumn_->addWidget(tile);
  }
}

// Fills either the article or the list of guides and videos. The old list is removed in both
// cases, and the render after back() builds it anew.
void LearnPage::renderGuides() {
  clearLearnLayout(guidesColumn_);
  const QList<WikiGuide> shown = shownGuides();
  guidesBox_->setVisible(!article_ && !shown.isEmpty());
  if (article_) {
    articleTitle_->setText(article_->guide().title());
    const QString language = deps_.language();
    QList<WikiGuide> all;
    try {
      if (index_) all = index_->guides();
    } catch (const std::exception&) {
    }
    // The filter gets the complete index and the channel; if the guides cannot be read it works
    // with an empty list.
    const QString markdown = filterWikiArticleLinks(article_->markdown(), all, kLearnChannel, language, deps_.site);
    // The slug and text last shown are kept on the view itself, so a render for another reason,
    // such as saved progress, does not lay out the same article again.
    if (articleView_->property("shownSlug").toString() != openSlug_.value_or(QString()) ||
        articleView_->property("shownText").toString() != markdown) {
      articleView_->setProperty("shownSlug", openSlug_.value_or(QString()));
      articleView_->setProperty("shownText", markdown);
      articleView_->showArticle(*article_, markdown, language, deps_.t(QStringLiteral("learnImageUnavailable")));
    }
    return;
  }
  if (shown.isEmpty()) return;
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* heading = learnLabel(guidesBox_);
  heading->setFont(theme.text.titleLarge.font());
  heading->setText(deps_.t(QStringLiteral("learnArticles")));
  guidesColumn_->addWidget(heading);
  for (const WikiGuide& guide : shown) {
    auto* title = learnLabel(nullptr);
    title->setText(guide.title());
    auto* summary = learnLabel(nullptr);
    summary->setText(guide.summary());
    KivoraTile::Options options;
    options.subtitle = summary;
    options.leading = new KAdaptiveIcon(KIconData(KLineGlyph::book), kLearningMetrics.tileIcon);
    const QString slug = guide.slug();
    // A guide cannot be tapped during a load; the render that ends the load rebuilds the tiles
    // with their action.
    if (!loading_) options.onTap = [this, slug] { run(slug); };
    auto* tile = new KivoraTile(title, options, guidesBox_);
    tile->setObjectName(QStringLiteral("learn-guide-") + slug);
    guidesColumn_->addWidget(tile);
  }
  const std::vector<Json> videos = index_ ? index_->videos() : std::vector<Json>{};
  if (videos.empty()) return;
  auto* videosHeading = learnLabel(guidesBox_);
  videosHeading->setObjectName(QStringLiteral("learnVideosHeading"));
  videosHeading->setFont(theme.text.titleLarge.font());
  videosHeading->setText(deps_.t(QStringLiteral("learnVideos")));
  guidesColumn_->addWidget(videosHeading);
  for (const Json& video : videos) {
    const QString slug = videoGuide(video);
    bool ofShownGuide = false;
    for (const WikiGuide& g : shown) ofShownGuide = ofShownGuide || g.slug() == slug;
    if (!ofShownGuide) continue;
    // The video is dressed up as a guide record so that WikiGuide's own rule decides whether the
    // channel may show it. The matched slug and a non-blank title are filled in on a copy: a title
    // of only spaces becomes the general heading, while " Intro " is kept with its spaces.
    Json copy = video;
    copy["slug"] = slug.toStdString();
    const QString ownTitle = stringAt(video, "titulo").trimmed();
    copy["titulo"] = (ownTitle.isEmpty() ? deps_.t(QStringLiteral("learnVideos")) : stringAt(video, "titulo")).toStdString();
    try {
      if (!WikiGuide(copy).allowed(kLearnChannel)) continue;
    } catch (const std::exception&) {
      // A record that throws costs only its own tile; the remaining videos are still listed.
      continue;
    }
    auto* title = learnLabel(nullptr);
    // The label comes from the untouched video, so the filled-in title is not shown here.
    title->setText(firstWikiText(video, {"titulo", "slug"}));
    KivoraTile::Options options;
    options.leading = new KAdaptiveIcon(KIconData(KLineGlyph::play), kLearningMetrics.tileIcon);
    // This stays active during a load, since it opens the guide's wiki page in the browser and
    // starts no load of its own.
    options.onTap = [this, slug] { openOutside(wikiUrl(slug, deps_.language(), false, deps_.site)); };
    auto* tile = new KivoraTile(title, options, guidesBox_);
    tile->setObjectName(QStringLiteral("learn-video-") + slug);
    guidesColumn_->addWidget(tile);
  }
}

}  // namespace kivora
