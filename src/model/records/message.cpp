/*
 * Reads a chat message out of its shared map at each call and decides when two neighbours are
 * drawn under one header. Nested authors share the map, while thread summaries and polls are
 * copied out into their own structs.
 */
#include "model/records/message.h"

#include "model/iso_time.h"

namespace kivora {

QString Message::id() const { return stringAt(json(), "id"); }
QString Message::channelId() const { return stringAt(json(), "channel_id"); }
QString Message::content() const { return stringAt(json(), "content"); }

QDateTime Message::time() const {
  auto t = parseIsoTime(field(json(), "created_at"));
  return t ? *t : epochUtc();
}

// Building the User also runs User::learnArt(), so asking for an author can add entries to the
// process-wide art table.
User Message::author() const { return User(json_.member("author")); }

QStringList Message::mentions() const {
  QStringList out;
  const Json& list = field(json(), "mentions");
  if (!list.is_array()) return out;
  out.reserve(static_cast<qsizetype>(list.size()));
  for (const auto& e : list) out.push_back(string(e));
  return out;
}

// Static and given the map because the constructors call it while initialising the members: json_
// must stay declared before threadReply_, or it would read a map not yet built.
bool Message::readsAsThreadReply(const Json& json) { return !string(field(json, "thread_root_id")).isEmpty(); }

std::optional<QString> Message::threadRootId() const {
  QString root = stringAt(json(), "thread_root_id");
  if (root.isEmpty()) return std::nullopt;
  return root;
}

std::optional<ThreadSummary> Message::thread() const {
  const Json& t = field(json(), "thread");
  if (!t.is_object()) return std::nullopt;
  return ThreadSummary(t);
}

std::optional<MessagePoll> Message::poll() const {
  const Json& p = field(json(), "poll");
  // Both must hold: a "poll" map on a message of another type is ignored, and so is the type
  // without a map.
  if (!isText(field(json(), "type"), "poll") || !p.is_object()) return std::nullopt;
  return MessagePoll(p);
}

bool Message::groupsWith(const Message& previous) const {
  if (stringAt(field(json(), "author"), "id") != stringAt(field(previous.json(), "author"), "id")) return false;
  const qint64 gapMs = time().toMSecsSinceEpoch() - previous.time().toMSecsSinceEpoch();
  // Whole seconds truncated toward zero: 299.9 s groups, 300 s does not.
  const qint64 gapSeconds = gapMs / 1000;
  // Checked on both sides because previous may carry the later time: -300 s splits just as 300 s
  // does.
  if (gapSeconds >= 300 || gapSeconds <= -300) return false;
  if (!field(json(), "reply_to").is_null()) return false;
  // Compares the raw values, so types this client does not know still group with their own kind.
  return field(json(), "type") == field(previous.json(), "type");
}

}  // namespace kivora
