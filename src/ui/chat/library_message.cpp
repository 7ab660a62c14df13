/*
 * Shows the media-library item of a message and runs the actions of its context menu.
 * LibraryMessagePart reads the "library" object, gives the height from fixed metrics and creates a
 * LibraryMessage, whose build() puts up either the unavailable label or the item inside a
 * ContextRegion. The region asks actions() for its menu, and each tap starts one of the
 * coroutines. After a removal the context's keeper remembers the item's key, so that the part's
 * height and views made later agree with the view that removed it.
 */
#include "ui/chat/library_message.h"

#include <QLabel>
#include <QVBoxLayout>
#include <memory>

#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/chat_audio.h"
#include "ui/chat/part_keeper.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/context_region.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

Json libraryItem(const Message& message) { return object(field(message.json(), "library")); }

QLabel* unavailableLabel(const TileContext& context, QWidget* parent) {
  auto* label = new QLabel(context.text(QStringLiteral("libraryUnavailable")), parent);
  label->setObjectName(QStringLiteral("library-unavailable"));
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  return label;
}

// Any one of the three is enough: the platform's setting, the user's choice in KMotion or the
// "reduce_motion" setting in the context.
bool reducedMotion(const TileContext& context) {
  return KMotion::platformAnimationsDisabled() || KMotion::userReduceMotion() ||
         isTrue(context.settings, "reduce_motion");
}

template <typename Member>
QCoro::Task<void> runOn(QPointer<LibraryMessage> view, Member member) {
  // The view is checked only here, before the member is called. Once it runs, the member itself
  // must guard its use of `this` after every co_await, as report() and remove() do with their
  // `self`.
  if (!view) co_return;
  QCoro::Task<void> step = ((*view).*member)();
  co_await std::move(step);
}

}  // namespace

QString libraryImageAddress(const Json& item, bool reduceMotion) {
  const QString url = stringAt(item, "url");
  if (!reduceMotion) return url;
  const QString poster = stringAt(item, "poster_url");
  return poster.isEmpty() ? url : poster;
}

bool libraryMayRemove(const Json& item, const QString& openGuildId, const std::function<bool(quint64)>& can) {
  const QString guildId = stringAt(item, "guild_id");
  // The test for an empty id matters when no server is open: openGuildId is then empty too, and an
  // item without a server would otherwise match it.
  if (guildId.isEmpty() || guildId != openGuildId || !can) return false;
  return can(Permissions::kServerSettings) || can(Permissions::kTimeout);
}

QStringList libraryMenuKeys(const Json& item, bool mayRemove) {
  QStringList keys{QStringLiteral("libraryFavorites")};
  if (!stringAt(item, "guild_id").isEmpty()) keys << QStringLiteral("libraryReport");
  if (mayRemove) keys << QStringLiteral("libraryRemove");
  return keys;
}

