// Polls in chat: a poll is a message of type "poll" whose "poll" holds the
// question, the options with their vote counts, and whether it is closed.
// Who chose what stays with the service; the caller's own choice travels as
// "me" in the answers to the caller only.
//   POST /channels/:channel_id/polls   {"question", "options": [{"text",
//        "emoji"?}], "duration_hours"?, "allow_multiple"?, "is_decision"?,
//        "anonymous"?, "nonce"?} -> the poll message (MESSAGE_CREATE)
//   PUT  /channels/:channel_id/polls/:poll_id/votes {"options": [indices]}
//        -> {"poll"}; an empty list takes the vote back
//   POST /channels/:channel_id/polls/:poll_id/end  (the author) -> {"poll"}
//   GET  /channels/:channel_id/polls/:poll_id/voters -> [{"user", "options"}]
//        (the first 100; a public poll only)
// Each change is told as MESSAGE_POLL_UPDATE to everyone who sees the
// channel, and as MESSAGE_POLL_SELF_UPDATE (with "me") to the voter.
#include "areas/messages/messages_rules.h"
#include "areas/messages/messages_state.h"
#include "core/dev_service.h"
#include "core/guards.h"
#include "core/route_module.h"
#include "store/community_rules.h"

#include <QDateTime>
#include <algorithm>

