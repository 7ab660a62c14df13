/*
 * Connects the free library page to the state: its catalogue and installs go through coroutines,
 * while guild lookup, navigation, saving and previews are plain callbacks. The state and the HTTP
 * client are held by guarded pointers, because the page may call back after they are gone.
 */
#include "ui/shell/free_library_deps.h"

#include <QPointer>

#include "data/http_api.h"
#include "ui/design/kivora_context.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "ui/chat/save_attachment.h"
#include "ui/kit/kivora_image.h"
#include "ui/shell/screen_deps.h"

namespace kivora {

namespace {

QCoro::Task<Json> catalogOf(QPointer<KivoraState> root) {
  // Throwing keeps a missing state from passing for an empty catalogue; the caller sees it on
  // awaiting the task.
  if (!root) throw std::runtime_error("signed out");
  QCoro::Task<Json> asking = root->api().request(QStringLiteral("GET"), QStringLiteral("/store/free"));
  co_return co_await std::move(asking);
}

QCoro::Task<void> installInto(QPointer<KivoraState> root, QString guildId, QString packId) {
  // An install that cannot start must fail, since a quiet return would look like success.
  if (!root) throw std::runtime_error("signed out");
  QCoro::Task<void> installing = root->community().installFreeLibrary(guildId, packId);
  co_await std::move(installing);
}

}  // namespace

FreeLibraryDeps freeLibraryDeps(KivoraState& state) {
  FreeLibraryDeps deps;
  QPointer<KivoraState> root(&state);
  deps.catalog = [root] { return catalogOf(root); };
  deps.install = [root](QString guildId, QString packId) { return installInto(root, guildId, packId); };
  QPointer<HttpApi> api(&state.api());
  deps.save = [api](QPointer<QWidget> context, QString url, QString fileName) {
    KivoraContext ctx(context);
    // Outside an application context the default ImageSources is used, so saving does not depend
    // on one being provided.
    const ImageSources sources = ctx.hasApp() ? ctx.app().imageSources() : ImageSources{};
    // The suggested name is made of service ids: saveAttachment keeps only
    // a clean last segment of it.
    return saveAttachment(context, api, sources, url, fileName);
  };
  deps.guilds = [root] {
    QList<QPair<QString, QString>> out;
    if (root)
      for (const Guild& g : root->community().guilds()) out.append({g.id(), g.name()});
    return out;
  };
  deps.openGuildId = [root] {
    // An empty id stands both for a missing state and for no open guild.
    if (!root) return QString();
    const std::optional<Guild> open = root->navigation().guild();
    return open ? open->id() : QString();
  };
  deps.open = [root](const QString& page) {
    if (root) root->navigation().open(page);
  };
  deps.preview = [](const QString& url, QWidget* parent) -> QWidget* {
    // The box is a square of assetSize, and contain scales the picture to fit inside it whole,
    // keeping its proportions.
    KivoraImage::Options options;
    options.width = kFreeLibrary.assetSize;
    options.height = kFreeLibrary.assetSize;
    options.fit = KImageFit::contain;
    return new KivoraImage(url, options, parent);
  };
  deps.texts = screenTexts(state);
  return deps;
}

}  // namespace kivora
