/*
 * Runs the page that creates a server or joins one by invite, as a desktop card with a template
 * step and a naming step, or as one narrow form. rebuild() replaces the whole view when layout,
 * mode or step changes; the typed text outlives it because the text controllers belong to the
 * page. An invite preview is tied to the viewer, user record, API client and request number it was
 * asked with, and is shown only while the first three still match. Network work runs in coroutines
 * started through runAction(), which hold the page by QPointer and test it after a wait before
 * using it.
 */
#include "ui/guild_admin/guild_create_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/clock.h"
#include "model/async/detach.h"
#include "model/links/invite_code.h"
#include "model/records/user.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/guild_admin/guild_admin_controls.h"
#include "ui/guild_admin/guild_admin_metrics.h"
#include "ui/guild_admin/guild_admin_rules.h"
#include "ui/guild_admin/guild_choice_group.h"
#include "ui/guild_admin/guild_invite_preview_card.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

namespace {

// Plain text format, so that markup in a picked file's name is shown as written.
QLabel* createPageLabel(const QString& text, const KTextStyle& style, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setFont(style.font());
  return l;
}

// A key without an icon of its own gets the sparkle, and guildTemplateColor() has a matching
// fallback colour.
KIconData guildTemplateIcon(const QString& key) {
  if (key == QLatin1String("gaming")) return lineIcon(KLineGlyph::game);
  if (key == QLatin1String("friends")) return lineIcon(KLineGlyph::people);
  if (key == QLatin1String("study")) return lineIcon(KLineGlyph::learn);
  if (key == QLatin1String("music")) return lineIcon(KLineGlyph::headphones);
  return lineIcon(KLineGlyph::sparkle);
}

QColor guildTemplateColor(const QString& key, const KivoraTheme& theme) {
  if (key == QLatin1String("gaming")) return theme.colors.primary;
  if (key == QLatin1String("friends")) return theme.colors.secondary;
  if (key == QLatin1String("study")) return QColor::fromRgba(0xFF80CBC4);
  if (key == QLatin1String("music")) return QColor::fromRgba(0xFFF3C969);
  return QColor::fromRgba(0xFFB39DDB);
}

}  // namespace

GuildCreatePage::GuildCreatePage(GuildAdminDeps deps, bool join, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), join_(join), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("GuildCreatePage"));
  // The page itself must be able to hold the focus, or Escape would not reach keyPressEvent()
  // while no field is focused.
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("desktop-create-server"));
  name_ = new KTextController(QString(), this);
  invite_ = new KTextController(QString(), this);
  root_ = new QVBoxLayout(this);
  root_->setContentsMargins(0, 0, 0, 0);
  connect(invite_, &KTextController::changed, this, &GuildCreatePage::inviteChanged);
  // The avatar is drawn from the name, so it is swapped in place on each change; a full rebuild
  // would replace the field being typed in.
  connect(name_, &KTextController::changed, this, [this] {
    updateDynamic();
    if (avatarHolder_) {
      const int size = desktop() ? kGuildAdminMetrics.createAvatar : kGuildAdminMetrics.createAvatarNarrow;
      qDeleteAll(avatarHolder_->findChildren<Avatar*>(Qt::FindDirectChildrenOnly));
      avatarHolder_->layout()->addWidget(avatarFor(size));
    }
  });
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, &GuildCreatePage::stateChanged);
  connect(&deps_.navigation.revision(), &ValueSignalBase::changed, this, &GuildCreatePage::stateChanged);
  if (deps_.texts.follow) {
    QPointer<GuildCreatePage> self(this);
    deps_.texts.follow(this, [self] {
      if (!self) return;
      // The build key does not contain the language, so it is cleared to make rebuild() replace a
      // view that looks up to date.
      self->builtFor_.clear();
      self->rebuild();
    });
  }
  rebuild();
  if (join_) takePendingInvite();
}

QString GuildCreatePage::t(const QString& key) const { return guildText(deps_, key); }

bool GuildCreatePage::desktop() const { return desktopPopovers(this); }

// Signed out gives two empty strings, so viewers can be compared without a special case for a
// missing user.
GuildCreatePage::Viewer GuildCreatePage::viewer() const {
  const std::optional<User>& user = deps_.session.user();
  return Viewer{user ? user->id() : QString(), deps_.session.sessionFamily().value_or(QString())};
}

