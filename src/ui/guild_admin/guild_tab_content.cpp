/*
 * Feeds an AsyncContent block with a loader that runs the tab's GET request, and with the caller's
 * builder for the view.
 */
#include "ui/guild_admin/guild_tab_content.h"

#include "data/http_api.h"
#include "ui/layout/async_content.h"

namespace kivora {

namespace {

// Both parameters are taken by value, so the coroutine frame still holds them after it suspends.
QCoro::Task<Json> guildTabGet(std::function<HttpApi&()> api, QString tabPath) {
  QCoro::Task<Json> reply = api().request(QStringLiteral("GET"), tabPath);
  co_return co_await std::move(reply);
}

}  // namespace

QWidget* guildTabContent(const GuildAdminDeps& deps, const QString& path, const QString& identity,
                         GuildTabBuilder build, bool showEmpty, QWidget* parent) {
  std::function<HttpApi&()> api = deps.api;
  AsyncContent<Json>::Loader load = [api, path] { return guildTabGet(api, path); };
  auto* block = new AsyncContent<Json>(std::move(load), std::move(build), showEmpty, parent);
  block->setObjectName(identity);
  return block;
}

}  // namespace kivora
