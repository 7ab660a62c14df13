// The composer's library buttons and what a choice in the library does.
#include <QHBoxLayout>

#include "data/http_api.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "platform/file_picker.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/composer/composer.h"
#include "ui/composer/composer_library.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

// Replaces the larger default limit of readComposerImage when openLibrary fetches an external GIF,
// which is then uploaded again as an attachment.
constexpr qint64 kExternalGifLimit = 2'097'152;

}  // namespace

// The three buttons differ only in the tab they hand to openLibrary. Each handler owns a copy of
// the tab name and a guarded pointer, so a click that arrives after the composer is gone does
// nothing.
void Composer::buildLibraryControls(QHBoxLayout* line) {
  QPointer<Composer> self(this);
  auto opener = [self](const char* initial) {
    const QString tab = QString::fromLatin1(initial);
    return [self, tab] {
      if (self) self->runPerform([tab](Composer& c) { return c.openLibrary(tab); }, "library");
    };
  };
  gif_ = new KIcon(lineIcon(KLineGlyph::gif), QStringLiteral("gif"), opener("gifs"), row_);
  gif_->setObjectName(QStringLiteral("composer-gif"));
  sticker_ = new KIcon(lineIcon(KLineGlyph::sticker), QStringLiteral("stickers"), opener("stickers"), row_);
  sticker_->setObjectName(QStringLiteral("composer-stickers"));
  library_ = new KIcon(lineIcon(KLineGlyph::library), QStringLiteral("libraryTitle"), opener("emojis"), row_);
  library_->setObjectName(QStringLiteral("composer-library"));
  line->addWidget(gif_);
  line->addWidget(sticker_);
  line->addWidget(library_);
}

// Takes the user, channel and token by value as they are at this moment. The library stays open
// across waits, so `same` later compares the live state with these copies; reading them again at
// that point would compare the state with itself.
ComposerLibraryDeps Composer::libraryDeps() {
  const std::optional<User>& user = deps_.session.user();
  const QString userId = user ? user->id() : QString();
  const QString channelId = deps_.navigation.channelId();
  const std::optional<QString> token = deps_.api.accessToken();
  const std::optional<Channel> channel = deps_.navigation.channel();

  ComposerLibraryDeps deps;
  deps.api = &deps_.api;
  deps.clock = &KivoraContext(this).clock();
  deps.t = deps_.texts.t;
  deps.filePicker = deps_.filePicker;
  deps.expectedUserId = userId;
  // Set even without a channel, as an empty string: an empty optional would stand for the
  // standalone library. The dereference in the next line relies on it.
  deps.guildId = channel ? channel->guildId() : QString();
  deps.canCreate = !deps.guildId->isEmpty() && deps_.community.can(Permissions::kServerSettings);
  QPointer<SessionArea> session(&deps_.session);
  QPointer<NavigationArea> navigation(&deps_.navigation);
  QPointer<HttpApi> api(&deps_.api);
  // Answers false once one of the three objects is gone, and also when only the token differs, so
  // a new token for the same user ends the opening too.
  auto same = [session, navigation, api, userId, channelId, token] {
    if (!session || !navigation || !api) return false;
    const std::optional<User>& now = session->user();
    return (now ? now->id() : QString()) == userId && navigation->channelId() == channelId &&
           api->accessToken() == token;
  };
  deps.isCurrent = same;
  deps.players = deps_.players;
  // Unlike expectedUserId, this and the token below are read anew at each call, so playback
  // follows whoever is signed in then.
  deps.audioOwner.userId = [session]() -> QString {
    return session && session->user() ? session->user()->id() : QString();
  };
  deps.audioOwner.accessToken = [api]() -> std::optional<QString> { return api ? api->accessToken() : std::nullopt; };
  deps.audioOwner.selfDeaf = deps_.selfDeaf;
  deps.audioOwner.soundboardPlayers = deps_.soundboardPlayers;
  deps.audioOwner.appVolume = deps_.appVolume;
  deps.audioOwner.notifier = deps_.notifier;
  deps.audioOwner.windowVisible = &deps_.desktop.windowVisible();
  if (AppContext* app = KivoraContext::find(this)) deps.sources = app->imageSources();
  return deps;
}

// Shows the library and acts on the choice: text goes into the field, an external GIF is
// downloaded and uploaded as a file, and another item is submitted as a draft that names it by id.
// Ownership is checked again after the library closes and after the download, since the user may
// have switched channel meanwhile.
QCoro::Task<void> Composer::openLibrary(QString initial) {
  if (!idle() || recording_) co_return;
  QPointer<Composer> self(this);
  ComposerLibraryDeps deps = libraryDeps();
  // Copied out before `deps` is moved into the call below; the checks after the waits need it.
  const std::function<bool()> same = deps.isCurrent;
  const QString userId = deps.expectedUserId;
  const QPointer<HttpApi> api(&deps_.api);
  QCoro::Task<std::optional<ComposerSelection>> showing = showComposerLibrary(library_, std::move(deps), initial);
  const std::optional<ComposerSelection> chosen = co_await std::move(showing);
  // `self` comes first because the composer may have been destroyed during the wait; after that,
  // nothing may go through `this` unchecked.
  if (!self || !same() || !chosen) co_return;
  if (chosen->text) {
    self->useSuggestionOrAppend(*chosen->text);
    co_return;
  }
  if (!chosen->item) co_return;
  const Json item = *chosen->item;
  if (isTrue(item, "external") && stringAt(item, "kind") == QLatin1String("gif")) {
    QCoro::Task<ComposerImage> reading = readComposerImage(api, item, kExternalGifLimit);
    ComposerImage image = co_await std::move(reading);
    if (!self || !same()) co_return;
    PickedFile file;
    file.name = image.fileName;
    file.mimeType = image.mime;
    // The size must be read before the bytes are moved out in the next line.
    file.length = image.bytes.size();
    file.bytes = std::move(image.bytes);
    QCoro::Task<void> uploading = self->upload(std::move(file));
    co_await std::move(uploading);
    co_return;
  }
  // The message has no text or attachments of its own; library_id and type carry the item.
  // `reply_to` is written as null when there is no reply, so the key is present either way.
  Json draft = Json::object();
  draft["content"] = "";
  draft["attachment_ids"] = Json::array();
  draft["_attachments"] = Json::array();
  draft["library_id"] =
      kivora::field(item, "id").is_string() ? kivora::field(item, "id") : Json(stringAt(item, "id").toStdString());
  draft["type"] = stringAt(item, "kind").toStdString();
  draft["reply_to"] = self->replyTo_ ? Json(self->replyTo_->id().toStdString()) : Json(nullptr);
  draft["nonce"] = messageNonce(userId, self->deps_.messages.nonceMicros()).toStdString();
  QCoro::Task<void> submitting = self->submitDraft(std::move(draft));
  co_await std::move(submitting);
  // Reached only when submitDraft returns normally. If it throws, the coroutine leaves before this
  // line and the reply target stays for another try.
  if (self) self->setReplyTo(std::nullopt);
}

}  // namespace kivora
