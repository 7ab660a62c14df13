#pragma once
// The REST calls behind threads, message polls and guild onboarding. Each is
// one HttpApi request with its headers, session rules and failures.
#include <QList>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include "data/http_api.h"
#include "model/json.h"
#include "model/records/guild_onboarding.h"
#include "model/records/message.h"

namespace kivora {

class CommunityLiveApi {
 public:
  explicit CommunityLiveApi(HttpApi& api) : api_(&api) {}

  // GET /channels/{id}/messages?thread=&limit=50[&before=]
  QCoro::Task<QList<Message>> threadMessages(QString channelId, QString rootId,
                                             std::optional<QString> before = std::nullopt);
  // The thread roots; none when the answer holds no list.
  QCoro::Task<std::optional<QList<Message>>> channelThreads(QString channelId);
  QCoro::Task<std::optional<GuildOnboarding>> guildOnboarding(QString guildId);
  QCoro::Task<Message> createMessagePoll(QString channelId, Json poll);
  // With options: a vote (PUT .../votes); without: ends the poll (POST .../end).
  QCoro::Task<Json> updateMessagePoll(QString channelId, QString pollId, std::optional<QList<int>> options);
  QCoro::Task<void> saveGuildOnboarding(QString guildId, bool enabled, Json questions);
  // answers: question id -> option ids.
  QCoro::Task<void> answerGuildOnboarding(QString guildId, Json answers);

 private:
  HttpApi& api();
  QPointer<HttpApi> api_;
};

}  // namespace kivora
