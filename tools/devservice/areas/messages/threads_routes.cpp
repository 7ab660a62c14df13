// The threads of a channel: its messages that have replies, newest reply
// first, each with the summary of its thread.
//   GET /channels/:channel_id/threads -> {"threads": [root message with
//       "thread": {"count", "last_message_at", "last_authors"}]}
// The replies themselves are read with GET /channels/:channel_id/messages
// ?thread=root id (messages_routes.cpp). The knob "threads.unavailable" true
// answers 501, as a service without threads does.
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"

#include <algorithm>

namespace kivora::devservice {

namespace {

constexpr qsizetype kLastAuthors = 3;

struct Thread {
  const Json* root = nullptr;
  qsizetype count = 0;
  QString lastAt;
  QStringList lastAuthors;  // newest first, once each
};

Reply threads(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (ctx.service.knobs().flag(QStringLiteral("threads.unavailable")))
    return Reply::error(501, QStringLiteral("not_implemented"), QStringLiteral("No threads here."));
  const Json& messages = ctx.service.store().messages(channel->id);
  std::map<QString, Thread> byRoot;
  for (const Json& m : messages)
    if (text(m, "thread_root_id").isEmpty()) byRoot[text(m, "id")].root = &m;
  // Oldest first, so each later reply moves its author to the front.
  for (const Json& m : messages) {
    auto it = byRoot.find(text(m, "thread_root_id"));
    if (it == byRoot.end()) continue;
    Thread& t = it->second;
    ++t.count;
    t.lastAt = text(m, "created_at");
    const QString author = text(member(m, "author"), "id");
    t.lastAuthors.removeAll(author);
    t.lastAuthors.prepend(author);
    if (t.lastAuthors.size() > kLastAuthors) t.lastAuthors.removeLast();
  }
  std::vector<const Thread*> started;
  for (const auto& [id, t] : byRoot)
    if (t.count > 0) started.push_back(&t);
  std::stable_sort(started.begin(), started.end(),
                   [](const Thread* a, const Thread* b) { return a->lastAt > b->lastAt; });
  Json out = Json::array();
  for (const Thread* t : started) {
    Json root = *t->root;
    Json authors = Json::array();
    for (const QString& a : t->lastAuthors) authors.push_back(utf8(a));
    root["thread"] = Json{{"count", t->count}, {"last_message_at", utf8(t->lastAt)}, {"last_authors", authors}};
    out.push_back(std::move(root));
  }
  return Reply::json(Json{{"threads", out}});
}

RouteModule threadsRoutes("threads", [](DevService& s) { s.api("GET", "/channels/:channel_id/threads", threads); });

}  // namespace

}  // namespace kivora::devservice