// Serves as an identity mark: this page compares the address and does not read through it. Null
// means signed out.
const Json* GuildCreatePage::userRecord() const {
  const std::optional<User>& user = deps_.session.user();
  return user ? &user->json() : nullptr;
}

HttpApi* GuildCreatePage::apiNow() const { return &deps_.api(); }

// False as well when no preview was asked for, since previewViewer_ is then empty.
bool GuildCreatePage::identityHolds() const {
  return previewViewer_ && *previewViewer_ == viewer() && previewUser_ == userRecord() && previewApi_ == apiNow();
}

QString GuildCreatePage::inviteCode() const { return parseInviteCode(invite_->text()); }

// A preview asked for by another viewer disappears at once, even though preview_ still holds it.
std::optional<Json> GuildCreatePage::currentPreview() const {
  if (!identityHolds()) return std::nullopt;
  return preview_;
}

GuildInvitePreviewCard* GuildCreatePage::card() const { return card_; }

// A request left over from an earlier viewer does not count as busy, so the preview button is
// usable again after an account change.
bool GuildCreatePage::previewBusy() const { return identityHolds() && previewLoading_; }

// The callable is moved along whole, because a coroutine lambda reads its captures from the
// closure and not from its own frame; the closure has to outlive the run.
void GuildCreatePage::runAction(std::function<QCoro::Task<void>()> step, const char* what) {
  detach(perform(this, std::move(step)), what);
}

void GuildCreatePage::inviteChanged(const QString& text) {
  // A change signal that repeats the same text must not throw away a finished preview.
  if (text == lastInviteText_) return;
  lastInviteText_ = text;
  // Typing orphans any preview still on its way.
  ++requestCount_;
  preview_.reset();
  // With the identity fields cleared, identityHolds() is false: the card goes, the button is
  // enabled, and refreshPreviewForViewer() has nothing to reload.
  previewUser_ = nullptr;
  previewViewer_.reset();
  previewApi_ = nullptr;
  previewFromLink_ = false;
  previewLoading_ = false;
  updateCard();
}

void GuildCreatePage::takePendingInvite() {
  const QString code = deps_.navigation.pendingInvite().value_or(QString());
  if (code.isEmpty()) return;
  invite_->setText(code);
  preview_.reset();
  // Cleared here so that the next state change does not take the same invite again.
  deps_.navigation.clearPendingInvite();
  QPointer<GuildCreatePage> self(this);
  // The constructor comes through here before the page can be visible, and loadPreview() accepts a
  // reply only for a visible page, so loading waits for the next turn of the event loop.
  deps_.clock.singleShot(0, [self] {
    if (!self) return;
    self->runAction([self]() -> QCoro::Task<void> {
      if (!self) co_return;
      QCoro::Task<void> loading = self->loadPreview(true);
      co_await std::move(loading);
    }, "pending invite preview");
  });
}

