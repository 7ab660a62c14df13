/*
 * Shows one person as a card: a hand-placed header over a column of profile sections, used as a
 * popover, docked, as a full profile in a dialog, or as a preview. The card starts from the record
 * it is given, draws it at once, then asks the community state for the fuller profile, merges the
 * reply over the record and draws again. Each redraw throws away the header avatar and the profile
 * sections, while the note field and popover actions are built once and kept. Notes go to the
 * preferences under both the account and the person, so the account is remembered when a person is
 * set.
 */
#include "ui/people/user_profile_card.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QtMath>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/records/guild.h"
#include "platform/preferences.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/chat/chat_dates.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/footer/own_profile_card.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/live_watch_button.h"
#include "ui/kit/desktop_menu_rows.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/colour_helpers.h"
#include "ui/people/user_badges.h"
#include "ui/kit/perform.h"
#include "ui/kit/user_avatar.h"
#include "ui/kit/verified_adult_badge.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// The header is placed by hand from these numbers, so they depend on each other. The avatar ends
// at 12 + 80 = 92, left of the bubble at 110, and at 48 + 80 = 128, above the end of the 144 tall
// header. The bubble starts at 100, just below the 96 tall banner.
struct ProfileCardMetrics {
  int header = 144;
  int banner = 96;
  int avatarLeft = 12;
  int avatarTopFramed = 38;
  int avatarTop = 48;
  double avatar = 80;
  QMargins body{16, 2, 16, 14};
  double nameSize = 20;
  double handleSize = 12;
  double headingSize = 11;
  double bioSize = 13;
  int bioLines = 6;
  int headingGap = 12;
  int contentGap = 5;
  int handleGap = 4;
  int stackStep = 18;
  double stackAvatar = 26;
  int stackShown = 4;
  int actionGap = 12;
  int actionHeight = 32;
  int moreMenuWidth = 220;
  int moreMenuPadding = 8;
  int popoverGap = 12;
  double radius = 8;
  double bannerOpacity = 0.55;
  // The status bubble in the banner.
  int bubbleLeft = 110;
  int bubbleRight = 12;
  int bubbleTop = 100;
  double bubbleRadius = 9;
  double bubbleText = 12;
  QMargins bubblePadding{10, 5, 10, 5};
  int badgesGap = 8;
  int tabGap = 6;
  double tabText = 12;
  int fullDialogMargin = 64;
};
constexpr ProfileCardMetrics kProfileCard{};

// Plain text is forced because names, bios and status lines come from other people, and a QLabel
// would otherwise guess at rich text and render their markup. Font and colours are read from the
// theme once, when the label is made.
QLabel* cardLabel(QWidget* parent, const QString& text, double size, int weight, bool muted = false) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  KTextStyle style = KivoraTheme::of(parent).text.bodyMedium;
  style.size = size;
  style.weight = weight;
  label->setFont(style.font());
  QPalette p = label->palette();
  const KivoraTheme& theme = KivoraTheme::of(parent);
  p.setColor(QPalette::WindowText, muted ? theme.colors.onSurfaceVariant : theme.colors.onSurface);
  label->setPalette(p);
  return label;
}

// At most `lines` lines of `text` at the label's width, the last one ending
// in an ellipsis when more was left.
QString firstLines(const QString& text, const QFont& font, int width, int lines) {
  // Takes the text apart newline by newline and wraps each piece only while a further line is
  // still free. The last allowed line is therefore added uncut and shortened at the end. Callers
  // pass a `lines` of at least 1. With 2 lines, "a\nb\nc" gives "a" and "b …", because "c" is
  // still in `rest`.
  const QFontMetrics metrics(font);
  QStringList out;
  QString rest = text;
  while (!rest.isEmpty() && out.size() < lines) {
    const qsizetype newline = rest.indexOf(QLatin1Char('\n'));
    QString line = newline < 0 ? rest : rest.left(newline);
    rest = newline < 0 ? QString() : rest.mid(newline + 1);
    // A line longer than the width wraps at a space.
    while (metrics.horizontalAdvance(line) > width && out.size() < lines - 1) {
      qsizetype cut = line.size();
      while (cut > 0 && metrics.horizontalAdvance(line.left(cut)) > width) --cut;
      // The search starts at `cut` itself, so a word that ends exactly at the width stays whole.
      // When no space is found, or only one at the start, `cut` stands and a word longer than the
      // line is broken in the middle.
      const qsizetype space = line.lastIndexOf(QLatin1Char(' '), cut);
      if (space > 0) cut = space;
      out << line.left(cut);
      // Trimming drops the space the line was broken at, which would otherwise indent the next
      // line.
      line = line.mid(cut).trimmed();
    }
    out << line;
  }
  // Two cases need the ellipsis: text left over after the last line, and a last line that is
  // itself too wide. The mark is appended by hand in the first case, since a short last line would
  // fit and elidedText would return it unchanged.
  if (!rest.isEmpty() || (!out.isEmpty() && metrics.horizontalAdvance(out.last()) > width)) {
    QString last = out.takeLast();
    if (!rest.isEmpty()) last += QStringLiteral(" …");
    out << metrics.elidedText(last, Qt::ElideRight, width);
  }
  return out.join(QLatin1Char('\n'));
}

