#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

#include "model/records/message_poll.h"
#include "model/records/thread_summary.h"
#include "model/records/user.h"
#include "model/shared_json.h"

namespace kivora {

class Message {
 public:
  Message() = default;
  explicit Message(Json json) : json_(std::move(json)), threadReply_(readsAsThreadReply(json_.get())) {}
  explicit Message(SharedJson json) : json_(std::move(json)), threadReply_(readsAsThreadReply(json_.get())) {}

  const Json& json() const { return json_.get(); }
  const SharedJson& shared() const { return json_; }

  QString id() const;
  QString channelId() const;
  QString content() const;
  // "created_at"; 1970-01-01T00:00:00Z when missing or unreadable, so that
  // sorting and grouping always have a value.
  QDateTime time() const;
  // Shares the message's map; an empty user when "author" is no map.
  User author() const;
  // Every element's text (null gives the empty text); empty when no list.
  QStringList mentions() const;
  // Set on a reply inside a thread.
  std::optional<QString> threadRootId() const;
  // Whether "thread_root_id" names a thread: read once, as histories ask it
  // of every message each time they are listed.
  bool threadReply() const { return threadReply_; }
  std::optional<ThreadSummary> thread() const;
  std::optional<MessagePoll> poll() const;

  // Whether this message is drawn under the header of previous: same author,
  // less than 300 whole seconds apart, not a reply, same raw type.
  bool groupsWith(const Message& previous) const;

 private:
  static bool readsAsThreadReply(const Json& json);

  SharedJson json_;
  bool threadReply_ = false;
};

}  // namespace kivora