// Fetches the invite and turns the reply into a card, a refusal card, or a jump into the server.
// Everything the request depends on is captured first and compared again when the reply comes.
QCoro::Task<void> GuildCreatePage::loadPreview(bool fromLink) {
  QPointer<GuildCreatePage> self(this);
  const QString code = inviteCode();
  const Viewer who = viewer();
  const Json* user = userRecord();
  HttpApi* api = apiNow();
  // The newest request wins: if a first one is number 4 and a second makes it 5, the reply to 4
  // finds 5 in requestCount_ and is dropped.
  const int number = ++requestCount_;
  previewViewer_ = who;
  previewUser_ = user;
  previewApi_ = api;
  previewFromLink_ = fromLink;
  // Without a code there is nothing to ask, so the refusal card is made locally. The identity
  // fields are already set, which is what lets updateCard() show it.
  if (code.isEmpty()) {
    preview_ = inviteFailurePreview(code, QStringLiteral("invite_not_found"));
    previewLoading_ = false;
    updateCard();
    co_return;
  }
  preview_.reset();
  previewLoading_ = true;
  updateCard();
  // True while this request is still the latest one and the page, viewer, record, client and code
  // are those it started with.
  auto owns = [self, number, who, user, api, code] {
    return self && self->isVisible() && self->requestCount_ == number && self->viewer() == who &&
           self->userRecord() == user && self->apiNow() == api && self->inviteCode() == code;
  };
  // A preview from a link must also still be on the join page, as its reply can navigate. When
  // owns() holds but this does not, the busy state ends and no result is shown.
  auto current = [self, owns, fromLink] {
    return owns() && (!fromLink || self->deps_.navigation.page() == QLatin1String("joinServer"));
  };
  // Only the owner may end the busy state; after a newer request the flag belongs to that one.
  auto settle = [self, owns] {
    if (!owns()) return;
    self->previewLoading_ = false;
    self->updateCard();
  };
  std::exception_ptr failure;
  Json reply;
  try {
    QCoro::Task<Json> asking = api->request(QStringLiteral("GET"), apiPath({QStringLiteral("invites"), code}));
    reply = co_await std::move(asking);
  } catch (const ApiError& e) {
    if (!current()) {
      settle();
      co_return;
    }
    // A refusal with a known reason becomes a card and counts as a result; other API errors are
    // kept and thrown below.
    if (const std::optional<QString> reason = invitePreviewFailureReason(e)) {
      self->preview_ = inviteFailurePreview(code, *reason);
      settle();
      co_return;
    }
    failure = std::current_exception();
  } catch (...) {
    // An error that arrives after the user has moved on is dropped rather than reported.
    failure = current() ? std::current_exception() : nullptr;
    if (!failure) {
      settle();
      co_return;
    }
  }
  if (failure) {
    // Settled before throwing, so the button is already enabled when the error reaches the caller.
    settle();
    std::rethrow_exception(failure);
  }
  if (!current()) {
    settle();
    co_return;
  }
  const QString guildId = stringAt(object(field(reply, "guild")), "id");
  if (fromLink && !guildId.isEmpty() && std::as_const(self->deps_.community).listedGuild(Json(guildId.toStdString()))) {
    // A link to a server the user is already in opens it.
    settle();
    // Taken before the wait, because the page may be gone once the other server opens; nothing of
    // the page is used after it.
    NavigationArea& navigation = self->deps_.navigation;
    QCoro::Task<void> opening = navigation.selectGuild(guildId);
    co_await std::move(opening);
    co_return;
  }
  // A reply that is not an object becomes an empty one, so the code can still be stored in it for
  // the card.
  Json shown = reply.is_object() ? reply : Json::object();
  shown["code"] = code.toStdString();
  // Set before settle(), which draws the card from it.
  self->preview_ = std::move(shown);
  settle();
}

// Reloads a preview when the same viewer's user record has been replaced, which had hidden the
// card. After an account or client change it does nothing, and the card stays away until a preview
// is asked for again.
void GuildCreatePage::refreshPreviewForViewer() {
  if (!join_ || deps_.navigation.page() != QLatin1String("joinServer")) return;
  const SessionArea& session = deps_.session;
  if (!session.user() || session.guardianLocked() || session.restricted() || session.sanction()) return;
  if (!previewUser_ || !previewViewer_ || *previewViewer_ != viewer() || previewApi_ != apiNow()) return;
  // Several state changes in one turn lead to a single reload.
  if (previewUser_ == userRecord() || refreshScheduled_) return;
  const int count = requestCount_;
  const Viewer who = *previewViewer_;
  HttpApi* api = previewApi_;
  const QString code = inviteCode();
  const bool fromLink = previewFromLink_;
  const Json* stale = previewUser_;
  refreshScheduled_ = true;
  QPointer<GuildCreatePage> self(this);
  // The same conditions are tested again after the delay, since typing, a new request or a page
  // change may have come in between.
  deps_.clock.singleShot(0, [self, count, who, api, code, fromLink, stale] {
    if (!self) return;
    self->refreshScheduled_ = false;
    const SessionArea& s = self->deps_.session;
    if (!self->isVisible() || self->deps_.navigation.page() != QLatin1String("joinServer")) return;
    if (s.guardianLocked() || s.restricted() || s.sanction()) return;
    if (self->requestCount_ != count || self->inviteCode() != code || self->viewer() != who || self->apiNow() != api)
      return;
    // If another load has taken over the preview, or the old record is current again, no reload is
    // needed.
    if (self->previewUser_ != stale || stale == self->userRecord()) return;
    // The origin is passed on, so a reloaded link preview can still open a server the user is
    // already in.
    self->runAction([self, fromLink]() -> QCoro::Task<void> {
      if (!self) co_return;
      QCoro::Task<void> loading = self->loadPreview(fromLink);
      co_await std::move(loading);
    }, "preview refresh");
  });
}

