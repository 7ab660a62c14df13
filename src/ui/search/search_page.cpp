/*
 * Runs message searches and draws their results as cards that open the message. The text and the
 * chosen filters become a JSON query, which a MessageSearch sends through fetchSearch; the page
 * then draws from that object's results, cursor, loading and error state. Changes of session,
 * navigation or community go through rebuild, where checkScope may replace the search before
 * redraw reads it. Searching, loading more and retrying share update, which draws once before the
 * wait and once after it.
 */
#include "ui/search/search_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <tuple>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/format_error.h"
#include "model/search_query.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/state_area.h"
#include "ui/chat/message_tile.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/inbox/inbox_page.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/search/search_metrics.h"

namespace kivora {

// Filters that are not set, and an empty guildId, are passed on as nullopt instead of as empty
// strings. A FormatError raised while the query is built passes through to runSearch.
Json searchPageQuery(const QString& text, const std::optional<SearchFilterOption>& person,
                     const std::optional<SearchFilterOption>& channel, const QString& guildId) {
  std::optional<QString> author;
  if (person) author = person->id;
  std::optional<QString> in;
  if (channel) in = channel->id;
  std::optional<QString> guild;
  if (!guildId.isEmpty()) guild = guildId;
  const OrderedMap<QString, QString> map = searchQuery(text, author, in, guild);
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key.toStdString()] = value.toStdString();
  return out;
}

namespace {

// The query comes by value and so lives in the coroutine's frame across the wait. If the API
// object is already gone, the answer is an empty object and no request is made.
QCoro::Task<Json> fetchSearch(QPointer<HttpApi> api, Json query) {
  if (!api) co_return Json::object();
  QString path = apiPath({QStringLiteral("search")});
  QueryMap params;
  for (auto it = query.begin(); it != query.end(); ++it)
    params.append({QString::fromStdString(it.key()), string(it.value())});
  QCoro::Task<Json> reading = api->request(QStringLiteral("GET"), path, std::nullopt, params);
  Json answer = co_await std::move(reading);
  co_return object(answer);
}

// A card the user opens a result with: the message as the conversation
// draws it, direct messages hidden while streamer mode is on.
class ResultCard : public QWidget {
 public:
  ResultCard(ChatDeps& deps, Message message, std::function<void()> open, QWidget* parent)
      : QWidget(parent), open_(std::move(open)) {
    // The name has three uses: the style sheet selects the card by it, resultCard finds the card
    // by it, and resultIds cuts the id out of it. The prefix has to stay the same in all of them.
    setObjectName(QStringLiteral("search-message-") + message.id());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSearchPage.cardPadding, kSearchPage.cardPadding, kSearchPage.cardPadding,
                               kSearchPage.cardPadding);
    MessageTileInputs inputs;
    inputs.hideDirectInStreamerMode = true;
    auto* tile = new MessageTile(deps, std::move(message), inputs, this);
    // The tile and its children take no mouse events, so a click anywhere on the message reaches
    // the card.
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(tile);
    const QString name = objectName();
    setThemedStyleSheet(this, [name](const KivoraTheme& t) {
      return QStringLiteral("#%1 { background: %2; border-radius: %3px; }")
          .arg(name, cssColor(t.colors.surfaceContainerLow))
          .arg(kSearchPage.cardRadius);
    });
    // A plain QWidget subclass does not paint a style sheet's background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent*) override {
    if (open_) open_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && open_) {
      open_();
      return;
    }
    // Keys the card does not use go to the base class, which leaves them for the parent widget to
    // handle.
    QWidget::keyPressEvent(e);
  }

 private:
  std::function<void()> open_;
};

// Looks through the guilds first, then the direct messages. checkScope uses it to notice that the
// channel chosen as a filter has gone.
bool channelStillThere(const CommunityArea& community, const QString& id) {
  for (const Guild& g : community.guilds())
    for (const Channel& c : g.channels())
      if (c.id() == id) return true;
  for (const Channel& dm : community.dms())
    if (dm.id() == id) return true;
  return false;
}

}  // namespace