// item_ is read from message_, not from the parameter, which has been moved from by then. This
// relies on message_ being declared before item_ in the class. Whether the item was removed is
// asked of the keeper before build(), so a view made anew for a removed item starts out with the
// label.
LibraryMessage::LibraryMessage(Message message, const TileContext& context, QWidget* parent)
    : QWidget(parent), message_(std::move(message)), item_(libraryItem(message_)), context_(context) {
  setObjectName(QStringLiteral("library-message"));
  removed_ = libraryRemoved(message_, context_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  build();
}

bool LibraryMessage::unavailable() const { return removed_ || isTrue(item_, "unavailable"); }

void LibraryMessage::build() {
  const LibraryMessageMetrics& m = kLibraryMessageMetrics;
  // On a second call, as from remove(), the old body goes first. deleteLater() keeps it alive
  // until control is back in the event loop, so it is hidden at once to leave the screen and the
  // layout. region_ points to the same widget and has to be cleared with it.
  if (body_) {
    body_->hide();
    body_->deleteLater();
    body_ = nullptr;
    region_ = nullptr;
  }
  // Here region_ stays null, so an unavailable item has no context menu.
  if (unavailable()) {
    body_ = unavailableLabel(context_, this);
    layout()->addWidget(body_);
    return;
  }
  // Made under this view, so that its pictures find the application's
  // context when they start loading.
  auto* content = new QWidget(this);
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(m.gap);
  const QString kind = stringAt(item_, "kind");
  if (kind == u"sound") {
    AttachmentEnvironment env = attachmentEnvironment(context_);
    // The mark goes on a copy, so item_ stays as the message carried it.
    Json sound = item_;
    sound["library_sound"] = true;
    auto* audio = new ChatAudio(sound, env.players, env.api, env.sources, env.owner, env.t, content);
    audio->setObjectName(QStringLiteral("library-sound"));
    v->addWidget(audio, 0, Qt::AlignLeft);
  } else {
    // These boxes and the gap below are the ones LibraryMessagePart::height() adds up, so a change
    // to what is laid out here has to be made there as well.
    const QSizeF box = kind == u"sticker" ? m.stickerBox : m.otherBox;
    KivoraImage::Options o;
    o.width = box.width();
    o.height = box.height();
    o.fit = KImageFit::contain;
    o.thumbnail = true;
    // The builder owns a copy of the context, so it does not reach back into this view when it is
    // called.
    const TileContext ctx = context_;
    o.errorBuilder = [ctx](QWidget* parent, const QString&) -> QWidget* { return unavailableLabel(ctx, parent); };
    auto* image = new KivoraImage(libraryImageAddress(item_, reducedMotion(context_)), o, content);
    image->setObjectName(QStringLiteral("library-image"));
    image->setAccessibleName(stringAt(item_, "name"));
    image->setProperty("accessibleRole", QStringLiteral("image"));
    image->setFixedSize(box.toSize());
    v->addWidget(image, 0, Qt::AlignLeft);
  }
  const QString attribution = stringAt(item_, "attribution");
  if (!attribution.isEmpty()) {
    auto* credit = new QLabel(attribution, content);
    credit->setObjectName(QStringLiteral("library-attribution"));
    // A QLabel guesses the format by default, and an attribution that looks like markup would be
    // shown as rich text.
    credit->setTextFormat(Qt::PlainText);
    if (context_.theme) credit->setFont(context_.theme->text.bodySmall.withSize(m.attributionSize).font());
    setThemedTextColor(credit, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
    v->addWidget(credit);
  }
  QPointer<LibraryMessage> self(this);
  // The menu is asked for through the callback, so each call sees the present state of removed_
  // and the rights. A view that is gone gives an empty menu.
  region_ = new ContextRegion(
      true, [self]() -> std::vector<MenuAction> { return self ? self->actions() : std::vector<MenuAction>{}; }, content,
      this);
  region_->setObjectName(QStringLiteral("library-region"));
  body_ = region_;
  layout()->addWidget(body_);
}

std::vector<MenuAction> LibraryMessage::actions() {
  std::vector<MenuAction> out;
  if (unavailable()) return out;
  // With no server open the id is empty, and libraryMayRemove then refuses.
  const QString openGuild = context_.guild ? context_.guild->id() : QString();
  const bool mayRemove = libraryMayRemove(item_, openGuild, context_.can);
  QPointer<LibraryMessage> self(this);
  for (const QString& key : libraryMenuKeys(item_, mayRemove)) {
    MenuAction a;
    a.label = key;
    if (key == u"libraryFavorites") {
      a.icon = lineIcon(KLineGlyph::star);
      // The action can outlive the view, so it holds a QPointer and does nothing once the view is
      // gone.
      a.onTap = [self] {
        if (self) detach(perform(self, [self] { return runOn(self, &LibraryMessage::favorite); }), "library favourite");
      };
    } else if (key == u"libraryReport") {
      a.icon = lineIcon(KLineGlyph::report);
      a.onTap = [self] {
        if (self) detach(perform(self, [self] { return runOn(self, &LibraryMessage::report); }), "library report");
      };
    } else {
      // Every key but the two above ends up here as a removal, so a new key in libraryMenuKeys
      // needs a branch of its own.
      a.icon = lineIcon(KLineGlyph::trash);
      a.onTap = [self] {
        if (self) detach(perform(self, [self] { return runOn(self, &LibraryMessage::remove); }), "library remove");
      };
    }
    out.push_back(std::move(a));
  }
  return out;
}

QCoro::Task<void> LibraryMessage::favorite() {
  // Nothing of the view is used after the request has been started, so no guard on `this` is
  // needed here.
  QPointer<HttpApi> api(context_.api);
  const QString id = stringAt(item_, "id");
  if (!api || id.isEmpty()) co_return;
  QCoro::Task<Json> saving =
      api->request(QStringLiteral("PUT"),
                   apiPath({QStringLiteral("media-lib"), QStringLiteral("items"), id, QStringLiteral("favorite")}),
                   Json{{"favorite", true}});
  co_await std::move(saving);
}

// Asks for a reason, then sends it with the item's and the message's id. The account is noted
// before the prompt opens and compared afterwards, because it can change while the prompt waits.
// Dismissing the prompt or entering only blanks sends nothing.
QCoro::Task<void> LibraryMessage::report() {
  QPointer<LibraryMessage> self(this);
  const QString userId = context_.currentUserId ? context_.currentUserId() : QString();
  PromptOptions o;
  o.lines = 3;
  QCoro::Task<std::optional<QString>> asking = prompt(this, QStringLiteral("libraryReport"), o);
  const std::optional<QString> answer = co_await std::move(asking);
  // `self` has to be tested before any member is read, since the view may have been destroyed
  // during the prompt.
  if (!answer || !self) co_return;
  const QString reason = answer->trimmed();
  const QString now = context_.currentUserId ? context_.currentUserId() : QString();
  // Sent only for the account that asked.
  if (reason.isEmpty() || now != userId || !context_.api) co_return;
  QPointer<HttpApi> api(context_.api);
  const QString id = stringAt(item_, "id");
  QCoro::Task<Json> sending =
      api->request(QStringLiteral("POST"),
                   apiPath({QStringLiteral("media-lib"), QStringLiteral("items"), id, QStringLiteral("report")}),
                   Json{{"reason", reason.toStdString()}, {"message_id", message_.id().toStdString()}});
  co_await std::move(sending);
  // The view may also have gone while the request ran, so it is tested again before the toast.
  if (self) showKToast(self, context_.text(QStringLiteral("reportSent")));
}

QCoro::Task<void> LibraryMessage::remove() {
  QPointer<LibraryMessage> self(this);
  const QString userId = context_.currentUserId ? context_.currentUserId() : QString();
  // The texts are copied into locals so that the dialog's builder does not depend on this view.
  const std::function<QString(const QString&)> t = context_.t;
  const QString name = stringAt(item_, "name");
  KDialogBuilder builder = [t, name](KDialogHost& dialog) -> QWidget* {
    QPointer<KDialogHost> owner(&dialog);
    auto* text = new QLabel(name);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    KButton::Options secondary;
    secondary.secondary = true;
    auto* cancel = new KButton(
        QStringLiteral("cancel"),
        [owner] {
          // Both buttons close with a plain bool, the type that kivoraDialog<bool> is asked for
          // below.
          if (owner) owner->close(std::any(false));
        },
        secondary);
    auto* confirm = new KButton(QStringLiteral("confirm"), [owner] {
      if (owner) owner->close(std::any(true));
    });
    return kDialogCard(dialog, t ? t(QStringLiteral("libraryRemove")) : QStringLiteral("libraryRemove"), false, text,
                       {cancel, confirm});
  };
  QCoro::Task<std::optional<bool>> asking = kivoraDialog<bool>(std::move(builder), this);
  const std::optional<bool> answer = co_await std::move(asking);
  // No answer, a "cancel" or a view that is gone all end here, before anything is deleted.
  if (!self || !answer || !*answer) co_return;
  const QString now = context_.currentUserId ? context_.currentUserId() : QString();
  if (now != userId || !context_.api) co_return;
  QPointer<HttpApi> api(context_.api);
  // A sticker the service already deleted is what was asked for.
  QCoro::Task<void> removing = api->deleteIfExists(apiPath(
      {QStringLiteral("guilds"), stringAt(item_, "guild_id"), QStringLiteral("stickers"), stringAt(item_, "id")}));
  co_await std::move(removing);
  if (!self) co_return;
  // removed_ must be set before build(), which then takes the unavailable branch. The keeper's
  // mark is for the part's height and later views; without a keeper only this view knows of the
  // removal.
  removed_ = true;
  if (context_.keeper) context_.keeper->markRemoved(libraryStateKey(message_));
  build();
}

// An unavailable item still applies, as its label needs a place too.
bool LibraryMessagePart::applies(const Message& message, const TileContext&) const {
  return field(message.json(), "library").is_object();
}

double LibraryMessagePart::height(const Message& message, double, const TileContext& context) const {
  const LibraryMessageMetrics& m = kLibraryMessageMetrics;
  const Json item = libraryItem(message);
  // The same two conditions as in LibraryMessage::unavailable(), asked here without a view.
  if (isTrue(item, "unavailable") || libraryRemoved(message, context)) return m.unavailableHeight;
  const QString kind = stringAt(item, "kind");
  double h = kind == u"sound" ? m.soundHeight : kind == u"sticker" ? m.stickerBox.height() : m.otherBox.height();
  // A sticker with an attribution takes 160 + 4 + 16 = 180, a sound with one 48 + 4 + 16 = 68.
  if (!stringAt(item, "attribution").isEmpty()) h += m.gap + m.attributionHeight;
  return h;
}

QWidget* LibraryMessagePart::create(const Message& message, const TileContext& context, QWidget* parent) const {
  return new LibraryMessage(message, context, parent);
}

QString LibraryMessagePart::keepKey(const Message& message, const TileContext&) const {
  // The whole JSON is the key, so any change to the item changes it. A removal by the viewer is
  // not in the JSON and leaves the key alone; the view rebuilds itself in that case.
  return QString::fromStdString(field(message.json(), "library").dump());
}

QString libraryStateKey(const Message& message) {
  // The message's id is part of the key, so the mark belongs to the item in this message.
  return attachmentStateKey(message.id(), QStringLiteral("library|") + stringAt(libraryItem(message), "id"));
}

bool libraryRemoved(const Message& message, const TileContext& context) {
  return context.keeper && context.keeper->removed(libraryStateKey(message));
}

}  // namespace kivora
