#include "ui/people/user_profile_card.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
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
#include "ui/kit/k_menu_colors.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/perform.h"
#include "ui/kit/user_avatar.h"
#include "ui/kit/verified_adult_badge.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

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
};
constexpr ProfileCardMetrics kProfileCard{};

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
      const qsizetype space = line.lastIndexOf(QLatin1Char(' '), cut);
      if (space > 0) cut = space;
      out << line.left(cut);
      line = line.mid(cut).trimmed();
    }
    out << line;
  }
  if (!rest.isEmpty() || (!out.isEmpty() && metrics.horizontalAdvance(out.last()) > width)) {
    QString last = out.takeLast();
    if (!rest.isEmpty()) last += QStringLiteral(" …");
    out << metrics.elidedText(last, Qt::ElideRight, width);
  }
  return out.join(QLatin1Char('\n'));
}

}  // namespace

QString profileNoteKey(const QString& ownId, const QString& personId) {
  return QStringLiteral("profile-note:") + ownId + QLatin1Char(':') + personId;
}

std::optional<User> mergedProfile(const User& given, const Json& reply) {
  if (!reply.is_object() || stringAt(reply, "id") != given.id() || given.id().isEmpty()) return std::nullopt;
  Json merged = object(given.json());
  for (auto it = reply.begin(); it != reply.end(); ++it) merged[it.key()] = it.value();
  return User(std::move(merged));
}

UserProfileCard::UserProfileCard(ProfileCardDeps deps, User user, std::optional<Json> member, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), user_(std::move(user)), member_(std::move(member)),
      note_(new KTextController(QString(), this)) {
  setObjectName(QStringLiteral("user-card"));
  setFixedWidth(cardWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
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
  fixed_ = new QWidget(body);
  fixedLayout_ = new QVBoxLayout(fixed_);
  fixedLayout_->setContentsMargins(0, 0, 0, 0);
  fixedLayout_->setSpacing(0);
  bodyColumn->addWidget(fixed_);
  buildFixed();
  connect(note_, &KTextController::changed, this, [this](const QString& text) { storeNote(text); });
  initializeUser();
}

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

User UserProfileCard::shown() const { return loaded_ ? *loaded_ : user_; }

QColor UserProfileCard::accent() const {
  return accentColour(shown().json()).value_or(KivoraTheme::of(this).colors.secondary);
}

void UserProfileCard::initializeUser() {
  initialized_ = true;
  const std::optional<User>& own = deps_.session.user();
  noteOwner_ = own ? own->id() : QString();
  Preferences* store = deps_.preferences ? deps_.preferences() : nullptr;
  // The field takes the stored note without writing it back.
  const QString stored =
      store && own ? store->getString(profileNoteKey(noteOwner_, user_.id())).value_or(QString()) : QString();
  const QSignalBlocker quiet(note_);
  note_->setText(stored);
  if (noteField_) noteField_->setObjectName(QStringLiteral("profile-note-") + user_.id());
  rebuild();
  detach(loadUser(QPointer<UserProfileCard>(this), QPointer<CommunityArea>(&deps_.community), user_),
         "profile card load");
}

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
  std::optional<User> merged = mergedProfile(self->user_, reply);
  if (!merged) co_return;
  self->loaded_ = std::move(merged);
  self->rebuild();
}

void UserProfileCard::storeNote(const QString& text) {
  Preferences* store = deps_.preferences ? deps_.preferences() : nullptr;
  const std::optional<User>& own = deps_.session.user();
  // The note belongs to the account that opened the card, and to no other.
  if (!store || !own || own->id() != noteOwner_) return;
  store->setString(profileNoteKey(noteOwner_, user_.id()), text);
}

std::optional<Json> UserProfileCard::memberRecord() const {
  if (member_) return member_;
  for (const Json& m : deps_.community.members())
    if (stringAt(field(m, "user"), "id") == user_.id()) return m;
  return std::nullopt;
}

QList<Json> UserProfileCard::shownRoles() const {
  QList<Json> out;
  const std::optional<Json> member = memberRecord();
  const std::optional<Guild> guild = deps_.navigation.guild();
  if (!member || !guild) return out;
  QStringList ids;
  for (const Json& r : field(*member, "roles")) ids << (r.is_object() ? stringAt(r, "id") : string(r));
  for (const Json& role : field(guild->json(), "roles"))
    if (ids.contains(stringAt(role, "id"))) out << role;
  return out;
}