// A text tab of the full layout: the selected one bold, the others regular.
class ProfileTab : public QAbstractButton {
 public:
  // The weight is fixed here from `selected`. Choosing another tab rebuilds the whole row, so the
  // new choice gets its bold font from a new button and not from a change to this one.
  ProfileTab(const QString& label, bool selected, QWidget* parent) : QAbstractButton(parent) {
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setChecked(selected);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    KTextStyle style = KivoraTheme::of(parent).text.bodyMedium;
    style.size = kProfileCard.tabText;
    style.weight = selected ? QFont::Bold : QFont::Normal;
    setFont(style.font());
  }
  // Measured with the tab's own font, so a bold tab asks for more width than a regular one. The 8
  // extra pixels leave 4 on each side of the text for the focus frame.
  QSize sizeHint() const override {
    const QFontMetrics m(font());
    return QSize(m.horizontalAdvance(text()) + 8, qCeil(m.height()) + 8);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const KivoraTheme& theme = KivoraTheme::of(this);
    p.setPen(isChecked() ? theme.colors.onSurface : theme.colors.onSurfaceVariant);
    p.drawText(rect(), Qt::AlignCenter, text());
    // The frame is moved in by half a pixel so that the one pixel pen falls on whole pixels inside
    // the widget and is not cut at its edge.
    if (hasFocus()) {
      p.setPen(QPen(theme.colors.primary, 1));
      p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }
};

// The full profile's scrolling column: as tall as the card, at most `most`;
// it asks to be placed again when the card grows with the profile.
class FullProfileScroll : public QScrollArea {
 public:
  // The card must already have its fixed width, which its constructor sets, because the column
  // copies that width. setWidget hands ownership of the card to the scroll area. The event filter
  // goes on the card, since it is the card's layout that reports growth.
  FullProfileScroll(QWidget* card, int most, QWidget* parent) : QScrollArea(parent), card_(card), most_(most) {
    setObjectName(QStringLiteral("desktop-full-profile"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setWidget(card);
    setFixedWidth(card->width());
    card->installEventFilter(this);
    setFixedHeight(sizeHint().height());
  }
  // With `most` at 700, a card asking for 400 gets 400 and one asking for 900 gets 700 and
  // scrolls.
  QSize sizeHint() const override { return QSize(card_->width(), qMin(most_, card_->sizeHint().height())); }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  // A LayoutRequest reaches the card when its contents change, for example after the loaded
  // profile was drawn. The event is still passed on, because QScrollArea uses the same filter to
  // resize its widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == card_ && event->type() == QEvent::LayoutRequest) {
      setFixedHeight(sizeHint().height());
      updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
  }

 private:
  QWidget* card_;
  int most_;
};

}  // namespace

// Both ids are in the key, so two accounts using the same preferences keep separate notes on one
// person. Account 7 writing about person 42 uses "profile-note:7:42".
QString profileNoteKey(const QString& ownId, const QString& personId) {
  return QStringLiteral("profile-note:") + ownId + QLatin1Char(':') + personId;
}

// Fields of the reply win and fields it lacks keep the given value: {id 1, username a, bio x} with
// a reply {id 1, bio y} keeps username a and takes bio y. A null in the reply overwrites too. The
// object check comes first because it.key() works only on objects. A reply for another id, or a
// given record without an id, yields nothing.
std::optional<User> mergedProfile(const User& given, const Json& reply) {
  if (!reply.is_object() || stringAt(reply, "id") != given.id() || given.id().isEmpty()) return std::nullopt;
  Json merged = object(given.json());
  for (auto it = reply.begin(); it != reply.end(); ++it) merged[it.key()] = it.value();
  return User(std::move(merged));
}

// The keys serve both as tab ids and, for the two mutual lists, as label keys. What counts is that
// the list is an array: an empty one still gets its tab, while a missing or null one, as before
// the profile is loaded, does not.
QStringList profileTabs(const Json& user) {
  QStringList out{QStringLiteral("profileMain")};
  if (field(user, "mutual_friends").is_array()) out << QStringLiteral("mutualFriends");
  if (field(user, "mutual_guilds").is_array()) out << QStringLiteral("mutualServers");
  return out;
}

// Sorts the person's actions into two groups by label and drops those in neither, such as
// "message". Inside a group the order of `personActions` is kept, not that of the label lists. For
// [message, block, copyId, report] outside the full layout the result is viewFullProfile, copyId,
// a divider, block, report. In the full layout `viewFull` is not used.
std::vector<MenuAction> profileMoreActions(const std::vector<MenuAction>& personActions, bool full,
                                           std::function<void()> viewFull) {
  static const QStringList kFirst{
      QStringLiteral("addFriend"),  QStringLiteral("removeFriend"), QStringLiteral("cancelFriendRequest"),
      QStringLiteral("accept"),     QStringLiteral("reject"),       QStringLiteral("muteUser"),
      QStringLiteral("unmuteUser"), QStringLiteral("copyId")};
  static const QStringList kLast{QStringLiteral("report"), QStringLiteral("block"), QStringLiteral("unblock")};
  std::vector<MenuAction> out;
  if (!full) {
    MenuAction view;
    view.label = QStringLiteral("viewFullProfile");
    view.icon = lineIcon(KLineGlyph::person);
    view.onTap = std::move(viewFull);
    out.push_back(std::move(view));
  }
  for (const MenuAction& a : personActions)
    if (kFirst.contains(a.label)) out.push_back(a);
  std::vector<MenuAction> last;
  for (const MenuAction& a : personActions)
    if (kLast.contains(a.label)) last.push_back(a);
  if (!last.empty()) {
    // The divider is added only between two groups that both have entries, so the menu neither
    // starts nor ends with one.
    if (!out.empty()) out.push_back(MenuAction::divider());
    for (MenuAction& a : last) out.push_back(std::move(a));
  }
  return out;
}

// The live presence comes before the text stored with the user. Both are trimmed first, so a
// presence text of only spaces counts as none and the stored one is used.
QString profileStatusText(const Json& presence, const Json& user) {
  const QString own = stringAt(presence, "status_text").trimmed();
  return own.isEmpty() ? stringAt(user, "status_text").trimmed() : own;
}

// The order matters: the body layout must exist before initializeUser, which ends in rebuild, and
// the fixed part before it too, so that the note field is there to be named after the person.
UserProfileCard::UserProfileCard(ProfileCardDeps deps, User user, std::optional<Json> member, ProfileCardLayout layout,
                                 QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      user_(std::move(user)),
      member_(std::move(member)),
      layout_(layout),
      note_(new KTextController(QString(), this)) {
  setObjectName(QStringLiteral("user-card"));
  setFixedWidth(cardWidth());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Reserves the header's height in the column. Banner, avatar and bubble are direct children
  // placed by coordinates, so the layout knows nothing of them and would otherwise put the name
  // underneath them.
  column->addSpacing(kProfileCard.header);
  auto* body = new QWidget(this);
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(kProfileCard.body);
  bodyColumn->setSpacing(0);
  column->addWidget(body);
  // What the profile shows is laid out again when it arrives; the note and
  // the actions stay, so typing a note is never interrupted.
  body_ = new QWidget(body);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
  bodyColumn->addWidget(body_);
  // The note and the action row belong to the popover alone. Elsewhere `fixed_` and `noteField_`
  // stay unset, which is why later code tests the field before using it.
  if (popover()) {
    fixed_ = new QWidget(body);
    fixedLayout_ = new QVBoxLayout(fixed_);
    fixedLayout_->setContentsMargins(0, 0, 0, 0);
    fixedLayout_->setSpacing(0);
    bodyColumn->addWidget(fixed_);
    buildFixed();
  }
  column->addStretch(1);
  connect(note_, &KTextController::changed, this, [this](const QString& text) { storeNote(text); });
  initializeUser();
}

// Full is tested before docked, so it wins if both are set. A card with neither flag, a plain
// preview included, has the popover's width.
int UserProfileCard::cardWidth() const {
  if (layout_.full) return fullWidth;
  if (layout_.docked) return dockedWidth;
  return popoverWidth;
}

// For the same person only the record is replaced and the sections are drawn again: no new
// request, and the note being typed is left alone. For another person the loaded profile is
// dropped first, because shown() prefers it and the redraw would still show the previous one.
void UserProfileCard::setUser(User user) {
  const bool another = user.id() != user_.id();
  user_ = std::move(user);
  if (!another) {
    rebuild();
    return;
  }
  loaded_.reset();
  initializeUser();
}

// A preview shows exactly the record it was given. In the other layouts the merged profile
// replaces it once it has arrived.
User UserProfileCard::shown() const { return loaded_ && !layout_.preview ? *loaded_ : user_; }

QColor UserProfileCard::accent() const {
  return accentColour(shown().json()).value_or(KivoraTheme::of(this).colors.secondary);
}

// Does nothing outside the full layout, for the tab already open, and for a tab the shown profile
// has no list for, so `tab_` cannot name a section that would come out empty for lack of data.
void UserProfileCard::selectTab(const QString& tab) {
  if (!layout_.full || tab == tab_ || !profileTabs(shown().json()).contains(tab)) return;
  tab_ = tab;
  rebuild();
}

// Runs at construction and again whenever setUser brings another person: it remembers the account,
// reads the note, picks a valid tab, draws what is known and then starts the request.
void UserProfileCard::initializeUser() {
  initialized_ = true;
  const std::optional<User>& own = deps_.session.user();
  // Fixed at this moment and compared again in storeNote. With nobody signed in it is empty and no
  // note is read.
  noteOwner_ = own ? own->id() : QString();
  Preferences* store = deps_.preferences ? deps_.preferences() : nullptr;
  // The field takes the stored note without writing it back.
  const QString stored =
      store && own ? store->getString(profileNoteKey(noteOwner_, user_.id())).value_or(QString()) : QString();
  // The blocker lives until the method returns. Without it setText would emit `changed`, and
  // storeNote would write the text just read straight back to the preferences.
  const QSignalBlocker quiet(note_);
  note_->setText(stored);
  // The field outlives a change of person, so its name has to be brought up to date here.
  if (noteField_) noteField_->setObjectName(QStringLiteral("profile-note-") + user_.id());
  // The tab open for the previous person may not exist for this one. The given record is asked, as
  // no loaded profile is there yet.
  if (!profileTabs(user_.json()).contains(tab_)) tab_ = QStringLiteral("profileMain");
  rebuild();
  if (layout_.preview) return;
  // The request can outlast both the card and the community state, so both are passed as guarded
  // pointers and not reached through `this`.
  detach(loadUser(QPointer<UserProfileCard>(this), QPointer<CommunityArea>(&deps_.community), user_),
         "profile card load");
}

// The parameters are taken by value because a coroutine keeps its own copies across the wait,
// where references could be left dangling. After the wait nothing of the card may be touched
// before `self` has been checked.
QCoro::Task<void> UserProfileCard::loadUser(QPointer<UserProfileCard> self, QPointer<CommunityArea> community,
                                            User given) {
  if (!community || given.id().isEmpty()) co_return;
  Json reply;
  try {
    QCoro::Task<Json> request = community->fetchUser(given.id());
    reply = co_await std::move(request);
  } catch (...) {
    // The card keeps showing what it was given.
    co_return;
  }
  // Only for the person still shown: a reply of a previous one, or one that
  // names somebody else, changes nothing.
  if (!self || self->user_.id() != given.id()) co_return;
  // The reply is merged into the record the card holds now, not into `given`. If setUser brought a
  // newer record of the same person during the wait, its fields that the reply lacks are kept.
  std::optional<User> merged = mergedProfile(self->user_, reply);
  if (!merged) co_return;
  self->loaded_ = std::move(merged);
  self->rebuild();
}

// Runs on every change of the text, so there is no separate save step and closing the card loses
// nothing already typed. The person is read at that moment, while the account is the one
// remembered by initializeUser.
void UserProfileCard::storeNote(const QString& text) {
  if (!popover()) return;
  Preferences* store = deps_.preferences ? deps_.preferences() : nullptr;
  const std::optional<User>& own = deps_.session.user();
  // The note belongs to the account that opened the card, and to no other.
  if (!store || !own || own->id() != noteOwner_) return;
  store->setString(profileNoteKey(noteOwner_, user_.id()), text);
}

// A record handed in by the caller comes before the search through the open community's members.
// Someone who is not in that list has no record, and so no roles are shown.
std::optional<Json> UserProfileCard::memberRecord() const {
  if (member_) return member_;
  for (const Json& m : deps_.community.members())
    if (stringAt(field(m, "user"), "id") == user_.id()) return m;
  return std::nullopt;
}

// Roles come out in the server's order, not the member's, and ids the server does not list are
// dropped: a member with ["3", "1"] in a server listing 1, 2, 3 gets 1, then 3. Without a member
// record or an open server the list is empty.
QList<Json> UserProfileCard::shownRoles() const {
  QList<Json> out;
  const std::optional<Json> member = memberRecord();
  const std::optional<Guild> guild = deps_.navigation.guild();
  if (!member || !guild) return out;
  QStringList ids;
  // A member's role may be a whole object or just its id, and both forms are brought to an id
  // here.
  for (const Json& r : field(*member, "roles")) ids << (r.is_object() ? stringAt(r, "id") : string(r));
  for (const Json& role : field(guild->json(), "roles"))
    if (ids.contains(stringAt(role, "id"))) out << role;
  return out;
}

void UserProfileCard::rebuildHeader(const User& person) {
  const Json& json = person.json();
  // deleteLater acts only once control is back in the event loop, so the old avatar is hidden at
  // once. Otherwise it would stay visible beside its successor until then.
  for (UserAvatar* old : findChildren<UserAvatar*>(QStringLiteral("user-card-avatar"), Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->deleteLater();
  }
  // The banner: the person's picture, else their theme's picture; the
  // accent box is painted beneath, so a picture that fails shows it.
  QString url = stringAt(json, "banner_url");
  if (url.isEmpty()) {
    const std::optional<ProfileThemeBanner> theme = profileThemeBanner(this, field(json, "decorations"));
    // A theme marked as a built-in decoration gives no address here, which leaves the accent
    // colour as the banner.
    if (theme && !theme->builtInDecoration) url = theme->address;
  }
  bannerUrl_ = url;
  if (url.isEmpty()) {
    if (banner_) banner_->hide();
  } else {
    // The image widget is made on first need and then reused: hidden when there is no picture,
    // given a new address only when that changed. A rebuild with the same banner leaves it
    // untouched.
    if (!banner_) {
      KivoraImage::Options o;
      o.width = cardWidth();
      o.height = kProfileCard.banner;
      o.fit = KImageFit::cover;
      o.errorBuilder = [](QWidget*, const QString&) -> QWidget* { return nullptr; };
      o.placeholder = [](QWidget*) -> QWidget* { return nullptr; };
      banner_ = new KivoraImage(url, o, this);
      banner_->setObjectName(QStringLiteral("user-card-banner"));
      banner_->setGeometry(0, 0, cardWidth(), kProfileCard.banner);
      // Sends the picture behind its sibling widgets, since the avatar overlaps its lower part.
      banner_->lower();
    } else if (banner_->url() != url) {
      banner_->setUrl(url);
    }
    banner_->show();
  }

  // Only whether this is empty matters here. With a frame, or failing that an effect, the avatar
  // sits at 38 instead of 48.
  const QString frame = !stringAt(field(json, "decorations"), "frame").isEmpty()
                            ? stringAt(field(json, "decorations"), "frame")
                            : stringAt(field(json, "decorations"), "effect");
  const Json& presence = deps_.community.presences().value(person.id());
  QString status = stringAt(presence, "status");
  // Someone without a known presence is shown as offline.
  if (status.isEmpty()) status = QStringLiteral("offline");
  UserAvatar::Options avatarOptions;
  avatarOptions.presence = status;
  avatarOptions.ringColor = KMenuColors::of(this).background;
  auto* avatar = new UserAvatar(person, kProfileCard.avatar, avatarOptions, this);
  avatar->setObjectName(QStringLiteral("user-card-avatar"));
  avatar->move(kProfileCard.avatarLeft, frame.isEmpty() ? kProfileCard.avatarTop : kProfileCard.avatarTopFramed);
  avatar->show();

  const QString statusText = profileStatusText(presence, json);
  if (statusText.isEmpty()) {
    if (bubble_) bubble_->hide();
    // Leaving here is fine only because the bubble is the last part of the header. Anything added
    // to the header for everyone has to come before this test.
    return;
  }
  if (!bubble_) {
    bubble_ = new QLabel(this);
    bubble_->setObjectName(QStringLiteral("user-card-status"));
    bubble_->setTextFormat(Qt::PlainText);
    bubble_->setWordWrap(true);
    bubble_->setContentsMargins(kProfileCard.bubblePadding);
    KTextStyle style = KivoraTheme::of(this).text.bodyMedium;
    style.size = kProfileCard.bubbleText;
    bubble_->setFont(style.font());
    QPalette p = bubble_->palette();
    p.setColor(QPalette::WindowText, KivoraTheme::of(this).colors.onSurface);
    bubble_->setPalette(p);
  }
  // The bubble takes what is left of 110 and keeps 12 free on the right. A card 300 wide would
  // give a bubble of 178 and, less 10 of padding on each side, 158 for the text.
  const int width = cardWidth() - kProfileCard.bubbleLeft - kProfileCard.bubbleRight;
  const int room = width - kProfileCard.bubblePadding.left() - kProfileCard.bubblePadding.right();
  // The text is measured with the label's own font at the inner width, so the lines are already
  // broken before the label lays them out and the bubble stays at two.
  bubble_->setText(firstLines(statusText, bubble_->font(), room, 2));
  bubble_->setFixedWidth(width);
  bubble_->adjustSize();
  bubble_->move(kProfileCard.bubbleLeft, kProfileCard.bubbleTop);
  bubble_->show();
  // The avatar was made anew above and new siblings go on top, so a reused bubble has to be raised
  // again.
  bubble_->raise();
}

// Empties the section column and fills it again from shown(). It is called for a new record, a
// loaded profile and a tab change, so nothing built here may hold state that has to survive, such
// as typed text or focus.
void UserProfileCard::rebuild() {
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deletion is put off because a rebuild can be started by one of these widgets: a clicked
      // tab calls selectTab, and the button must still exist when its signal returns. The layout
      // item is not a widget and is deleted directly.
      w->deleteLater();
    }
    delete item;
  }
  // A copy kept for the whole method, because `json` refers into it.
  const User person = shown();
  const Json& json = person.json();
  const auto& t = deps_.texts.t;
  rebuildHeader(person);
  const int room = cardWidth() - kProfileCard.body.left() - kProfileCard.body.right();

  auto* nameRow = new QWidget(body_);
  auto* nameLayout = new QHBoxLayout(nameRow);
  nameLayout->setContentsMargins(0, 0, 0, 0);
  nameLayout->setSpacing(4);
  QLabel* name = cardLabel(nameRow, person.name(), kProfileCard.nameSize, QFont::Bold);
  // A styled name keeps its own look, but its size is set back to the card's and its weight is
  // raised to at least bold, so the row keeps its height.
  if (const std::optional<KTextStyle> styled = profileNameStyle(json, KivoraTheme::of(this).text.bodyMedium)) {
    KTextStyle style = *styled;
    style.size = kProfileCard.nameSize;
    style.weight = qMax(style.weight, int(QFont::Bold));
    name->setFont(style.font());
  }
  name->setObjectName(QStringLiteral("user-card-name"));
  // One line, cut with an ellipsis where the badge (and in the full layout
  // the buttons) need the room; the badge follows the name.
  const int nameRoom = room - 24 - (layout_.full ? 160 : 0);
  // This has to follow the styled font, since the cut is measured with the font the label ends up
  // with. The room is the inner width less 24 for the badge, and less 160 more for the buttons in
  // the full layout: 600 - 32 - 24 - 160 = 384 for a card 600 wide.
  name->setText(QFontMetrics(name->font()).elidedText(person.name(), Qt::ElideRight, nameRoom));
  name->setMaximumWidth(nameRoom);
  nameLayout->addWidget(name);
  nameLayout->addWidget(new VerifiedAdultBadge(person, 20, nameRow));
  nameLayout->addStretch(1);
  if (layout_.full) {
    QPointer<UserProfileCard> self(this);
    auto* message = new KButton(
        QStringLiteral("message"),
        [self] {
          if (self) self->message();
        },
        KButton::Options{std::nullopt, true}, nameRow);
    message->setObjectName(QStringLiteral("user-card-message"));
    nameLayout->addWidget(message);
    auto* more = new KIcon(lineIcon(KLineGlyph::more), QStringLiteral("more"), nullptr, nameRow);
    more->setObjectName(QStringLiteral("user-card-more"));
    QPointer<KIcon> moreButton(more);
    // The next rebuild replaces this button, so the callback holds guarded pointers to both card
    // and button and does nothing when either is gone.
    more->setOnPressed([self, moreButton] {
      if (self && moreButton) self->openMore(moreButton);
    });
    nameLayout->addWidget(more);
  }
  bodyLayout_->addWidget(nameRow);
  bodyLayout_->addSpacing(kProfileCard.handleGap);
  QString handle = QStringLiteral("@") + stringAt(json, "username");
  const QString pronouns = stringAt(json, "pronouns").trimmed();
  // Pronouns join the same line, as in "@mira · she/her". Blank ones leave only the name.
  if (!pronouns.isEmpty()) handle += QStringLiteral(" · ") + pronouns;
  QLabel* handleLine = cardLabel(body_, handle, kProfileCard.handleSize, QFont::Normal, true);
  handleLine->setObjectName(QStringLiteral("user-card-handle"));
  bodyLayout_->addWidget(handleLine);

  {
    // The row has to be built to learn whether the person has any badge. An empty one is deleted
    // at once, before it enters the layout, so no gap is left for it.
    auto* row = new UserBadges(person, deps_.community, t, body_);
    if (row->empty()) {
      delete row;
    } else {
      bodyLayout_->addSpacing(kProfileCard.badgesGap);
      row->setObjectName(QStringLiteral("user-card-badges"));
      bodyLayout_->addWidget(row);
    }
  }
  if (!layout_.preview) {
    auto* live = new LiveWatchButton(person.id(), person.username(), body_);
    live->setObjectName(QStringLiteral("user-card-live"));
    bodyLayout_->addWidget(live, 0, Qt::AlignLeft);
  }

  if (layout_.full) {
    bodyLayout_->addSpacing(kProfileCard.headingGap);
    auto* tabs = new QWidget(body_);
    tabs->setObjectName(QStringLiteral("user-card-tabs"));
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->setSpacing(kProfileCard.tabGap);
    QPointer<UserProfileCard> self(this);
    for (const QString& key : profileTabs(json)) {
      // The main tab is labelled with the "bio" text. For the others the tab's key is also its
      // label key.
      const QString label = key == QLatin1String("profileMain") ? t(QStringLiteral("bio")) : t(key);
      auto* tab = new ProfileTab(label, key == tab_, tabs);
      tab->setObjectName(QStringLiteral("user-card-tab-") + key);
      connect(tab, &QAbstractButton::clicked, this, [self, key] {
        if (self) self->selectTab(key);
      });
      tabRow->addWidget(tab);
    }
    tabRow->addStretch(1);
    bodyLayout_->addWidget(tabs);
  }

  // Adds the gap and the title straight into the column, so each section calls it only after it
  // knows it has something to show. Otherwise a title would stand there alone.
  auto heading = [&](const QString& key) {
    bodyLayout_->addSpacing(kProfileCard.headingGap);
    QLabel* h = cardLabel(body_, t(key), kProfileCard.headingSize, QFont::Bold);
    bodyLayout_->addWidget(h);
    bodyLayout_->addSpacing(kProfileCard.contentGap);
  };
  // Popover, docked card and preview have no tabs and show every section in one column. The full
  // layout shows these sections only on its main tab.
  const bool main = !layout_.full || tab_ == QLatin1String("profileMain");
  if (main) {
    const QString bio = stringAt(json, "bio").trimmed();
    if (!bio.isEmpty()) {
      heading(QStringLiteral("bio"));
      // Created without text because firstLines needs the label's font to measure with.
      QLabel* text = cardLabel(body_, QString(), kProfileCard.bioSize, QFont::Normal);
      text->setObjectName(QStringLiteral("user-card-bio"));
      // The full layout scrolls, so the whole bio is wrapped there. The smaller cards cut it to
      // six lines.
      if (layout_.full) {
        text->setWordWrap(true);
        text->setText(bio);
      } else {
        text->setText(firstLines(bio, text->font(), room, kProfileCard.bioLines));
      }
      bodyLayout_->addWidget(text);
    }
    const QDateTime created = QDateTime::fromString(stringAt(json, "created_at"), Qt::ISODateWithMs);
    const QString language = deps_.texts.language ? deps_.texts.language() : QStringLiteral("en");
    // A missing or unreadable creation time gives an invalid date, and the whole section is left
    // out.
    if (created.isValid()) {
      heading(QStringLiteral("memberSince"));
      auto* sinceRow = new QWidget(body_);
      auto* sinceLayout = new QHBoxLayout(sinceRow);
      sinceLayout->setContentsMargins(0, 0, 0, 0);
      sinceLayout->setSpacing(6);
      sinceLayout->addWidget(new KAdaptiveIcon(lineIcon(KLineGlyph::calendar), 14, std::nullopt, QString(), sinceRow));
      QLabel* since = cardLabel(sinceRow, formatDateSkeleton(created, QStringLiteral("yMMMd"), language),
                                kProfileCard.bioSize, QFont::Normal);
      since->setObjectName(QStringLiteral("user-card-since"));
      sinceLayout->addWidget(since);
      sinceLayout->addStretch(1);
      bodyLayout_->addWidget(sinceRow);
    }
    const QList<Json> roles = shownRoles();
    if (!roles.isEmpty()) {
      heading(QStringLiteral("rolesHeading"));
      auto* tags = new QWidget(body_);
      tags->setObjectName(QStringLiteral("user-card-roles"));
      auto* wrap = new KWrapLayout(4, tags);
      for (const Json& role : roles) wrap->addWidget(new Tag(stringAt(role, "name"), std::nullopt, tags));
      bodyLayout_->addWidget(tags);
    }
    QList<Json> connections;
    // Connections not marked visible are skipped before the heading is decided, so a person with
    // only hidden ones gets no section.
    for (const Json& c : field(json, "connections"))
      if (isTrue(c, "visible")) connections << c;
    if (!connections.isEmpty()) {
      heading(QStringLiteral("connections"));
      auto* list = new QWidget(body_);
      list->setObjectName(QStringLiteral("user-card-connections"));
      auto* rows = new QVBoxLayout(list);
      rows->setContentsMargins(0, 0, 0, 0);
      rows->setSpacing(4);
      for (const Json& c : connections) {
        auto* row = new QWidget(list);
        row->setObjectName(QStringLiteral("user-card-connection"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new KAdaptiveIcon(lineIcon(KLineGlyph::connections), 14, std::nullopt, QString(), row));
        line->addWidget(cardLabel(row, stringAt(c, "name"), kProfileCard.bioSize, QFont::Normal));
        const QString type = stringAt(c, "type");
        if (!type.isEmpty()) line->addWidget(cardLabel(row, type, kProfileCard.handleSize, QFont::Normal, true));
        line->addStretch(1);
        rows->addWidget(row);
      }
      bodyLayout_->addWidget(list);
    }
  }
  // `headingKey` is both the title and the tab on which the full layout shows the list. A value
  // that is not an array shows nothing, while an empty array still shows the heading with a count
  // of 0.
  auto mutuals = [&](const char* key, const QString& headingKey, const char* objectName) {
    const Json& list = field(json, key);
    if (!list.is_array()) return;
    if (layout_.full && tab_ != headingKey) return;
    heading(headingKey);
    auto* row = new QWidget(body_);
    row->setObjectName(QLatin1String(objectName));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* stack = new QWidget(row);
    stack->setObjectName(QStringLiteral("user-card-stack"));
    // At most four faces are drawn, but the count beside them is that of the whole list. Seven
    // entries give four faces and "7". Each face is 26 wide and starts 18 after the last, so they
    // overlap by 8, and the width 4 * 18 + 8 = 80 ends exactly with the fourth.
    const int shownCount = qMin(static_cast<int>(list.size()), kProfileCard.stackShown);
    stack->setFixedSize(shownCount * kProfileCard.stackStep + 8, qRound(kProfileCard.stackAvatar));
    for (int i = 0; i < shownCount; ++i) {
      const Json& entry = list[static_cast<size_t>(i)];
      // Servers and people go through the same avatar, so an entry is turned into a user record
      // first. A server with a name and an icon_url gets them as display_name and avatar_url,
      // while a person's own display name and picture are taken when present.
      Json face = Json::object();
      face["id"] = field(entry, "id");
      face["username"] =
          stringAt(entry, "display_name").isEmpty() ? field(entry, "username") : field(entry, "display_name");
      face["display_name"] =
          stringAt(entry, "display_name").isEmpty() ? field(entry, "name") : field(entry, "display_name");
      face["avatar_url"] =
          stringAt(entry, "avatar_url").isEmpty() ? field(entry, "icon_url") : field(entry, "avatar_url");
      auto* small = new UserAvatar(User(std::move(face)), kProfileCard.stackAvatar, stack);
      small->move(i * kProfileCard.stackStep, 0);
    }
    layout->addWidget(stack);
    QLabel* count = cardLabel(row, QString::number(list.size()), kProfileCard.bioSize, QFont::Normal);
    count->setObjectName(QStringLiteral("user-card-count"));
    layout->addWidget(count);
    layout->addStretch(1);
    bodyLayout_->addWidget(row);
  };
  mutuals("mutual_guilds", QStringLiteral("mutualServers"), "user-card-mutual-servers");
  mutuals("mutual_friends", QStringLiteral("mutualFriends"), "user-card-mutual-friends");

  // The accent box and the ground of the bubble are painted by the card itself, so a change in
  // them shows only after a repaint.
  update();
}

// Called once, from the constructor. It stands outside the column that rebuild empties, so the
// note field keeps its text, cursor and focus when the profile arrives.
void UserProfileCard::buildFixed() {
  const auto& t = deps_.texts.t;
  fixedLayout_->addSpacing(kProfileCard.headingGap);
  fixedLayout_->addWidget(cardLabel(fixed_, t(QStringLiteral("profileNote")), kProfileCard.headingSize, QFont::Bold));
  fixedLayout_->addSpacing(kProfileCard.contentGap);
  KField::Options noteOptions;
  noteOptions.lines = 3;
  // The field edits `note_`, which belongs to the card. Typing reaches storeNote through the
  // controller's signal, and initializeUser sets the text through the same object.
  auto* noteField = new KField(QStringLiteral("profileNoteHint"), note_, noteOptions, fixed_);
  noteField_ = noteField;
  noteField->setObjectName(QStringLiteral("profile-note-") + user_.id());
  fixedLayout_->addWidget(noteField);
  QLabel* privateLine =
      cardLabel(fixed_, t(QStringLiteral("profileNotePrivate")), kProfileCard.headingSize, QFont::Normal, true);
  fixedLayout_->addWidget(privateLine);

  fixedLayout_->addSpacing(kProfileCard.actionGap);
  auto* actions = new QWidget(fixed_);
  actions->setObjectName(QStringLiteral("user-card-actions"));
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(6);
  QPointer<UserProfileCard> self(this);
  auto* message = new KButton(
      QStringLiteral("message"),
      [self] {
        if (self) self->message();
      },
      KButton::Options{std::nullopt, true}, actions);
  message->setObjectName(QStringLiteral("user-card-message"));
  // 32 tall: the application's button sheet asks for a taller button with a
  // margin, which the row would cut; this one is dense and drawn edge to edge.
  message->setStyleSheet(
      QStringLiteral("QPushButton { min-height: 0px; margin: 0px; padding-top: 0px;"
                     " padding-bottom: 0px; }"));
  // Button and row get the same fixed height, so neither can stretch the other.
  message->setFixedHeight(kProfileCard.actionHeight);
  actions->setFixedHeight(kProfileCard.actionHeight);
  actionRow->addWidget(message, 1);
  auto* more = new KIcon(lineIcon(KLineGlyph::more), QStringLiteral("more"), nullptr, actions);
  more->setObjectName(QStringLiteral("user-card-more"));
  QPointer<KIcon> moreButton(more);
  more->setOnPressed([self, moreButton] {
    if (self && moreButton) self->openMore(moreButton);
  });
  actionRow->addWidget(more);
  fixedLayout_->addWidget(actions);
}

void UserProfileCard::message() {
  if (!deps_.openDm) return;
  QWidget* context = window();
  // Callback and person are copied before anything closes, because closing the popover or dialog
  // can take this card with it. After that point only locals are used.
  std::function<QCoro::Task<void>(User)> open = deps_.openDm;
  const User shownPerson = shown();
  if (layout_.full) {
    // The dialog this card fills closes first.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* dialog = qobject_cast<KDialogHost*>(w)) {
        // The dialog is about to go, so what follows runs on the window behind it. If the dialog
        // has no parent, the card's own window is kept.
        context = dialog->parentWidget() ? dialog->parentWidget()->window() : context;
        dialog->close(std::nullopt);
        break;
      }
  } else if (KMenuHost* host = KMenuHost::of(this)) {
    // A popover sits in a menu host, which is dismissed before the conversation opens. A docked
    // card finds no host and simply stays.
    host->dismiss();
  }
  // The callback runs through perform on the chosen window and is detached, so the click returns
  // without waiting for the conversation to open.
  detach(perform(context, [open, shownPerson] { return open(shownPerson); }), "profile card message");
}

// Gathers person, member record, window and dependencies as they are now and gives copies of them
// to the menu. The callbacks do not capture `this`.
void UserProfileCard::openMore(QWidget* anchor) {
  const User person = shown();
  const std::optional<Json> member = memberRecord();
  QWidget* context = window();
  // The menu and what it opens live on the window, not on the card, so they
  // keep working once the popover closed.
  if (layout_.full)
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
      if (auto* dialog = qobject_cast<KDialogHost*>(w)) {
        if (dialog->parentWidget()) context = dialog->parentWidget()->window();
        break;
      }
  QPointer<QWidget> window(context);
  const ProfileCardDeps deps = deps_;
  std::vector<MenuAction> personActions =
      deps_.contextActions ? deps_.contextActions(context, person) : std::vector<MenuAction>{};
  // Without a supplier of actions the menu still offers copying the id, so it is not empty even in
  // the full layout, where "viewFullProfile" is left out.
  if (!deps_.contextActions) {
    MenuAction copy;
    copy.label = QStringLiteral("copyId");
    copy.icon = lineIcon(KLineGlyph::copy);
    copy.onTap = [id = person.id()] { QGuiApplication::clipboard()->setText(id); };
    personActions.push_back(std::move(copy));
  }
  // The full profile is opened with the person as shown now, so it starts from the loaded fields
  // instead of the first record. The guarded window is tested because the entry may be chosen
  // after it closed.
  const std::vector<MenuAction> actions =
      profileMoreActions(personActions, layout_.full, [window, deps, person, member] {
        if (window) detach(showFullUserProfile(window, deps, person, member), "full profile");
      });
  KMenuBuilder builder = [actions](KMenuHost& host) -> QWidget* {
    return new KMenuPanel(desktopMenuRows(&host, actions, true), kProfileCard.moreMenuWidth,
                          kProfileCard.moreMenuPadding);
  };
  AnchoredMenuOptions options;
  options.alignEnd = true;
  // The card may itself sit in an open menu, so the option to dismiss the current one is turned
  // off for this second menu.
  options.dismissCurrent = false;
  detach(showAnchoredMenuAny(context, anchorRectOf(anchor), std::move(builder), options), "profile card menu");
}

// Paints the ground, the banner colour and the bubble's ground beneath the child widgets. A docked
// card is a plain rectangle without a border, the others are rounded and bordered.
void UserProfileCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KMenuColors colors = KMenuColors::of(this);
  QPainterPath shape;
  if (layout_.docked) {
    shape.addRect(QRectF(rect()));
    p.fillPath(shape, KivoraSurfaces::of(this).low);
  } else {
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kProfileCard.radius, kProfileCard.radius);
    p.fillPath(shape, colors.background);
  }
  p.save();
  // Keeps the banner colour inside the rounded corners. The clip is lifted again before the
  // border, whose pen runs along the edge of the shape and would lose its outer half.
  p.setClipPath(shape);
  QColor banner = accent();
  // At 0.55 the accent is mixed with the ground filled before it, so the fill has to come first.
  banner.setAlphaF(kProfileCard.bannerOpacity);
  p.fillRect(QRectF(0, 0, cardWidth(), kProfileCard.banner), banner);
  // The label draws only its text. Its rounded ground is painted here from the label's geometry,
  // and skipped while the bubble is hidden.
  if (bubble_ && bubble_->isVisible()) {
    p.setPen(Qt::NoPen);
    p.setBrush(colors.surface);
    p.drawRoundedRect(QRectF(bubble_->geometry()), kProfileCard.bubbleRadius, kProfileCard.bubbleRadius);
  }
  p.restore();
  if (!layout_.docked) {
    p.setPen(QPen(colors.border, 1));
    p.drawPath(shape);
  }
}

