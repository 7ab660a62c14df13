/*
 * Shows the signed-in user's relationships as a lazily built list with side parts, and sends,
 * accepts and drops friend requests. The widgets of both forms are made once; after that each
 * signal from the community, navigation, session, texts, presence or the two text fields leads to
 * one rebuild, which picks the form and tab, sets what is visible and refills what changed. Each
 * refillable part keeps a key or id list of what it last showed and is left alone when that still
 * matches. Network work runs in coroutines that hold weak pointers and check them after waiting,
 * because the page or the community area may be gone by then.
 */
#include "ui/friends/friends_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/async/value_signal.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/friends/friend_row.h"
#include "ui/friends/friends_metrics.h"
#include "ui/friends/friends_rules.h"
#include "ui/friends/tab_chip.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/perform.h"
#include "ui/kit/user_avatar.h"
#include "ui/layout/layout_controls.h"
#include "ui/people/user_badges.h"

namespace kivora {

// Sends the one change and then reads the relationships again, so the page redraws from the
// fetched list and not from a local guess. The arguments are taken by value because they must live
// in the coroutine frame across the waits; the copied deps still refer to the same community area
// and do not keep it alive.
QCoro::Task<void> changeRelationship(FriendsDeps deps, QString userId, bool accept) {
  QPointer<CommunityArea> community(&deps.community);
  if (accept) {
    QCoro::Task<void> accepting = deps.community.acceptFriendRequest(userId);
    co_await std::move(accepting);
  } else {
    QCoro::Task<void> dropping = deps.community.dropRelationship(userId);
    co_await std::move(dropping);
  }
  // The area can be destroyed while the request is under way. The weak pointer turns null then,
  // whereas deps.community would be a dangling reference.
  if (!community) co_return;
  // The list read again is kept only while the asking sign-in still is.
  QCoro::Task<void> reading = community->refreshRelationships();
  co_await std::move(reading);
}

namespace {

// The order of the phone chips from left to right. Each string serves both as the tab's name and
// as the key of its text, so renaming one here changes both. The "addFriend" tab is left out since
// the phone form reaches it by the button in its top row.
const QStringList kTabs{QStringLiteral("online"), QStringLiteral("all"), QStringLiteral("pending"),
                        QStringLiteral("blocked")};

// Names and activities are written by other people. With QLabel's default format a name such as
// "<b>x</b>" would be drawn as markup, so the format is fixed to plain text. The role is a
// function of the theme, not a colour, so that the colour can be worked out from whichever theme
// applies.
QLabel* plainLabel(const QString& text, const KTextStyle& style, KColorRole role, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(style.font());
  setThemedTextColor(label, std::move(role));
  return label;
}

// Sends or cancels a request and reports the answer on the page. It is a free coroutine with a
// weak page pointer and its own copies, so nothing it needs after the wait belongs to the page.
QCoro::Task<void> requestFriendIn(QPointer<FriendsPage> page, FriendsDeps deps, QString identifier,
                                  bool cancelEmail) {
  QPointer<CommunityArea> community(&deps.community);
  QCoro::Task<Json> asking = deps.community.requestFriendship(identifier, cancelEmail);
  const Json answer = co_await std::move(asking);
  // A page that went away shows nothing and reads nothing again.
  if (!page || !community) co_return;
  const QString message = stringAt(answer, "message");
  showKToast(page, deps.texts.t(friendRequestToast(message)));
  // The field can be edited during the wait, so it is emptied just when it still holds what was
  // sent. If "abc" was sent and the user has typed "abcd" since, the new text stays. The stored
  // identifier is trimmed, hence the trimming on this side too.
  if (!friendRequestKeepsField(message) && page->identifier()->text().trimmed() == identifier)
    page->identifier()->setText(QString());
  QCoro::Task<void> reading = community->refreshRelationships();
  co_await std::move(reading);
}

// Makes the handler a row calls to accept (true) or drop (false). The lambda is not a coroutine
// itself: it passes the user by value to the page's coroutine and returns that task. A row may
// therefore replace its handler while a change is still running, without taking away anything the
// running task reads.
DesktopFriendRow::OnRelationship relationshipChange(QPointer<FriendsPage> page, User user) {
  return [page, user](bool accept) -> QCoro::Task<void> {
    // The caller expects a task to wait for, so a vanished page yields one that finishes without
    // doing anything.
    if (!page) return []() -> QCoro::Task<void> { co_return; }();
    return page->relationship(user, accept);
  };
}

}  // namespace

// The skeleton has to exist before the first rebuild, which uses its widgets without null checks.
// The signals are connected with this page as the receiver, so Qt drops them when it is destroyed.
// Both text controllers are children of the page and go with it.
FriendsPage::FriendsPage(FriendsDeps deps, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      search_(new KTextController(QString(), this)),
      identifier_(new KTextController(QString(), this)) {
  setObjectName(QStringLiteral("friends-page"));
  buildSkeleton();
  connect(&deps_.community.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { rebuild(); });
  ValueSignalBase* presence = deps_.presence;
  // A presence source given in the deps wins; the app's own notifier is the fallback. With
  // neither, or with a notifier of another type, the cast gives null and the page simply does not
  // follow that signal.
  if (!presence && KivoraContext(this).hasApp())
    presence = qobject_cast<ValueSignalBase*>(KivoraContext(this).app().presenceNotifier());
  if (presence) connect(presence, &ValueSignalBase::changed, this, [this] { rebuild(); });
  connect(search_, &KTextController::changed, this, [this] { rebuild(); });
  connect(identifier_, &KTextController::changed, this, [this] { rebuild(); });
  rebuild();
}

FriendsPage::~FriendsPage() = default;

// Makes the widgets of both forms whatever the width is now, so that switching form is a matter of
// visibility and keeps the typed text. Call it once, from the constructor: it installs the page's
// layout. The rows, chips, playing cards and panel entries are left to the fill methods.
void FriendsPage::buildSkeleton() {
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* main = new QWidget(this);
  auto* column = new QVBoxLayout(main);
  column->setContentsMargins(kFriendsPage.padding, kFriendsPage.padding, kFriendsPage.padding, 0);
  column->setSpacing(kFriendsPage.gap);
  // The main column takes all the stretch, so the fixed-width divider and panel added after it are
  // the parts that give their space back when hidden.
  outer->addWidget(main, 1);

  // The phone form's own top row and chips.
  phoneTop_ = new QWidget(main);
  phoneTop_->setFixedHeight(kFriendsPage.phoneTopRow);
  auto* top = new QHBoxLayout(phoneTop_);
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(new KIcon(lineIcon(KLineGlyph::menu), QStringLiteral("servers"), [this] {
    if (deps_.showServers) deps_.showServers();
  }, phoneTop_));
  top->addWidget(plainLabel(deps_.texts.t(QStringLiteral("friends")), theme.text.titleLarge,
                            [](const KivoraTheme& t) { return t.colors.onSurface; }, phoneTop_),
                 1);
  top->addWidget(new KButton(QStringLiteral("addFriend"), [this] { setPhoneTab(QStringLiteral("addFriend")); },
                             KButton::Options{lineIcon(KLineGlyph::add), true}, phoneTop_));
  column->addWidget(phoneTop_);
  // The identity part is optional twice over: the hook may be unset, and it may return null. In
  // both cases the column simply closes up.
  if (deps_.identity)
    if (QWidget* identity = deps_.identity(main)) column->addWidget(identity);
  chips_ = new QWidget(main);
  chipsRow_ = new QHBoxLayout(chips_);
  chipsRow_->setContentsMargins(0, 0, 0, 0);
  chipsRow_->setSpacing(kFriendsPage.chipGap);
  column->addWidget(chips_);

  // The add-friend form.
  addForm_ = new QWidget(main);
  addForm_->setObjectName(QStringLiteral("friends-add-form"));
  auto* form = new QVBoxLayout(addForm_);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(kFriendsPage.gap);
  addTitle_ = plainLabel(deps_.texts.t(QStringLiteral("addFriend")), theme.text.titleMedium,
                         [](const KivoraTheme& t) { return t.colors.onSurface; }, addForm_);
  form->addWidget(addTitle_);
  auto* hint = plainLabel(deps_.texts.t(QStringLiteral("friendIdentifierHint")), theme.text.bodyMedium,
                          [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; }, addForm_);
  hint->setWordWrap(true);
  form->addWidget(hint);
  identifierField_ = new KField(QStringLiteral("friendIdentifier"), identifier_, KField::Options{}, addForm_);
  identifierField_->setObjectName(QStringLiteral("friend-identifier"));
  form->addWidget(identifierField_);
  // Return in the field does not go through the send button, so disabling that button does not
  // stop it. The check of sending_ at the start of sendFriendRequest is what keeps a second Return
  // from sending twice.
  if (auto* edit = qobject_cast<QLineEdit*>(identifierField_->input()))
    connect(edit, &QLineEdit::returnPressed, this, [this] { detach(sendFriendRequest(false), "friend request"); });
  auto* buttons = new QHBoxLayout;
  sendButton_ = new KButton(QStringLiteral("friendRequest"),
                            [this] { detach(sendFriendRequest(false), "friend request"); }, addForm_);
  cancelButton_ = new KButton(QStringLiteral("cancelFriendRequest"),
                              [this] { detach(sendFriendRequest(true), "friend request"); },
                              KButton::Options{std::nullopt, true}, addForm_);
  buttons->addWidget(sendButton_);
  buttons->addWidget(cancelButton_);
  buttons->addStretch(1);
  form->addLayout(buttons);
  form->addStretch(1);
  column->addWidget(addForm_, 1);

  // The list and what stands above it.
  listPart_ = new QWidget(main);
  auto* part = new QVBoxLayout(listPart_);
  part->setContentsMargins(0, 0, 0, 0);
  part->setSpacing(kFriendsPage.gap);
  KField::Options searchOptions;
  searchOptions.suffix = lineIcon(KLineGlyph::search);
  searchField_ = new KField(QStringLiteral("search"), search_, searchOptions, listPart_);
  searchField_->setObjectName(QStringLiteral("friends-search"));
  searchField_->setMinimumHeight(kFriendsPage.searchHeight);
  part->addWidget(searchField_);
  playing_ = new QWidget(listPart_);
  auto* playingColumn = new QVBoxLayout(playing_);
  playingColumn->setContentsMargins(0, 0, 0, 0);
  playingColumn->addWidget(plainLabel(deps_.texts.t(QStringLiteral("nowPlaying")), theme.text.labelLarge,
                                      [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; }, playing_));
  auto* strip = new QWidget(playing_);
  strip->setFixedHeight(kFriendsPage.playingHeight);
  playingRow_ = new QHBoxLayout(strip);
  playingRow_->setContentsMargins(0, 0, 0, 0);
  playingRow_->setSpacing(kFriendsPage.playingGap);
  playingColumn->addWidget(strip);
  part->addWidget(playing_);
  heading_ = plainLabel(QString(), theme.text.labelLarge, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; },
                        listPart_);
  heading_->setObjectName(QStringLiteral("friends-heading"));
  part->addWidget(heading_);
  EmptyState::Options emptyOptions;
  emptyOptions.scene = QStringLiteral("no-friends");
  emptyOptions.mood = QStringLiteral("thinking");
  emptyOptions.compact = true;
  empty_ = new EmptyState(QStringLiteral("friendsEmptyTitle"), QStringLiteral("friendsEmptyBody"), emptyOptions,
                          listPart_);
  empty_->setObjectName(QStringLiteral("friends-empty"));
  part->addWidget(empty_);
  list_ = new LazyRows(0, listPart_);
  list_->setObjectName(QStringLiteral("friends-list"));
  list_->setFrameShape(QFrame::NoFrame);
  // Tab goes from the search field straight to the rows.
  list_->setFocusPolicy(Qt::NoFocus);
  part->addWidget(list_, 1);
  column->addWidget(listPart_, 1);

  // The active-now panel of the desktop form.
  divider_ = new QWidget(this);
  divider_->setFixedWidth(1);
  divider_->setAutoFillBackground(true);
  setThemedStyleSheet(divider_, [](const KivoraTheme& t) {
    return QStringLiteral("background: %1;").arg(cssColor(t.dividerColor));
  });
  outer->addWidget(divider_);
  activeNow_ = new QWidget(this);
  activeNow_->setObjectName(QStringLiteral("friends-active-now"));
  activeNow_->setFixedWidth(kFriendsPage.activeNowWidth);
  activeColumn_ = new QVBoxLayout(activeNow_);
  activeColumn_->setContentsMargins(kFriendsPage.padding, kFriendsPage.padding, kFriendsPage.padding,
                                    kFriendsPage.padding);
  activeColumn_->setSpacing(kFriendsPage.gap);
  outer->addWidget(activeNow_);
}

// Changes the phone form's own tab. In the desktop form the shown tab is taken from the navigation
// state, so a value set here has no visible effect until the page is narrow again. Choosing the
// current tab again costs no rebuild.
void FriendsPage::setPhoneTab(const QString& tab) {
  if (tab_ == tab) return;
  tab_ = tab;
  rebuild();
}

// Null when the list hands back no widget for this user or one of another type, so callers must
// check it.
DesktopFriendRow* FriendsPage::row(const QString& userId) const {
  return qobject_cast<DesktopFriendRow*>(list_->rowWidget(userId));
}

// The panel's visibility depends on the page's width, so a resize needs a full pass. The
// comparisons in the fill methods keep this affordable while a window is dragged.
void FriendsPage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  rebuild();
}