void UserProfileCard::rebuild() {
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (UserAvatar* old : findChildren<UserAvatar*>(QStringLiteral("user-card-avatar"), Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->deleteLater();
  }
  const User person = shown();
  const Json& json = person.json();
  const auto& t = deps_.texts.t;
  const QString frame = !stringAt(field(json, "decorations"), "frame").isEmpty()
                            ? stringAt(field(json, "decorations"), "frame")
                            : stringAt(field(json, "decorations"), "effect");
  QString status = stringAt(deps_.community.presences().value(person.id()), "status");
  if (status.isEmpty()) status = QStringLiteral("offline");
  UserAvatar::Options avatarOptions;
  avatarOptions.presence = status;
  avatarOptions.ringColor = KMenuColors::of(this).background;
  auto* avatar = new UserAvatar(person, kProfileCard.avatar, avatarOptions, this);
  avatar->setObjectName(QStringLiteral("user-card-avatar"));
  avatar->move(kProfileCard.avatarLeft, frame.isEmpty() ? kProfileCard.avatarTop : kProfileCard.avatarTopFramed);
  avatar->show();

  auto* nameRow = new QWidget(body_);
  auto* nameLayout = new QHBoxLayout(nameRow);
  nameLayout->setContentsMargins(0, 0, 0, 0);
  nameLayout->setSpacing(4);
  QLabel* name = cardLabel(nameRow, person.name(), kProfileCard.nameSize, QFont::Bold);
  name->setObjectName(QStringLiteral("user-card-name"));
  nameLayout->addWidget(name, 1);
  nameLayout->addWidget(new VerifiedAdultBadge(person, 20, nameRow));
  bodyLayout_->addWidget(nameRow);
  bodyLayout_->addSpacing(kProfileCard.handleGap);
  QString handle = QStringLiteral("@") + stringAt(json, "username");
  const QString pronouns = stringAt(json, "pronouns").trimmed();
  if (!pronouns.isEmpty()) handle += QStringLiteral(" · ") + pronouns;
  QLabel* handleLine = cardLabel(body_, handle, kProfileCard.handleSize, QFont::Normal, true);
  handleLine->setObjectName(QStringLiteral("user-card-handle"));
  bodyLayout_->addWidget(handleLine);

  auto heading = [&](const char* key) {
    bodyLayout_->addSpacing(kProfileCard.headingGap);
    QLabel* h = cardLabel(body_, t(QString::fromLatin1(key)), kProfileCard.headingSize, QFont::Bold);
    bodyLayout_->addWidget(h);
    bodyLayout_->addSpacing(kProfileCard.contentGap);
  };
  const QString bio = stringAt(json, "bio").trimmed();
  if (!bio.isEmpty()) {
    heading("bio");
    QLabel* text = cardLabel(body_, QString(), kProfileCard.bioSize, QFont::Normal);
    text->setObjectName(QStringLiteral("user-card-bio"));
    const int room = cardWidth - kProfileCard.body.left() - kProfileCard.body.right();
    text->setText(firstLines(bio, text->font(), room, kProfileCard.bioLines));
    bodyLayout_->addWidget(text);
  }
  const QDateTime created = QDateTime::fromString(stringAt(json, "created_at"), Qt::ISODateWithMs);
  const QString language = deps_.texts.language ? deps_.texts.language() : QStringLiteral("en");
  if (created.isValid()) {
    heading("memberSince");
    QLabel* since = cardLabel(body_, formatDateSkeleton(created, QStringLiteral("yMMMd"), language),
                              kProfileCard.bioSize, QFont::Normal);
    since->setObjectName(QStringLiteral("user-card-since"));
    bodyLayout_->addWidget(since);
  }
  const QList<Json> roles = shownRoles();
  if (!roles.isEmpty()) {
    heading("rolesHeading");
    auto* tags = new QWidget(body_);
    tags->setObjectName(QStringLiteral("user-card-roles"));
    auto* row = new QHBoxLayout(tags);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const Json& role : roles) row->addWidget(new Tag(stringAt(role, "name"), std::nullopt, tags));
    row->addStretch(1);
    bodyLayout_->addWidget(tags);
  }
  auto mutuals = [&](const char* key, const char* headingKey, const char* objectName) {
    const Json& list = field(json, key);
    if (!list.is_array()) return;
    heading(headingKey);
    auto* row = new QWidget(body_);
    row->setObjectName(QLatin1String(objectName));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* stack = new QWidget(row);
    stack->setObjectName(QStringLiteral("user-card-stack"));
    const int shownCount = qMin(static_cast<int>(list.size()), kProfileCard.stackShown);
    stack->setFixedSize(shownCount * kProfileCard.stackStep + 8, qRound(kProfileCard.stackAvatar));
    for (int i = 0; i < shownCount; ++i) {
      const Json& entry = list[static_cast<size_t>(i)];
      Json face = Json::object();
      face["id"] = field(entry, "id");
      face["username"] = stringAt(entry, "display_name").isEmpty() ? field(entry, "username") : field(entry, "display_name");
      face["display_name"] = stringAt(entry, "display_name").isEmpty() ? field(entry, "name") : field(entry, "display_name");
      face["avatar_url"] = stringAt(entry, "avatar_url").isEmpty() ? field(entry, "icon_url") : field(entry, "avatar_url");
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
  mutuals("mutual_guilds", "mutualServers", "user-card-mutual-servers");
  mutuals("mutual_friends", "mutualFriends", "user-card-mutual-friends");

  update();
}

void UserProfileCard::buildFixed() {
  const auto& t = deps_.texts.t;
  fixedLayout_->addSpacing(kProfileCard.headingGap);
  fixedLayout_->addWidget(cardLabel(fixed_, t(QStringLiteral("profileNote")), kProfileCard.headingSize, QFont::Bold));
  fixedLayout_->addSpacing(kProfileCard.contentGap);
  KField::Options noteOptions;
  noteOptions.lines = 3;
  auto* noteField = new KField(QStringLiteral("profileNoteHint"), note_, noteOptions, fixed_);
  noteField_ = noteField;
  noteField->setObjectName(QStringLiteral("profile-note-") + user_.id());
  fixedLayout_->addWidget(noteField);
  QLabel* privateLine = cardLabel(fixed_, t(QStringLiteral("profileNotePrivate")), kProfileCard.headingSize,
                                  QFont::Normal, true);
  fixedLayout_->addWidget(privateLine);

  fixedLayout_->addSpacing(kProfileCard.actionGap);
  auto* actions = new QWidget(fixed_);
  auto* actionRow = new QHBoxLayout(actions);
  actionRow->setContentsMargins(0, 0, 0, 0);
  actionRow->setSpacing(6);
  QPointer<UserProfileCard> self(this);
  auto* message = new KButton(
      QStringLiteral("message"),
      [self] {
        if (!self || !self->deps_.openDm) return;
        KMenuHost* host = KMenuHost::of(self);
        QWidget* context = self->window();
        std::function<QCoro::Task<void>(User)> open = self->deps_.openDm;
        const User shownPerson = self->shown();
        if (host) host->dismiss();
        detach(perform(context, [open, shownPerson] { return open(shownPerson); }), "profile card message");
      },
      KButton::Options{std::nullopt, true}, actions);
  message->setFixedHeight(kProfileCard.actionHeight);
  actionRow->addWidget(message, 1);
  auto* more = new KIcon(lineIcon(KLineGlyph::moreVertical), QStringLiteral("more"), nullptr, actions);
  more->setObjectName(QStringLiteral("user-card-more"));
  QPointer<KIcon> moreButton(more);
  more->setOnPressed([self, moreButton] {
    if (self && moreButton) self->openMore(moreButton);
  });
  actionRow->addWidget(more);
  fixedLayout_->addWidget(actions);
}

void UserProfileCard::openMore(QWidget* anchor) {
  const User person = shown();
  std::function<void(QWidget*, User)> full = deps_.viewFullProfile;
  QWidget* context = window();
  KMenuBuilder builder = [person, full, context](KMenuHost&) -> QWidget* {
    QList<QWidget*> rows;
    if (full) {
      KMenuItem::Options o;
      o.closeOnTap = true;
      o.onTap = [full, person, context] { full(context, person); };
      rows << new KMenuItem(KivoraContext(context).t(QStringLiteral("viewFullProfile")), o);
    }
    KMenuItem::Options copy;
    copy.closeOnTap = true;
    copy.onTap = [id = person.id()] { QGuiApplication::clipboard()->setText(id); };
    rows << new KMenuItem(KivoraContext(context).t(QStringLiteral("copyId")), copy);
    return new KMenuPanel(rows, kProfileCard.moreMenuWidth, kProfileCard.moreMenuPadding);
  };
  AnchoredMenuOptions options;
  options.alignEnd = true;
  options.dismissCurrent = false;
  detach(showAnchoredMenuAny(context, anchorRectOf(anchor), std::move(builder), options), "profile card menu");
}

void UserProfileCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KMenuColors colors = KMenuColors::of(this);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kProfileCard.radius, kProfileCard.radius);
  p.fillPath(shape, colors.background);
  p.save();
  p.setClipPath(shape);
  QColor banner = accent();
  banner.setAlphaF(kProfileCard.bannerOpacity);
  p.fillRect(QRectF(0, 0, cardWidth, kProfileCard.banner), banner);
  p.restore();
  p.setPen(QPen(colors.border, 1));
  p.drawPath(shape);
}

QCoro::Task<void> showUserPopover(QPointer<QWidget> context, ProfileCardDeps deps, User user, QRectF anchor,
                                  std::optional<Json> member) {
  if (!context) co_return;
  KMenuBuilder builder = [deps, user, member](KMenuHost&) -> QWidget* {
    return new UserProfileCard(deps, user, member);
  };
  AnchoredMenuOptions options;
  options.placement = KMenuPlacement::right;
  options.gap = kProfileCard.popoverGap;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder), options);
  co_await std::move(shown);
}

}  // namespace kivora