QCoro::Task<void> showUserPopover(QPointer<QWidget> context, ProfileCardDeps deps, User user, QRectF anchor,
                                  std::optional<Json> member) {
  if (!context) co_return;
  const std::optional<User>& own = deps.session.user();
  // The own card is used only when no member record came along. With one, the signed-in user gets
  // the ordinary card, which can show their roles in that server.
  const bool oneself = !member && own && !user.id().isEmpty() && own->id() == user.id();
  QPointer<QWidget> at(context);
  // The builder holds copies of all it needs, so it does not depend on the caller's objects
  // staying alive until the menu builds its content.
  KMenuBuilder builder = [deps, user, member, oneself, at](KMenuHost&) -> QWidget* {
    // The supplier may be absent or return no widget. In both cases the ordinary card is shown
    // instead.
    if (oneself && deps.ownProfileCard)
      if (QWidget* card = deps.ownProfileCard(at)) return card;
    return new UserProfileCard(deps, user, member);
  };
  AnchoredMenuOptions options;
  options.placement = KMenuPlacement::right;
  options.gap = kProfileCard.popoverGap;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder), options);
  // The task ends when the menu's does, so a caller that awaits it continues after the popover has
  // closed.
  co_await std::move(shown);
}

QCoro::Task<void> showFullUserProfile(QPointer<QWidget> context, ProfileCardDeps deps, User user,
                                      std::optional<Json> member, QString tab) {
  if (!context) co_return;
  // Leaves 64 of the window's height free, but never goes below 200: a window 900 tall allows 836,
  // one 240 tall would give 176 and so gets 200.
  const int most = qMax(200, context->window()->height() - kProfileCard.fullDialogMargin);
  KDialogBuilder builder = [deps, user, member, most, tab](KDialogHost& dialog) -> QWidget* {
    auto* card = new UserProfileCard(deps, user, member, ProfileCardLayout{.full = true});
    // The tab is checked against the record passed in, since the request for the full profile has
    // only just been started. An unknown or empty tab leaves the card on its main one.
    if (!tab.isEmpty() && profileTabs(user.json()).contains(tab)) card->selectTab(tab);
    // The card is made without a parent and gets one here, when the scroll column takes it over.
    // The column in turn belongs to the dialog, so closing the dialog deletes both.
    return new FullProfileScroll(card, most, &dialog);
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  co_await std::move(shown);
}

}  // namespace kivora