namespace kivora::devservice {

namespace {

constexpr qsizetype kMaxQuestion = 300;
constexpr qsizetype kMaxOptionText = 55;
constexpr size_t kMaxPollAnswers = 10;
constexpr qint64 kDefaultHours = 24;
constexpr qint64 kMaxHours = 768;

struct PollTarget {
  QString channelId;
  Json* message = nullptr;
};

bool ended(const Json& poll) {
  if (member(poll, "closed") == true) return true;
  const QDateTime expires = QDateTime::fromString(text(poll, "expires_at"), Qt::ISODateWithMs);
  return expires.isValid() && expires <= QDateTime::currentDateTimeUtc();
}

// The poll message of ":poll_id" in a channel the caller sees.
Checked<PollTarget> requirePoll(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  Json* message = findMessage(ctx.service.store(), channel->id, ctx.param(QStringLiteral("poll_id")));
  if (!message || !member(*message, "poll").is_object()) return Reply::notFound(QStringLiteral("Unknown poll."));
  return PollTarget{channel->id, message};
}

Json withMe(Json poll, const QList<int>& mine) {
  Json me = Json::array();
  for (int option : mine) me.push_back(option);
  poll["me"] = std::move(me);
  return poll;
}

// Counts the votes into the message's poll and tells everyone.
Json recount(RequestContext& ctx, const PollTarget& target) {
  const QString pollId = text(*target.message, "id");
  const auto& votes = ctx.service.store().area<MessagesState>().pollVotes[pollId];
  Json& poll = (*target.message)["poll"];
  for (Json& option : poll["options"]) {
    const int index = text(option, "idx").toInt();
    qint64 count = 0;
    for (const auto& [user, chosen] : votes) count += chosen.contains(index) ? 1 : 0;
    option["votes"] = count;
  }
  poll["total_voters"] = qint64(votes.size());
  const Json event{{"channel_id", utf8(target.channelId)}, {"message_id", utf8(pollId)}, {"poll", poll}};
  ctx.service.gateway().dispatchToChannel(QStringLiteral("MESSAGE_POLL_UPDATE"), event, target.channelId);
  auto mine = votes.find(ctx.userId);
  Json own = withMe(poll, mine == votes.end() ? QList<int>() : mine->second);
  Json selfEvent = event;
  selfEvent["poll"] = own;
  ctx.service.gateway().dispatch(QStringLiteral("MESSAGE_POLL_SELF_UPDATE"), selfEvent, {ctx.userId});
  return own;
}

Reply create(RequestContext& ctx) {
  auto channel = requireVisibleChannel(ctx);
  if (!channel) return channel.refusal();
  if (auto body = requireObjectBody(ctx); !body) return body.refusal();
  const QString question = text(ctx.body, "question").trimmed();
  if (question.isEmpty() || question.size() > kMaxQuestion)
    return Reply::badRequest(QStringLiteral("A question of up to 300 characters is required."));
  const Json& given = member(ctx.body, "options");
  if (!given.is_array() || given.empty() || given.size() > kMaxPollAnswers)
    return Reply::badRequest(QStringLiteral("A poll has one to ten options."));
  Json options = Json::array();
  for (const Json& o : given) {
    const QString optionText = text(o, "text").trimmed();
    if (optionText.isEmpty() || optionText.size() > kMaxOptionText)
      return Reply::badRequest(QStringLiteral("Each option needs a text of up to 55 characters."));
    Json option{{"idx", qint64(options.size())}, {"votes", 0}, {"text", utf8(optionText)}};
    if (!text(o, "emoji").trimmed().isEmpty()) option["emoji"] = utf8(text(o, "emoji").trimmed());
    options.push_back(std::move(option));
  }
  const Json& hours = member(ctx.body, "duration_hours");
  if (!hours.is_null() && (!hours.is_number_integer() || hours.get<qint64>() < 1 || hours.get<qint64>() > kMaxHours))
    return Reply::badRequest(QStringLiteral("\"duration_hours\" must be a whole number from 1 to 768."));
  const qint64 duration = hours.is_null() ? kDefaultHours : hours.get<qint64>();

  Store& store = ctx.service.store();
  Json message = newMessage(store, channel->id, ctx.userId, QString(), "poll");
  message["poll"] =
      Json{{"question", utf8(question)},
           {"allow_multiple", member(ctx.body, "allow_multiple") == true},
           {"is_decision", member(ctx.body, "is_decision") == true},
           {"anonymous", member(ctx.body, "anonymous") != false},
           {"closed", false},
           {"expires_at", utf8(QDateTime::currentDateTimeUtc().addSecs(duration * 3600).toString(Qt::ISODateWithMs))},
           {"total_voters", 0},
           {"options", std::move(options)}};
  if (!member(ctx.body, "nonce").is_null()) message["nonce"] = member(ctx.body, "nonce");
  store.messages(channel->id).push_back(message);
  if (channel->record) (*channel->record)["last_message_id"] = message["id"];
  // Like any message, a poll is read by the one who wrote it.
  store.markRead(ctx.userId, channel->id, text(message, "id"));
  ctx.service.gateway().dispatchToChannel(QStringLiteral("MESSAGE_CREATE"), message, channel->id);
  message["poll"] = withMe(message["poll"], {});
  return Reply::json(message);
}

Reply vote(RequestContext& ctx) {
  auto target = requirePoll(ctx);
  if (!target) return target.refusal();
  const Json& poll = member(*target->message, "poll");
  if (ended(poll)) return Reply::error(409, QStringLiteral("poll_closed"), QStringLiteral("The poll has ended."));
  const Json& given = member(ctx.body, "options");
  if (!given.is_array()) return Reply::badRequest(QStringLiteral("\"options\" must be a list of option indices."));
  const qsizetype optionCount = qsizetype(member(poll, "options").size());
  QList<int> chosen;
  for (const Json& o : given) {
    if (!o.is_number_integer() || o.get<qint64>() < 0 || o.get<qint64>() >= optionCount)
      return Reply::badRequest(QStringLiteral("Unknown option."));
    if (!chosen.contains(o.get<int>())) chosen << o.get<int>();
  }
  if (chosen.size() > 1 && member(poll, "allow_multiple") != true)
    return Reply::badRequest(QStringLiteral("This poll takes one option."));
  std::sort(chosen.begin(), chosen.end());
  auto& votes = ctx.service.store().area<MessagesState>().pollVotes[text(*target->message, "id")];
  if (chosen.isEmpty())
    votes.erase(ctx.userId);
  else
    votes[ctx.userId] = chosen;
  return Reply::json(Json{{"poll", recount(ctx, *target)}});
}

Reply end(RequestContext& ctx) {
  auto target = requirePoll(ctx);
  if (!target) return target.refusal();
  if (text(member(*target->message, "author"), "id") != ctx.userId)
    return Reply::forbidden(QStringLiteral("Only the author ends a poll."));
  (*target->message)["poll"]["closed"] = true;
  return Reply::json(Json{{"poll", recount(ctx, *target)}});
}

Reply voters(RequestContext& ctx) {
  auto target = requirePoll(ctx);
  if (!target) return target.refusal();
  // Who chose what is told only for a poll made public.
  if (member(member(*target->message, "poll"), "anonymous") != false)
    return Reply::forbidden(QStringLiteral("The votes of this poll are anonymous."));
  const auto& votes = ctx.service.store().area<MessagesState>().pollVotes[text(*target->message, "id")];
  Json list = Json::array();
  for (const auto& [user, chosen] : votes) {
    if (list.size() >= 100) break;
    Json options = Json::array();
    for (int option : chosen) options.push_back(option);
    list.push_back(Json{{"user", ctx.service.store().publicUser(user)}, {"options", std::move(options)}});
  }
  return Reply::json(list);
}

// The knob "polls.unavailable" true answers every poll call 405, as a
// service without polls does.
Reply unlessUnavailable(RequestContext& ctx, Reply (*route)(RequestContext&)) {
  if (ctx.service.knobs().flag(QStringLiteral("polls.unavailable")))
    return Reply::error(405, QStringLiteral("method_not_allowed"), QStringLiteral("No polls here."));
  return route(ctx);
}

RouteModule pollsRoutes("polls", [](DevService& s) {
  s.store().addArea<MessagesState>();
  s.api("POST", "/channels/:channel_id/polls", [](RequestContext& ctx) { return unlessUnavailable(ctx, create); });
  s.api("PUT", "/channels/:channel_id/polls/:poll_id/votes",
        [](RequestContext& ctx) { return unlessUnavailable(ctx, vote); });
  s.api("POST", "/channels/:channel_id/polls/:poll_id/end",
        [](RequestContext& ctx) { return unlessUnavailable(ctx, end); });
  s.api("GET", "/channels/:channel_id/polls/:poll_id/voters",
        [](RequestContext& ctx) { return unlessUnavailable(ctx, voters); });
});

}  // namespace

}  // namespace kivora::devservice
