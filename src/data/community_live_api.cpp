/*
 * Builds the path, query and body of each community request, sends it through the shared HttpApi
 * and turns the answer into records. The class holds only a guarded pointer to that client, so its
 * calls depend on no earlier call. Failures of a request are not caught here and reach whoever
 * awaits the task. Arguments are taken by value because a coroutine can still be suspended after
 * the caller's own copies are gone.
 */
#include "data/community_live_api.h"

#include <stdexcept>
#include "model/api_path.h"

namespace kivora {

namespace {

QList<Message> messagesOf(const Json& list) {
  QList<Message> out;
  for (Json& m : objects(list)) out.append(Message(std::move(m)));
  return out;
}

// Without before the query asks for no particular position; a before that is present but empty is
// still added.
QueryMap threadQuery(const QString& rootId, const std::optional<QString>& before) {
  QueryMap query{{QStringLiteral("thread"), rootId}, {QStringLiteral("limit"), QStringLiteral("50")}};
  if (before) query.append({QStringLiteral("before"), *before});
  return query;
}

}  // namespace

// The pointer turns null when the client is destroyed. The throw happens inside the calling
// coroutine, so it surfaces where its task is awaited.
HttpApi& CommunityLiveApi::api() {
  if (!api_) throw std::logic_error("CommunityLiveApi: the client is gone");
  return *api_;
}

// Ids are percent-encoded segment by segment (plain ids come out as they
// are), so a value from the service never changes the shape of a path.
QCoro::Task<QList<Message>> CommunityLiveApi::threadMessages(QString channelId, QString rootId,
                                                             std::optional<QString> before) {
  QueryMap query = threadQuery(rootId, before);
  const QString path = apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages")});
  const Json answer = co_await api().request(QStringLiteral("GET"), path, std::nullopt, std::move(query));
  co_return messagesOf(answer);
}

QCoro::Task<std::optional<QList<Message>>> CommunityLiveApi::channelThreads(QString channelId) {
  const QString path = apiPath({QStringLiteral("channels"), channelId, QStringLiteral("threads")});
  const Json answer = co_await api().request(QStringLiteral("GET"), path);
  // The list may be the whole answer or sit under "threads". An empty list in either place gives
  // an empty result, while none means neither shape was found.
  if (answer.is_array()) co_return messagesOf(answer);
  const Json& threads = field(answer, "threads");
  if (threads.is_array()) co_return messagesOf(threads);
  co_return std::nullopt;
}

QCoro::Task<std::optional<GuildOnboarding>> CommunityLiveApi::guildOnboarding(QString guildId) {
  const QString path = apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("onboarding")});
  Json answer = co_await api().request(QStringLiteral("GET"), path);
  co_return GuildOnboarding::from(std::move(answer));
}

QCoro::Task<Message> CommunityLiveApi::createMessagePoll(QString channelId, Json poll) {
  const QString path = apiPath({QStringLiteral("channels"), channelId, QStringLiteral("polls")});
  const Json answer = co_await api().request(QStringLiteral("POST"), path, std::move(poll));
  co_return Message(object(answer));
}

QCoro::Task<Json> CommunityLiveApi::updateMessagePoll(QString channelId, QString pollId,
                                                      std::optional<QList<int>> options) {
  // Only the ids need encoding; the fixed words "votes" and "end" are appended after the slash.
  const QString base =
      apiPath({QStringLiteral("channels"), channelId, QStringLiteral("polls"), pollId}) + QLatin1Char('/');
  Json answer;
  // Presence decides, not content: an empty list still sends a vote with no options, and only an
  // absent one ends the poll.
  if (options) {
    Json body = Json::object();
    // Created up front so that an empty selection is sent as [] rather than left out. Indexes 0
    // and 2 give [0,2].
    body["options"] = Json::array();
    for (int index : *options) body["options"].push_back(index);
    answer = co_await api().request(QStringLiteral("PUT"), base + QStringLiteral("votes"), std::move(body));
  } else {
    answer = co_await api().request(QStringLiteral("POST"), base + QStringLiteral("end"));
  }
  // The answer may wrap the poll under "poll" or be the poll itself.
  const Json& poll = field(answer, "poll");
  if (!poll.is_null()) co_return object(poll);
  co_return object(answer);
}

QCoro::Task<void> CommunityLiveApi::saveGuildOnboarding(QString guildId, bool enabled, Json questions) {
  Json body = Json::object();
  body["enabled"] = enabled;
  // Anything other than a list, null included, is sent as an empty list, so the body keeps its
  // shape.
  body["questions"] = questions.is_array() ? std::move(questions) : Json::array();
  const QString path = apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("onboarding")});
  co_await api().request(QStringLiteral("PUT"), path, std::move(body));
}

QCoro::Task<void> CommunityLiveApi::answerGuildOnboarding(QString guildId, Json answers) {
  Json body = Json::object();
  // The same rule for a map: other values are sent as {}.
  body["answers"] = answers.is_object() ? std::move(answers) : Json::object();
  const QString path =
      apiPath({QStringLiteral("guilds"), guildId, QStringLiteral("onboarding"), QStringLiteral("answers")});
  co_await api().request(QStringLiteral("PUT"), path, std::move(body));
}

}  // namespace kivora