// A pending invite goes first, because its new text clears the old preview and so keeps the
// refresh from reloading it. The final updateCard() removes a card whose viewer no longer matches.
void GuildCreatePage::stateChanged() {
  if (join_ && deps_.navigation.pendingInvite().value_or(QString()).size() > 0 &&
      deps_.navigation.page() == QLatin1String("joinServer"))
    takePendingInvite();
  refreshPreviewForViewer();
  updateCard();
}

QCoro::Task<void> GuildCreatePage::create() {
  // Read once, so a resize across the layouts during the requests cannot leave the lock taken but
  // not released on failure.
  const bool onDesktop = desktop();
  const QString name = name_->text().trimmed();
  if (name.isEmpty() || (onDesktop && creating_)) co_return;
  QPointer<GuildCreatePage> self(this);
  if (onDesktop) {
    creating_ = true;
    updateDynamic();
  }
  // Copies, so the upload uses the icon chosen at the time of the press and the later steps do not
  // read the page's own members after a wait.
  const std::optional<PickedFile> icon = icon_;
  GuildAdminDeps deps = deps_;
  Json created;
  try {
    QCoro::Task<Json> making = deps.api().request(
        QStringLiteral("POST"), QStringLiteral("/guilds"),
        Json{{"name", name.toStdString()}, {"template", template_.toStdString()}});
    created = co_await std::move(making);
  } catch (...) {
    if (self && onDesktop) {
      self->creating_ = false;
      self->updateDynamic();
    }
    // Thrown on after unlocking, so the error is reported by whoever runs the action and the user
    // can try again.
    throw;
  }
  if (!self) co_return;
  const QString guildId = stringAt(created, "id");
  // Without an id there is no address to upload the icon to.
  if (icon && !guildId.isEmpty()) {
    // The server exists now: a refused icon is its own message, and the
    // server is still listed and opened (trying again would make another).
    try {
      QCoro::Task<QByteArray> reading = pickedFileBytes(*icon);
      const QByteArray bytes = co_await std::move(reading);
      QCoro::Task<Json> uploading =
          deps.api().upload(apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("icon")}), icon->name, bytes);
      const Json updated = co_await std::move(uploading);
      // The reply may be a whole server record or just the new icon. A reply holding only
      // "icon_url" changes that one field, and the name and the rest of the created record stay.
      if (updated.is_object() && updated.contains("id")) created = updated;
      else if (updated.is_object() && updated.contains("icon_url")) created["icon_url"] = updated["icon_url"];
    } catch (...) {
      if (self) showKToast(self, failureToast(self, std::current_exception()).text, {}, true);
    }
    if (!self) co_return;
  }
  // The record is handed over first, so the server is known by the time it is selected.
  deps.community.receiveGuild(created);
  QCoro::Task<void> opening = deps.navigation.selectGuild(guildId);
  co_await std::move(opening);
  if (self && onDesktop) {
    self->creating_ = false;
    self->updateDynamic();
  }
}

// A cancelled dialog returns no file and leaves the earlier icon in place. Only the picked file is
// kept here; its bytes are read in create(), after the server exists.
QCoro::Task<void> GuildCreatePage::pickIcon() {
  QPointer<GuildCreatePage> self(this);
  QCoro::Task<std::optional<PickedFile>> picking =
      guildFilePicker(deps_).pickFile(FileTypeGroup{t(QStringLiteral("imageFiles")),
                                     {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("webp")}});
  const std::optional<PickedFile> file = co_await std::move(picking);
  if (!file || !self) co_return;
  self->icon_ = file;
  self->updateDynamic();
}

// On the desktop the choice leads to the naming step; the narrow form shows the templates beside
// the name, so the key is just stored.
void GuildCreatePage::chooseTemplate(const QString& key) {
  template_ = key;
  if (desktop()) {
    customizing_ = true;
    rebuild();
  }
}

void GuildCreatePage::backToTemplates() {
  // The step cannot be left while a create request is running.
  if (creating_) return;
  customizing_ = false;
  rebuild();
}

void GuildCreatePage::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && desktop() && onClose_) {
    onClose_();
    // Returns at once without touching the page, as the callback may close it.
    return;
  }
  QWidget::keyPressEvent(e);
}

void GuildCreatePage::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Cheap on most resizes: rebuild() returns early unless the size has switched the layout.
  rebuild();
}

