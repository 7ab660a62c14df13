/*
 * Builds the emoji tab's body and runs the server calls behind its buttons. The attach button and
 * the delete icon of each cell start a detached coroutine, which passes an action to perform; the
 * action calls the caller's reload once its request has completed. The list itself is left to
 * guildTabContent, which gets the path, a key made from the reload count, and the builder that
 * turns the reply into cells.
 */
#include "ui/guild_admin/guild_emoji_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "platform/file_picker.h"
#include "ui/design/kivora_theme.h"
#include "ui/guild_admin/guild_admin_controls.h"
#include "ui/guild_admin/guild_admin_metrics.h"
#include "ui/guild_admin/guild_tab_content.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

QCoro::Task<void> uploadGuildEmoji(QPointer<QWidget> context, GuildAdminDeps deps, QString guildId,
                                   std::function<void()> reload) {
  // The widget may be gone by the time the coroutine runs, so the pointer is tested before
  // anything uses it.
  if (!context) co_return;
  // The captures live in the KAction and not in the frame of the coroutine it returns, so the
  // KAction has to stay alive until that task ends.
  KAction action = [context, deps, guildId, reload]() -> QCoro::Task<void> {
    QCoro::Task<std::optional<QString>> asking = prompt(context, QStringLiteral("name"));
    const std::optional<QString> name = co_await std::move(asking);
    // No name ends the action before anything is sent. The context is tested again because the tab
    // can be closed while the prompt is open.
    if (!name || !context) co_return;
    const QString label = guildText(deps, QStringLiteral("imageFiles"));
    QCoro::Task<std::optional<PickedFile>> picking =
        guildFilePicker(deps).pickFile(FileTypeGroup{label, {QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("gif")}});
    const std::optional<PickedFile> file = co_await std::move(picking);
    // No later step looks at the context, so closing the tab does not by itself stop an upload
    // once a file is chosen.
    if (!file) co_return;
    QCoro::Task<QByteArray> reading = pickedFileBytes(*file);
    const QByteArray bytes = co_await std::move(reading);
    QCoro::Task<Json> sent = deps.api().upload(apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("emojis")}),
                                               file->name, bytes, Json{{"name", name->toStdString()}});
    co_await std::move(sent);
    if (reload) reload();
  };
  QCoro::Task<void> run = perform(context, std::move(action));
  co_await std::move(run);
}

QCoro::Task<void> deleteGuildEmoji(QPointer<QWidget> context, GuildAdminDeps deps, QString guildId, QString emojiId,
                                   std::function<void()> reload) {
  if (!context) co_return;
  // The context is not captured: nothing after the request needs the cell, and reload may replace
  // it.
  KAction action = [deps, guildId, emojiId, reload]() -> QCoro::Task<void> {
    QCoro::Task<void> sent =
        deps.api().deleteIfExists(apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("emojis"), emojiId}));
    co_await std::move(sent);
    if (reload) reload();
  };
  QCoro::Task<void> run = perform(context, std::move(action));
  co_await std::move(run);
}

QWidget* guildEmojiTab(GuildAdminDeps deps, QString guildId, int reloadCount, std::function<void()> reload,
                       QWidget* parent) {
  auto* body = new QWidget(parent);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kGuildAdminMetrics.sectionGap);
  QPointer<QWidget> view(body);
  auto* attach = new KButton(QStringLiteral("attach"), [view, deps, guildId, reload] {
    if (view) detach(uploadGuildEmoji(view, deps, guildId, reload), "emoji upload");
  }, guildButton(true), body);
  auto* line = new QHBoxLayout;
  line->addWidget(attach);
  line->addStretch(1);
  column->addLayout(line);
  const QString path = apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("emojis")});
  GuildTabBuilder build = [deps, guildId, reload](QWidget* context, const Json& value) -> QWidget* {
    auto* grid = new QWidget(context);
    auto* wrap = new KWrapLayout(kGuildAdminMetrics.emojiGap, kGuildAdminMetrics.emojiGap, grid);
    for (const Json& emoji : objects(value)) {
      auto* cell = new QWidget;
      cell->setObjectName(QStringLiteral("guild-emoji"));
      auto* row = new QHBoxLayout(cell);
      row->setContentsMargins(0, 0, 0, 0);
      auto* name = new QLabel(QStringLiteral(":") + stringAt(emoji, "name") + QStringLiteral(":"), cell);
      // Without this QLabel would guess the format, and a name that looks like markup would be
      // rendered instead of shown.
      name->setTextFormat(Qt::PlainText);
      name->setFont(KivoraTheme::of(context).text.titleMedium.font());
      row->addWidget(name);
      QPointer<QWidget> at(cell);
      const QString emojiId = stringAt(emoji, "id");
      row->addWidget(new KIcon(lineIcon(KLineGlyph::trash), QStringLiteral("delete"), [at, deps, guildId, emojiId, reload] {
        if (at) detach(deleteGuildEmoji(at, deps, guildId, emojiId, reload), "emoji delete");
      }, cell));
      wrap->addWidget(new Panel(cell));
    }
    return grid;
  };
  // The key carries the count: 2 gives "emojis-2", and the next reload gives a different key.
  column->addWidget(
      guildTabContent(deps, path, QStringLiteral("emojis-%1").arg(reloadCount), std::move(build), true, body));
  column->addStretch(1);
  return body;
}

}  // namespace kivora