SearchPage::SearchPage(ChatDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), query_(new KTextController(QString(), this)) {
  setObjectName(QStringLiteral("search-page"));
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll);
  auto* body = new QWidget;
  body->setMaximumWidth(kSearchPage.maxWidth);
  scroll->setWidget(body);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(kSearchPage.padding, kSearchPage.padding, kSearchPage.padding, kSearchPage.padding);
  column->setSpacing(kSearchPage.gap);
  auto* title = new QLabel(deps_.texts.t(QStringLiteral("searchMessages")), body);
  title->setFont(theme.text.headlineSmall.font());
  setThemedTextColor(title, [](const KivoraTheme& t) { return t.colors.onSurface; });
  column->addWidget(title);

  auto* fieldRow = new QHBoxLayout;
  KField::Options options;
  QPointer<SearchPage> self(this);
  // The validator ignores the text it is given and reports the flag that runSearch sets. A date is
  // therefore judged when a search starts, not while the user types.
  options.validator = [self](const QString&) -> std::optional<QString> {
    if (self && self->invalidDate_) return self->deps_.texts.t(QStringLiteral("searchInvalidDate"));
    return std::nullopt;
  };
  field_ = new KField(QStringLiteral("searchMessages"), query_, options, body);
  field_->setObjectName(QStringLiteral("message-search-query"));
  fieldRow->addWidget(field_, 1);
  auto* go = new KIcon(lineIcon(KLineGlyph::search), QStringLiteral("search"), [self] {
    if (self) detach(self->runSearch(), "message search");
  }, body);
  go->setObjectName(QStringLiteral("message-search-go"));
  fieldRow->addWidget(go);
  column->addLayout(fieldRow);
  // Return starts a search just when the field's input is a QLineEdit; with another kind of input
  // the search button remains.
  if (auto* edit = qobject_cast<QLineEdit*>(field_->input()))
    connect(edit, &QLineEdit::returnPressed, this, [self] {
      if (self) detach(self->runSearch(), "message search");
    });

  filters_ = new QWidget(body);
  filters_->setObjectName(QStringLiteral("message-search-filters"));
  auto* filterRow = new QHBoxLayout(filters_);
  filterRow->setContentsMargins(0, 0, 0, 0);
  filterText_ = new QLabel(filters_);
  filterText_->setTextFormat(Qt::PlainText);
  filterRow->addWidget(filterText_);
  column->addWidget(filters_);
  auto* hint = new QLabel(deps_.texts.t(QStringLiteral("searchFilters")), body);
  hint->setWordWrap(true);
  setThemedTextColor(hint, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(hint);
  auto* dates = new QLabel(deps_.texts.t(QStringLiteral("searchDateHint")), body);
  dates->setFont(theme.text.bodySmall.font());
  setThemedTextColor(dates, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  column->addWidget(dates);

  // Both empty states, the count, the progress bar, the error and the buttons are built once, in
  // their final order. Later changes show or hide them and never move them.
  before_ = new EmptyState(QStringLiteral("emptyTitle"), QStringLiteral("emptyBody"), EmptyState::Options{}, body);
  before_->setObjectName(QStringLiteral("message-search-before"));
  column->addWidget(before_);
  EmptyState::Options none;
  none.scene = QStringLiteral("search-empty");
  empty_ = new EmptyState(QStringLiteral("searchEmptyTitle"), QStringLiteral("searchEmptyBody"), none, body);
  empty_->setObjectName(QStringLiteral("message-search-empty"));
  column->addWidget(empty_);
  count_ = new KLiveText(QString(), body);
  count_->setObjectName(QStringLiteral("message-search-count"));
  column->addWidget(count_);
  resultsBox_ = new QWidget(body);
  results_ = new QVBoxLayout(resultsBox_);
  results_->setContentsMargins(0, 0, 0, 0);
  results_->setSpacing(kSearchPage.resultGap);
  column->addWidget(resultsBox_);
  auto* bar = new QProgressBar(body);
  // An empty range makes Qt draw a busy indicator, as the length of a search is not known.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(kSearchPage.progressHeight);
  progress_ = bar;
  column->addWidget(progress_);
  error_ = new QLabel(deps_.texts.t(QStringLiteral("error")), body);
  setThemedTextColor(error_, [](const KivoraTheme& t) { return t.colors.error; });
  column->addWidget(error_);
  retry_ = new KButton(QStringLiteral("retry"), [self] {
    if (self) detach(self->retry(), "message search retry");
  }, KButton::Options{std::nullopt, true}, body);
  more_ = new KButton(QStringLiteral("loadMore"), [self] {
    if (self) detach(self->loadMore(), "message search more");
  }, KButton::Options{std::nullopt, true}, body);
  column->addWidget(retry_, 0, Qt::AlignLeft);
  column->addWidget(more_, 0, Qt::AlignLeft);
  column->addStretch(1);

  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  // The first rebuild creates search_, which redraw uses without a null check. It has to come last
  // because redraw touches nearly all the widgets made above.
  rebuild();
}

SearchPage::~SearchPage() {
  if (search_) search_->dispose();
}

// Ties the search to the user's id, the session family and the open guild. If these are unchanged
// and the channel filter still exists, nothing happens. Otherwise both filters and the results go
// and a new MessageSearch is made. Going from guild 1 to guild 2 under the same sign-in keeps the
// typed text; another user or session family clears it.
void SearchPage::checkScope() {
  const std::optional<User>& user = deps_.session.user();
  std::tuple<QString, std::optional<QString>, QString> now{user ? user->id() : QString(),
                                                           deps_.session.sessionFamily(), deps_.navigation.guildId()};
  const bool stale = channel_ && !channelStillThere(deps_.community, channel_->id);
  if (scope_ && *scope_ == now && !stale && search_) return;
  // Only the open server changed, or the channel went: the text stays.
  const bool sameSignIn = scope_ && std::get<0>(*scope_) == std::get<0>(now) && std::get<1>(*scope_) == std::get<1>(now);
  if (!sameSignIn) query_->setText(QString());
  scope_ = now;
  person_.reset();
  channel_.reset();
  if (search_) search_->dispose();
  invalidDate_ = false;
  // The closure holds a guarded pointer, so a fetch that begins after the API object is destroyed
  // sees null instead of a dangling reference.
  QPointer<HttpApi> api(&deps_.api);
  search_ = std::make_unique<MessageSearch>([api](Json query) { return fetchSearch(api, std::move(query)); });
  // A new search could produce the same key as the old one. The key built in redraw has at least a
  // generation and a space, so it never equals this empty string and the old cards are removed.
  shownFrom_.clear();
}

void SearchPage::rebuild() {
  checkScope();
  redraw();
}

// Choosing a filter updates the label row and nothing else: the results on screen stay until
// runSearch reads the filter.
void SearchPage::setPersonFilter(std::optional<SearchFilterOption> option) {
  person_ = std::move(option);
  redraw();
}

void SearchPage::setChannelFilter(std::optional<SearchFilterOption> option) {
  channel_ = std::move(option);
  redraw();
}

// Reads the layout, not the child widgets, because a replaced card leaves the layout at once but
// is destroyed later. "search-message-42" gives "42".
QStringList SearchPage::resultIds() const {
  QStringList ids;
  for (int i = 0; i < results_->count(); ++i)
    if (QWidget* w = results_->itemAt(i)->widget()) ids << w->objectName().mid(int(qstrlen("search-message-")));
  return ids;
}

QWidget* SearchPage::resultCard(const QString& messageId) const {
  return resultsBox_->findChild<QWidget*>(QStringLiteral("search-message-") + messageId);
}

// Brings the widgets in line with the search's present state. It sends no request, so it may be
// called as often as needed, provided checkScope has made search_.
void SearchPage::redraw() {
  // invalidDate_ changes without any change to the text, so the field has to be told to ask its
  // validator again.
  field_->validate();
  // The chosen filters, by their labels; the pickers that set them belong
  // to the filter controls.
  QStringList chosen;
  if (person_) chosen << person_->label;
  if (channel_) chosen << channel_->label;
  filterText_->setText(chosen.join(QStringLiteral(" · ")));
  filters_->setVisible(!chosen.isEmpty());
  QPointer<SearchPage> self(this);

  MessageSearch& s = *search_;
  before_->setVisible(!s.searched());
  empty_->setVisible(s.empty());
  // The count shows once there are results, even while more are loading, or when a search ended
  // without an error. A finished search with no hits shows 0; a first load or a failure without
  // results shows no count.
  const bool counted = s.searched() && (!s.results().isEmpty() || (!s.loading() && !s.error()));
  count_->setVisible(counted);
  if (counted)
    count_->setLiveText(deps_.texts.t(QStringLiteral("searchResultsCount"))
                            .replace(QStringLiteral("{shown}"), QString::number(s.results().size()))
                            .replace(QStringLiteral("{total}"), QString::number(s.total())));
  QStringList ids;
  for (const Message& m : s.results()) ids << m.id();
  // The key joins the generation and the message ids, as in "3 10,11". While it stays the same the
  // cards are kept, so a change of loading state does not rebuild them. One more id, "3 10,11,12",
  // replaces them all.
  const QString from = QString::number(s.generation()) + QLatin1Char(' ') + ids.join(QLatin1Char(','));
  if (from != shownFrom_) {
    shownFrom_ = from;
    // takeAt passes ownership of the layout item to the caller, so the item is deleted here, apart
    // from its widget.
    while (QLayoutItem* item = results_->takeAt(0)) {
      if (QWidget* w = item->widget()) {
        w->hide();
        // Deletion waits for the event loop because this can run inside a card's own click
        // handler: opening a result may change the navigation, which leads back here through
        // rebuild.
        w->deleteLater();
      }
      delete item;
    }
    for (const Message& m : s.results()) {
      // The message is copied into the closure, since the result list it came from may be replaced
      // before the card is used.
      auto open = [self, m] {
        if (!self) return;
        ChatDeps d = self->deps_;
        detach(perform(self, [d, m] { return jumpToMessage(d, m); }), "open search result");
      };
      results_->addWidget(new ResultCard(deps_, m, open, resultsBox_));
    }
  }
  progress_->setVisible(s.loading());
  // During a retry the search is loading again, so the error and the retry button give way to the
  // progress bar.
  const bool failed = s.searched() && !s.loading() && s.error();
  error_->setVisible(failed);
  retry_->setVisible(failed);
  // After a failure, retry is offered in place of loading more. While a page is loading the button
  // stays visible but disabled, so it cannot ask for a second page.
  more_->setVisible(!failed && s.cursor().has_value());
  more_->setEnabled(!s.loading());
}

// QCoro tasks start at once, so `operation` has already run to its first suspension when this body
// begins. The first redraw thus shows whatever state it set by then, and the second shows the
// outcome.
QCoro::Task<void> SearchPage::update(QCoro::Task<void> operation) {
  QPointer<SearchPage> self(this);
  redraw();
  co_await std::move(operation);
  // The page may have been destroyed during the wait; the guarded pointer is then null and nothing
  // is drawn.
  if (self) self->redraw();
}

QCoro::Task<void> SearchPage::runSearch() {
  Json query;
  try {
    query = searchPageQuery(query_->text(), person_, channel_, deps_.navigation.guildId());
  } catch (const FormatError&) {
    // No request is sent for a query that cannot be built. The earlier results stay, and redraw
    // makes the validator show the date message.
    invalidDate_ = true;
    redraw();
    co_return;
  }
  // Cleared before update, whose first redraw validates the field and so removes an old date
  // message as the new search starts.
  invalidDate_ = false;
  QCoro::Task<void> running = update(search_->search(std::move(query)));
  // Nothing of the page is used after this wait, so the page may be destroyed while the search is
  // running.
  co_await std::move(running);
}

QCoro::Task<void> SearchPage::loadMore() {
  QCoro::Task<void> running = update(search_->more());
  co_await std::move(running);
}

// Repeats through the same MessageSearch, without reading the text or filters again; edits made
// since the failure take effect with the next runSearch.
QCoro::Task<void> SearchPage::retry() {
  QCoro::Task<void> running = update(search_->retry());
  co_await std::move(running);
}

}  // namespace kivora