void GuildCreatePage::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The constructor built the view before the page was shown, so the layout is checked again here.
  rebuild();
  // Only the first showing may take the focus; later ones leave it where it is.
  if (focusedOnce_) return;
  focusedOnce_ = true;
  QPointer<GuildCreatePage> self(this);
  // After the first frame the desktop card takes the keyboard.
  deps_.clock.singleShot(0, [self] {
    // A field that already has the focus keeps it.
    if (self && self->desktop() && !self->isAncestorOf(QApplication::focusWidget())) self->setFocus(Qt::OtherFocusReason);
  });
}

// The key joins layout, mode and step: choosing a template on the desktop turns "1/0/0" into
// "1/0/1" and builds the naming step. Anything else the view depends on has to clear builtFor_ or
// be applied by updateDynamic() or updateCard().
void GuildCreatePage::rebuild() {
  const QString key = QStringLiteral("%1/%2/%3").arg(desktop()).arg(join_).arg(customizing_);
  if (key == builtFor_ && view_) return;
  builtFor_ = key;
  delete view_;
  // Both lived inside the deleted view and would dangle.
  card_ = nullptr;
  cardHolder_ = nullptr;
  view_ = desktop() ? desktopCard() : narrowPage();
  root_->addWidget(view_);
  // New widgets start with default states and an empty card holder, so the icon name, the button
  // states and a preview still held are put back here.
  updateDynamic();
  updateCard();
}

void GuildCreatePage::updateDynamic() {
  const bool named = !name_->text().trimmed().isEmpty();
  // The narrow button stays enabled even without a name; create() itself returns when the trimmed
  // name is empty.
  if (createButton_) createButton_->setEnabled(desktop() ? (!creating_ && named) : true);
  if (backButton_) backButton_->setEnabled(!creating_);
  if (previewButton_) previewButton_->setEnabled(!previewBusy());
  if (iconName_) {
    // The desktop card has room for the file name, while the narrow line only gets a tick.
    iconName_->setText(icon_ ? (desktop() ? icon_->name : QStringLiteral("✓")) : QString());
    iconName_->setVisible(icon_.has_value());
  }
}

void GuildCreatePage::updateCard() {
  if (previewButton_) previewButton_->setEnabled(!previewBusy());
  if (!cardHolder_) return;
  const std::optional<Json> shown = currentPreview();
  // The stamp joins the request number and the content, so frequent state changes keep the same
  // card, while asking again makes a new one even if the reply is identical.
  const QString stamp = shown ? QString::number(requestCount_) + QString::fromStdString(dumpJson(*shown)) : QString();
  if (card_ && card_->property("stamp").toString() == stamp) return;
  delete card_;
  card_ = nullptr;
  if (!shown) return;
  QPointer<GuildCreatePage> self(this);
  card_ = new GuildInvitePreviewCard(*shown, deps_.texts.t, [self](QString code) {
    if (!self) return;
    self->runAction([self, code]() -> QCoro::Task<void> {
      if (!self) co_return;
      CommunityArea& community = self->deps_.community;
      // Lets acceptInvite() ask during its own waits whether this page still exists.
      QPointer<GuildCreatePage> page = self;
      QCoro::Task<void> joining = community.acceptInvite(code, [page] { return !page.isNull(); });
      co_await std::move(joining);
    }, "join invite");
  });
  card_->setProperty("stamp", stamp);
  cardHolder_->layout()->addWidget(card_);
}

QWidget* GuildCreatePage::avatarFor(int size) {
  // An empty or blank name falls back to the letter K, so the avatar has something to draw.
  const QString name = name_->text().trimmed();
  return new Avatar(name.isEmpty() ? QStringLiteral("K") : name, size);
}

// Shared by both layouts. The field is bound to invite_, so a rebuild keeps the text, and the card
// holder starts empty until updateCard() fills it.
QWidget* GuildCreatePage::joinSection() {
  auto* section = new QWidget;
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGuildAdminMetrics.rowGap);
  column->addWidget(new KField(QStringLiteral("inviteCode"), invite_, KField::Options{}, section));
  QPointer<GuildCreatePage> self(this);
  previewButton_ = new KButton(QStringLiteral("previewInvite"), [self] {
    if (!self) return;
    self->runAction([self]() -> QCoro::Task<void> {
      if (!self) co_return;
      QCoro::Task<void> loading = self->loadPreview(false);
      co_await std::move(loading);
    }, "invite preview");
  }, guildButton(true), section);
  auto* line = new QHBoxLayout;
  line->addWidget(previewButton_);
  line->addStretch(1);
  column->addLayout(line);
  cardHolder_ = new QWidget(section);
  auto* holder = new QVBoxLayout(cardHolder_);
  holder->setContentsMargins(0, 0, 0, 0);
  column->addWidget(cardHolder_);
  return section;
}