// Brings the whole page up to date with the state. The order matters: form_, shownTab_ and, on the
// phone, tab_ are settled first, because fillChips and fillRows read these members instead of
// taking arguments. It may be called at any time after buildSkeleton, and repeating it with
// unchanged state keeps the widgets already built.
void FriendsPage::rebuild() {
  ++builds_;
  const bool wide = desktopPopovers(this);
  const std::vector<Json>& relationships = deps_.community.relationships();
  const QHash<QString, Json>& presences = deps_.community.presences();
  NavigationArea& navigation = deps_.navigation;
  if (wide) {
    form_ = QStringLiteral("desktop");
    shownTab_ = desktopFriendsTab(navigation.friendRequestsRequested(), navigation.friendAcceptedRequested(),
                                  navigation.friendsTab());
  } else {
    form_ = QStringLiteral("phone");
    // The rule gets the present tab and pendingChecked_ and returns the next values of both, which
    // are stored for the following build. Losing pendingChecked_ between builds would make the
    // rule start from its first-time state again.
    const PhoneFriendsTab next =
        phoneFriendsTab(tab_, pendingChecked_, anyFriendOnline(relationships, presences),
                        incomingRequests(relationships), navigation.friendRequestsRequested(),
                        navigation.friendAcceptedRequested());
    tab_ = next.tab;
    pendingChecked_ = next.pendingChecked;
    // Taken without a notification: this build already shows the tab.
    if (next.clearPending) navigation.takeFriendRequestsRequest();
    if (next.clearAll) navigation.takeFriendAcceptedRequest();
    shownTab_ = tab_;
  }
  const bool adding = shownTab_ == QLatin1String("addFriend");
  phoneTop_->setVisible(!wide);
  chips_->setVisible(!wide);
  if (!wide) fillChips();
  addForm_->setVisible(adding);
  addTitle_->setVisible(wide);
  // Shown just for text that counts as an email address. Each edit of the identifier leads to a
  // rebuild, so the button comes and goes while typing.
  cancelButton_->setVisible(emailIdentifier(identifier_->text()));
  sendButton_->setEnabled(!sending_);
  cancelButton_->setEnabled(!sending_);
  listPart_->setVisible(!adding);
  // The panel needs its own 290 on top of the 760 kept for the rest: a desktop page 1049 wide
  // hides it, one 1050 wide shows it. The divider follows the same condition so that it does not
  // stand alone at the edge.
  const bool panel = wide && width() >= kFriendsPage.activeNowFrom + kFriendsPage.activeNowWidth;
  divider_->setVisible(panel);
  activeNow_->setVisible(panel);
  if (panel) fillActiveNow(playingFriends(entries(), presences, false));
  if (adding) {
    // The add-friend form hides the list, so its rows are released. The remembered ids are cleared
    // along with them; otherwise fillRows could take the emptied list for an unchanged one when
    // the user comes back.
    rowIds_.clear();
    rowIndexes_.clear();
    list_->setRows({});
    return;
  }
  // The strip of playing friends belongs to the phone's "online" and "all" tabs, and it is hidden
  // as a whole, title included, when nobody is playing. The desktop form has the side panel for
  // this.
  const bool stripTab = !wide && (shownTab_ == QLatin1String("online") || shownTab_ == QLatin1String("all"));
  const std::vector<int> playing = stripTab ? playingFriends(entries(), presences, true) : std::vector<int>();
  const bool strip = stripTab && !playing.empty();
  playing_->setVisible(strip);
  if (strip) fillPlaying(playing);
  fillRows();
}