// Builds one of three contents: the join section, the template list, or the naming step. The
// result has no parent yet; rebuild() puts it into the page's layout.
QWidget* GuildCreatePage::desktopCard() {
  const GuildAdminMetrics& m = kGuildAdminMetrics;
  const KivoraTheme& theme = KivoraTheme::of(this);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("desktop-create-server"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setMaximumWidth(m.createCardWidth);
  auto* card = new QWidget;
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(m.sectionGap);
  QPointer<GuildCreatePage> self(this);
  auto* head = new QHBoxLayout;
  const QString titleKey = join_ ? QStringLiteral("joinServer")
                                 : (customizing_ ? QStringLiteral("customizeServer") : QStringLiteral("createYourServer"));
  auto* title = createPageLabel(t(titleKey), theme.text.headlineSmall, card);
  title->setObjectName(QStringLiteral("guild-create-title"));
  head->addWidget(title, 1);
  if (onClose_) {
    head->addWidget(new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), [self] {
      if (self && self->onClose_) self->onClose_();
    }, card), 0, Qt::AlignTop);
  }
  column->addLayout(head);
  auto* hint = createPageLabel(t(join_ ? QStringLiteral("inviteCode") : QStringLiteral("createServerHint")),
                         theme.text.bodyMedium, card);
  setThemedTextColor(hint, [](const KivoraTheme& th) { return th.colors.onSurfaceVariant; });
  column->addWidget(hint);
  if (join_) {
    column->addWidget(joinSection());
    column->addStretch(1);
    column->addWidget(createPageLabel(t(QStringLiteral("createYourServer")), theme.text.bodyMedium, card));
    auto* other = new KButton(QStringLiteral("createMyOwn"), [self] {
      if (self) self->deps_.navigation.open(QStringLiteral("createServer"));
    }, guildButton(true), card);
    column->addWidget(other);
  } else if (!customizing_) {
    // This helper is used only while the function runs, so it may hold the theme by reference; the
    // tap handler lives on and takes its own copies.
    auto row = [this, self, &theme](const QString& key, const QString& labelKey, bool icon) -> QWidget* {
      auto* label = new QLabel(t(labelKey));
      label->setTextFormat(Qt::PlainText);
      KivoraTile::Options o;
      if (icon) o.leading = new KAdaptiveIcon(guildTemplateIcon(key), 24, guildTemplateColor(key, theme));
      o.trailing = new KAdaptiveIcon(lineIcon(KLineGlyph::chevronRight), 20);
      o.minHeight = kGuildAdminMetrics.templateRowHeight;
      o.onTap = [self, key] {
        if (self) self->chooseTemplate(key);
      };
      auto* tile = new KivoraTile(label, std::move(o));
      tile->setObjectName(QStringLiteral("guild-template-") + key);
      return new Panel(tile, 0);
    };
    // The blank choice has no icon, and its text key differs from its template key; the templates
    // below use one key for both.
    column->addWidget(row(QStringLiteral("blank"), QStringLiteral("createMyOwn"), false));
    column->addWidget(createPageLabel(t(QStringLiteral("startFromTemplate")), theme.text.labelLarge, card));
    for (const QString& key : guildTemplates()) column->addWidget(row(key, key, true));
    column->addStretch(1);
    column->addWidget(createPageLabel(t(QStringLiteral("alreadyHaveInvite")), theme.text.bodyMedium, card));
    column->addWidget(new KButton(QStringLiteral("joinExistingServer"), [self] {
      if (self) self->deps_.navigation.open(QStringLiteral("joinServer"));
    }, guildButton(true), card));
  } else {
    // The holder stays while the avatar in it is replaced, which is why the name handler deletes
    // only the holder's direct Avatar children.
    avatarHolder_ = new QWidget(card);
    auto* avatarLine = new QHBoxLayout(avatarHolder_);
    avatarLine->setContentsMargins(0, 0, 0, 0);
    avatarLine->setAlignment(Qt::AlignHCenter);
    avatarLine->addWidget(avatarFor(m.createAvatar));
    column->addWidget(avatarHolder_);
    auto* upload = new KButton(QStringLiteral("uploadAvatar"), [self] {
      if (!self) return;
      self->runAction([self]() -> QCoro::Task<void> {
        if (!self) co_return;
        QCoro::Task<void> picking = self->pickIcon();
        co_await std::move(picking);
      }, "server icon");
    }, guildButton(true, lineIcon(KLineGlyph::image)), card);
    column->addWidget(upload, 0, Qt::AlignHCenter);
    // Left empty here; updateDynamic() fills it in and hides it while no icon is picked.
    iconName_ = createPageLabel(QString(), theme.text.bodySmall, card);
    iconName_->setAlignment(Qt::AlignHCenter);
    column->addWidget(iconName_);
    column->addWidget(new KField(QStringLiteral("serverName"), name_, KField::Options{}, card));
    column->addStretch(1);
    auto* footer = new QHBoxLayout;
    backButton_ = new KButton(QStringLiteral("back"), [self] {
      if (self) self->backToTemplates();
    }, guildButton(true), card);
    createButton_ = new KButton(QStringLiteral("createAction"), [self] {
      if (!self) return;
      self->runAction([self]() -> QCoro::Task<void> {
        if (!self) co_return;
        QCoro::Task<void> making = self->create();
        co_await std::move(making);
      }, "create server");
    }, card);
    footer->addWidget(backButton_);
    footer->addStretch(1);
    footer->addWidget(createButton_);
    column->addLayout(footer);
  }
  scroll->setWidget(card);
  // The scroll area stops growing at its maximum width, and this outer layout centres it in the
  // space that remains.
  auto* outer = new QWidget;
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addWidget(scroll);
  return outer;
}