// Remakes the chips when the current tab, the incoming count or the current tab's text differs
// from the last time. With tab "pending" and 3 requests the key is "pending", "3" and the
// translated text, joined by the control character 0x1F so that neighbouring parts cannot run
// together.
void FriendsPage::fillChips() {
  const int incoming = incomingRequests(deps_.community.relationships());
  const QString from = tab_ + QChar(0x1F) + QString::number(incoming) + QChar(0x1F) + deps_.texts.t(tab_);
  if (from == chipsFrom_) return;
  chipsFrom_ = from;
  // Taking an item out of a layout leaves both the item and its widget to the caller. The widget
  // is deleted later, not at once, because a tap on a chip reaches this loop through setPhoneTab
  // while that chip's own handler is still running. Hiding it first keeps the old chip from
  // showing until the event loop removes it.
  while (QLayoutItem* item = chipsRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (const QString& key : kTabs) {
    chipsRow_->addWidget(new TabChip(key, deps_.texts.t(key), key == tab_,
                                     key == QLatin1String("pending") ? incoming : 0,
                                     [this, key] { setPhoneTab(key); }, chips_));
  }
  chipsRow_->addStretch(1);
}

// Keeps the digested list until the revision, the storage address or the length of the
// relationships differs. An empty vector counts as null, since its data pointer has no fixed
// value. Entry i must describe relationship i: the indexes that friendRows and playingFriends
// return are used on both vectors. The reference shows new contents after a later call that
// refreshes the cache, so do not hold it across builds.
const std::vector<FriendEntry>& FriendsPage::entries() {
  const std::vector<Json>& relationships = deps_.community.relationships();
  const qint64 revision = deps_.community.relationshipsRevision();
  const Json* of = relationships.empty() ? nullptr : relationships.data();
  if (revision != entriesRevision_ || of != entriesOf_ || relationships.size() != entriesCount_) {
    entries_ = friendEntries(relationships);
    entriesRevision_ = revision;
    entriesOf_ = of;
    entriesCount_ = relationships.size();
  }
  return entries_;
}

// Reads one row's record at the moment it is needed. The index is a hint and is trusted only after
// the user id there matches. For users a, b, c with c listed at 2, removing a makes index 2 out of
// range, and the scan then finds c at 1. The scan stops at the first match.
FriendRowData FriendsPage::rowData(const QString& userId, int index) const {
  const std::vector<Json>& relationships = deps_.community.relationships();
  // The place the row was listed at, unless the list changed since.
  const Json* relationship = nullptr;
  if (index >= 0 && size_t(index) < relationships.size() &&
      stringAt(field(relationships[size_t(index)], "user"), "id") == userId) {
    relationship = &relationships[size_t(index)];
  } else {
    for (const Json& r : relationships)
      if (stringAt(field(r, "user"), "id") == userId) {
        relationship = &r;
        break;
      }
  }
  // The person may have left the list since the row was laid out. The row then gets a user with
  // just the id and an empty type and subtitle, so the builder still has something valid to show
  // until new rows are set.
  if (!relationship) return FriendRowData{User(Json{{"id", userId.toStdString()}}), QString(), QString()};
  User user(field(*relationship, "user"));
  const QString type = stringAt(*relationship, "type");
  // Somebody without a known presence gets an empty object, so the lookups made for the subtitle
  // work on an object and find nothing.
  const Json presence = deps_.community.presences().value(userId, Json::object());
  return FriendRowData{user, friendSubtitle(type, presence, user.json(), deps_.texts.t), type, presence};
}

// Filters the entries by tab and search text, sets the heading, and then either refreshes the rows
// already built or hands the list a new set. It relies on rebuild having set form_ and shownTab_.
void FriendsPage::fillRows() {
  const std::vector<FriendEntry>& listed = entries();
  const QHash<QString, Json>& presences = deps_.community.presences();
  const std::vector<int> rows = friendRows(listed, presences, shownTab_, search_->text());
  const bool wide = form_ == QLatin1String("desktop");
  // On the desktop the "online" tab has a heading text of its own; in the other cases the tab's
  // name is itself the text key.
  const QString title =
      wide && shownTab_ == QLatin1String("online") ? deps_.texts.t(QStringLiteral("friendsAvailable"))
                                                   : deps_.texts.t(shownTab_);
  heading_->setText(title.toUpper() + QStringLiteral(" — ") + QString::number(rows.size()));
  empty_->setVisible(!wide && rows.empty());
  QStringList ids;
  std::vector<int> indexes;
  ids.reserve(qsizetype(rows.size()));
  indexes.reserve(rows.size());
  // A user listed twice gets one row, the first; only a list that holds
  // someone twice needs the set.
  const bool repeats = std::any_of(rows.cbegin(), rows.cend(), [&](int i) { return listed[size_t(i)].repeated; });
  QSet<QString> seen;
  if (repeats) seen.reserve(qsizetype(rows.size()));
  // The ids and indexes must grow together, as position i names the same row in both. If rows 0, 2
  // and 5 belong to users a, b and a, the result is ids a, b with indexes 0, 2. An entry without
  // an id is passed over because the id is the row's key.
  for (int index : rows) {
    const QString& id = listed[size_t(index)].userId;
    if (id.isEmpty()) continue;
    if (repeats) {
      if (seen.contains(id)) continue;
      seen.insert(id);
    }
    ids << id;
    indexes.push_back(index);
  }
  // The same rows at the same places (a presence frame, most often): the
  // rows near the view read their records again and nothing else is made.
  if (ids == rowIds_ && indexes == rowIndexes_ && list_->rowCount() == ids.size()) {
    list_->updateBuiltRows();
    return;
  }
  rowIds_ = ids;
  rowIndexes_ = indexes;
  QList<LazyRow> lazy;
  lazy.reserve(ids.size());
  // A row's record is read when the row is built or brought up to date, so
  // a keystroke or a presence frame costs the rows near the view, not a copy
  // of every relationship. The list is this page's own child and calls these
  // only while it lives, so they hold the page and the row's place in
  // `rowIds_` (set above, for these rows) and nothing that must be copied.
  FriendsPage* page = this;
  const QString kind = QStringLiteral("friend");
  for (qsizetype i = 0; i < ids.size(); ++i) {
    LazyRow row;
    row.key = ids[i];
    row.estimate = kFriendRow.height;
    // Every row is a DesktopFriendRow and `update` shows a row entirely, so
    // rows that leave hand their widgets to rows that come.
    row.kind = kind;
    row.build = [page, i]() -> QWidget* {
      FriendRowData data = page->rowData(page->rowIds_[i], page->rowIndexes_[size_t(i)]);
      DesktopFriendRow::OnRelationship change = relationshipChange(page, data.user);
      return new DesktopFriendRow(page->deps_, std::move(data), std::move(change));
    };
    // The widget may have shown somebody else before. The record and the handler are replaced
    // together, so the buttons act on the person now displayed; replacing just the data would
    // leave them acting on the previous one.
    row.update = [page, i](QWidget* w) {
      auto* friendRow = qobject_cast<DesktopFriendRow*>(w);
      if (!friendRow) return;
      FriendRowData data = page->rowData(page->rowIds_[i], page->rowIndexes_[size_t(i)]);
      DesktopFriendRow::OnRelationship change = relationshipChange(page, data.user);
      friendRow->setData(std::move(data), std::move(change));
    };
    lazy.append(std::move(row));
  }
  list_->setRows(std::move(lazy));
}

// Joins everything the side parts depend on into one string: the title's text, which notices a
// language change, then each playing friend's user and presence as JSON. JSON escapes control
// characters, so the 0x1F separator cannot occur inside a dumped value. The indexes refer to the
// relationships as they are now, so they must come from the same build.
QString FriendsPage::playingFrom(const std::vector<int>& playing) const {
  const std::vector<Json>& relationships = deps_.community.relationships();
  QStringList parts{deps_.texts.t(QStringLiteral("activeNow"))};
  for (int index : playing) {
    const Json& user = field(relationships[size_t(index)], "user");
    parts << QString::fromStdString(user.dump())
          << QString::fromStdString(deps_.community.presence(stringAt(user, "id")).dump());
  }
  return parts.join(QChar(0x1F));
}

// Empties and refills the side panel when its key has changed. Rebuild calls it just while the
// panel is visible, so activeIds_ keeps the last filled set while the panel is hidden.
void FriendsPage::fillActiveNow(const std::vector<int>& playing) {
  QString from = playingFrom(playing);
  if (from == activeFrom_) return;
  activeFrom_ = std::move(from);
  while (QLayoutItem* item = activeColumn_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  activeIds_.clear();
  const KivoraTheme& theme = KivoraTheme::of(this);
  activeColumn_->addWidget(plainLabel(deps_.texts.t(QStringLiteral("activeNow")), theme.text.titleMedium,
                                      [](const KivoraTheme& t) { return t.colors.onSurface; }, activeNow_));
  const std::vector<Json>& relationships = deps_.community.relationships();
  // With nobody playing, a quiet card takes the place of the entries. There is no return here: the
  // loop below has nothing to go through, and both cases share the closing stretch that pushes the
  // content to the top.
  if (playing.empty()) {
    auto* quiet = new QWidget;
    auto* lines = new QVBoxLayout(quiet);
    auto* title = plainLabel(deps_.texts.t(QStringLiteral("activityQuietTitle")), theme.text.titleSmall,
                             [](const KivoraTheme& t) { return t.colors.onSurface; }, quiet);
    auto* body = plainLabel(deps_.texts.t(QStringLiteral("activityQuietBody")), theme.text.bodySmall,
                            [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; }, quiet);
    title->setWordWrap(true);
    body->setWordWrap(true);
    lines->addWidget(title);
    lines->addWidget(body);
    auto* card = new Panel(quiet, kPanelMetrics.padding, activeNow_);
    card->setObjectName(QStringLiteral("friends-active-quiet"));
    activeColumn_->addWidget(card);
  }
  for (int index : playing) {
    User user(field(relationships[size_t(index)], "user"));
    const Json presence = deps_.community.presence(user.id());
    activeIds_ << user.id();
    UserAvatar::Options options;
    const QString status = stringAt(presence, "status");
    // A friend can be listed as playing without a status in the presence; the avatar then gets an
    // explicit "offline" instead of an empty word.
    options.presence = status.isEmpty() ? QStringLiteral("offline") : status;
    auto* names = new QWidget;
    auto* nameRow = new QHBoxLayout(names);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->addWidget(plainLabel(user.name(), theme.text.titleSmall,
                                  [](const KivoraTheme& t) { return t.colors.onSurface; }, names));
    nameRow->addWidget(new UserBadges(user, deps_.community, deps_.texts.t, names));
    nameRow->addStretch(1);
    auto* activity = new QWidget;
    auto* activityRow = new QHBoxLayout(activity);
    activityRow->setContentsMargins(0, 0, 0, 0);
    auto* gameIcon = new KIcon(lineIcon(KLineGlyph::game), QString(), {}, activity);
    // The icon is decoration without a tap handler, so it is kept out of the Tab order.
    gameIcon->setFocusPolicy(Qt::NoFocus);
    activityRow->addWidget(gameIcon);
    activityRow->addWidget(plainLabel(stringAt(field(presence, "activity"), "name"), theme.text.bodySmall,
                                      [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; }, activity),
                           1);
    KivoraTile::Options tile;
    tile.leading = new UserAvatar(user, kFriendsPage.activeAvatar, options);
    tile.subtitle = activity;
    QPointer<FriendsPage> self(this);
    // The entry the profile opens beside, known once it is made.
    auto place = std::make_shared<QPointer<QWidget>>();
    // The handler is part of the options the tile is constructed from, so it cannot capture the
    // tile itself. It shares a slot that is filled right after construction. The slot holds a weak
    // pointer, so a tap does nothing once the tile or the page is gone.
    tile.onTap = [self, user, place] {
      if (self && self->deps_.showProfile && *place)
        self->deps_.showProfile(self, user, anchorRectOf(place->data()));
    };
    auto* entry = new KivoraTile(names, tile, activeNow_);
    *place = entry;
    entry->setObjectName(QStringLiteral("friends-active-") + user.id());
    activeColumn_->addWidget(entry);
  }
  activeColumn_->addStretch(1);
}

// The phone's counterpart of fillActiveNow, with the same kind of key but its own memory in
// playingFrom_, since each part is filled only while its form is shown and either may be behind
// the other.
void FriendsPage::fillPlaying(const std::vector<int>& playing) {
  QString from = playingFrom(playing);
  if (from == playingFrom_) return;
  playingFrom_ = std::move(from);
  while (QLayoutItem* item = playingRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const KivoraTheme& theme = KivoraTheme::of(this);
  const std::vector<Json>& relationships = deps_.community.relationships();
  for (int index : playing) {
    User user(field(relationships[size_t(index)], "user"));
    const Json presence = deps_.community.presence(user.id());
    KivoraTile::Options tile;
    tile.leading = new UserAvatar(user, kFriendsPage.activeAvatar);
    tile.subtitle = plainLabel(stringAt(field(presence, "activity"), "name"), theme.text.bodySmall,
                               [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; }, nullptr);
    tile.dense = true;
    QPointer<FriendsPage> self(this);
    tile.onTap = [self, user] {
      // The phone strip passes an empty rectangle, so the profile gets no place to open beside,
      // unlike a tap in the desktop panel.
      if (self && self->deps_.showProfile) self->deps_.showProfile(self, user, QRectF());
    };
    auto* card = new KivoraTile(plainLabel(user.name(), theme.text.titleSmall,
                                           [](const KivoraTheme& t) { return t.colors.onSurface; }, nullptr),
                                tile, playing_);
    card->setObjectName(QStringLiteral("friends-playing-") + user.id());
    card->setFixedSize(kFriendsPage.playingWidth, kFriendsPage.playingHeight);
    // The layout belongs to the fixed-height strip inside playing_, so adding the card also moves
    // it from playing_ to the strip as its parent. The card's fixed height equals the strip's, so
    // it fills it exactly.
    playingRow_->addWidget(card);
  }
  playingRow_->addStretch(1);
}

// The deps are copied into the called coroutine and no member is read after the wait, so this may
// finish after the page has been destroyed.
QCoro::Task<void> FriendsPage::relationship(User user, bool accept) {
  QCoro::Task<void> changing = changeRelationship(deps_, user.id(), accept);
  co_await std::move(changing);
}

// Runs one request at a time. The flag is set before the first wait and a rebuild at once disables
// both buttons; the second rebuild enables them again. With cancelEmail true it withdraws a
// request made to an email address instead of sending one.
QCoro::Task<void> FriendsPage::sendFriendRequest(bool cancelEmail) {
  if (sending_) co_return;
  QPointer<FriendsPage> self(this);
  const QString identifier = identifier_->text().trimmed();
  sending_ = true;
  rebuild();
  // The work may outlast the page, so the lambda carries copies of the deps and the identifier and
  // a weak page pointer, not the page itself.
  FriendsDeps deps = deps_;
  QCoro::Task<void> running = perform(
      this, [self, deps, identifier, cancelEmail] { return requestFriendIn(self, deps, identifier, cancelEmail); });
  co_await std::move(running);
  // From here on members are touched again, which is allowed only while the page still exists.
  if (!self) co_return;
  sending_ = false;
  rebuild();
}

}  // namespace kivora