// One form without steps, so customizing_ plays no part in it; the button in the frame's actions
// switches between creating and joining.
QWidget* GuildCreatePage::narrowPage() {
  const GuildAdminMetrics& m = kGuildAdminMetrics;
  QPointer<GuildCreatePage> self(this);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setSpacing(m.rowGap);
  if (join_) {
    column->addWidget(joinSection());
  } else {
    auto* templates = new GuildChoiceGroup(GuildChoiceGroup::Kind::chips, body);
    templates->setObjectName(QStringLiteral("guild-templates"));
    QList<GuildChoiceGroup::Choice> choices;
    for (const QString& key : guildTemplates()) choices.append({key, t(key)});
    // Starting from template_ carries an earlier choice over into the new view; a key that is not
    // in the list leaves no chip selected.
    templates->setChoices(choices, template_);
    connect(templates, &GuildChoiceGroup::chosen, this, [this](const QString& key) { chooseTemplate(key); });
    column->addWidget(templates);
    column->addWidget(new KField(QStringLiteral("serverName"), name_, KField::Options{}, body));
    auto* line = new QHBoxLayout;
    avatarHolder_ = new QWidget(body);
    auto* avatarLine = new QHBoxLayout(avatarHolder_);
    avatarLine->setContentsMargins(0, 0, 0, 0);
    avatarLine->addWidget(avatarFor(m.createAvatarNarrow));
    line->addWidget(avatarHolder_);
    line->addWidget(new KButton(QStringLiteral("uploadAvatar"), [self] {
      if (!self) return;
      self->runAction([self]() -> QCoro::Task<void> {
        if (!self) co_return;
        QCoro::Task<void> picking = self->pickIcon();
        co_await std::move(picking);
      }, "server icon");
    }, guildButton(true), body));
    iconName_ = new QLabel(body);
    line->addWidget(iconName_);
    line->addStretch(1);
    column->addLayout(line);
    createButton_ = new KButton(QStringLiteral("createServer"), [self] {
      if (!self) return;
      self->runAction([self]() -> QCoro::Task<void> {
        if (!self) co_return;
        QCoro::Task<void> making = self->create();
        co_await std::move(making);
      }, "create server");
    }, body);
    column->addWidget(createButton_);
  }
  auto* other = new KButton(join_ ? QStringLiteral("createServer") : QStringLiteral("joinServer"), [self] {
    if (self) self->deps_.navigation.open(self->join_ ? QStringLiteral("createServer") : QStringLiteral("joinServer"));
  }, guildButton(true));
  PageFrame::Options o;
  o.subtitleKey = QStringLiteral("addFriendHint");
  o.actions = {other};
  o.maxWidth = m.narrowPageMaxWidth;
  return new PageFrame(join_ ? QStringLiteral("joinServer") : QStringLiteral("createServer"), {new Panel(body)}, o, this);
}

}  // namespace kivora
