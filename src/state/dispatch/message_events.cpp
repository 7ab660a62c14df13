// Gateway events that keep the loaded conversations in step: new, edited and
// deleted messages and thread replies, reactions, polls, announcements,
// library items, people typing and read markers.
#include "model/async/detach.h"
#include "state/desktop/desktop_area.h"
#include "state/dispatch/event_handlers.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"

namespace kivora {

namespace {

using dispatch::Frame;
using dispatch::sameId;
using dispatch::sameText;

// Applies each payload to what is held in memory: the messages area keeps channel messages, while
// the community area keeps the channel records, the open thread and the people typing. Messages
// split on thread_root_id, with onMessage taking those without a root and onThreadMessage the
// replies. Handlers whose change touches a small part of the screen ask _scheduleGateway for a
// frame or a single signal and return false; others return true. The small helpers compare JSON
// values in place, since messages arrive often and building strings for them costs time.
bool readsNull(const Json& value) { return value.is_null() || value.is_discarded(); }

// Whether the value reads as the empty text, without building it: only null
// and "" do (a number, flag, map or list always prints as something).
bool readsEmpty(const Json& value) {
  if (readsNull(value)) return true;
  return value.is_string() && value.get_ref<const std::string&>().empty();
}

// A missing, null or "" root means an ordinary channel message, so both message handlers draw the
// line at the same place.
bool hasThreadRoot(const Json& message) { return !readsEmpty(field(message, "thread_root_id")); }

// A new message counts as seen when the window is active, its channel is open, no older stretch of
// messages is being browsed and the page is chat or voice. If one of these fails, onMessage marks
// the channel unread.
bool inUsersView(const KivoraState& s, const Json& message) {
  const QString& page = s.navigation().page();
  return s.desktop().windowActive() && dispatch::namesOpenChannel(s, field(message, "channel_id")) &&
         !s.messages().browsingMessageContext() && (page == QLatin1String("chat") || page == QLatin1String("voice"));
}

// Whether the text holds "<@" + userId + ">". The search runs on the UTF-8
// bytes: the markers are ASCII, which never occurs inside a multi-byte
// sequence, so a match there is a match in the decoded text.
bool containsMention(std::string_view text, std::string_view userId) {
  for (std::size_t at = text.find("<@"); at != std::string_view::npos; at = text.find("<@", at + 1)) {
    const std::string_view rest = text.substr(at + 2);
    // The strict size test keeps rest[userId.size()] in range. The closing '>' is compared so that
    // a longer id does not match: for user 12, "<@123>" leaves "123>", whose third character is
    // '3', while "<@12>" matches.
    if (rest.size() > userId.size() && rest.substr(0, userId.size()) == userId && rest[userId.size()] == '>')
      return true;
  }
  return false;
}

// Goes from the cheapest sign to the dearest: the everyone flag, the listed ids, and the search
// through the text last.
bool mentionsUser(const Json& message, const Json& userId) {
  if (isTrue(message, "mention_everyone")) return true;
  const Json& mentions = field(message, "mentions");
  if (mentions.is_array())
    for (const Json& m : mentions)
      if (sameText(m, userId)) return true;
  const Json& content = field(message, "content");
  if (content.is_string() && userId.is_string())
    return containsMention(content.get_ref<const std::string&>(), userId.get_ref<const std::string&>());
  // Content or an id that is not a text: compare their text forms.
  return string(content).contains(QStringLiteral("<@") + string(userId) + QLatin1Char('>'));
}

}  // namespace

// Serves both new and edited messages. An edit replaces the held copy, but the read mark, unread
// flag and mention count move for MESSAGE_CREATE alone, so editing an old message does not make
// its channel unread again.
bool dispatch::onMessage(KivoraState& s, const Frame& f) {
  if (hasThreadRoot(f.d)) return false;
  if (readsEmpty(field(f.d, "id")) || readsEmpty(field(f.d, "channel_id"))) {
    // Nothing to file it under; it can only be a malformed event.
    s.desktop().updateBadge();
    s._scheduleGateway(s.unreadSignal());
    return false;
  }
  MessagesArea& messages = s.messages();
  // The frame is const, so the payload is copied into the message. The reference json below points
  // into that copy and holds as long as message does.
  const Message message{Json(f.d)};
  const Json& json = message.json();
  messages._upsert(message);
  const bool created = f.name == "MESSAGE_CREATE";
  if (created) messages._refreshUnreadSummaryForMessage();
  const bool own = sameText(field(field(json, "author"), "id"), dispatch::signedInUserId(s));
  // One's own message, from this device or another, never leaves its
  // channel unread: the read mark follows it.
  if (created && own) messages.readUpToOwnMessage(message);
  // This also applies to the open channel when the window is inactive or older messages are on
  // screen. A mention raises the count by one, so a held 2 becomes 3; a message without one sets
  // just the unread flag.
  if (created && !own && !inUsersView(s, json)) {
    const Json& id = field(json, "id");
    const bool mention = mentionsUser(json, dispatch::signedInUserId(s));
    s.community().editChannel(field(json, "channel_id"), [&](Json& c) {
      dispatch::assignValue(c["last_message_id"], id);
      c["unread"] = true;
      if (mention) c["mention_count"] = whole(field(c, "mention_count")) + 1;
      return true;
    });
  }
  // One buffer per thread serves message after message, so a busy channel does not need a new
  // string each time. Its content lasts until the next message on this thread.
  thread_local QString channelKey;
  messages.cacheAtFrame(dispatch::textInto(channelKey, field(json, "channel_id")));
  // A message in the open channel returns true. For other channels the badge and the unread signal
  // are enough, so the handler asks for these itself and returns false.
  if (dispatch::namesOpenChannel(s, field(json, "channel_id"))) return true;
  s.desktop().updateBadge();
  s._scheduleGateway(s.unreadSignal());
  return false;
}

bool dispatch::onMessageDelete(KivoraState& s, const Frame& f) {
  const Json& channelId = field(f.d, "channel_id");
  const Json& id = field(f.d, "id");
  if (ThreadConversation* thread = s.community().activeThread()) {
    // Deleting the message a thread hangs on closes the open thread. Both channel and message must
    // match, and this is settled before the message is removed.
    if (sameId(channelId, thread->root.channelId()) && sameId(id, thread->root.id()))
      s.community().setActiveThread(nullptr);
  }
  detach(s.messages().refreshUnreadSummary(), "unread summary");
  s.messages().removeMessage(string(channelId), id);
  return true;
}

bool dispatch::onThreadMessage(KivoraState& s, const Frame& f) {
  if (!hasThreadRoot(f.d)) return false;
  const Message reply{Json(f.d)};
  s.messages()._upsert(reply);
  ThreadConversation* thread = s.community().activeThread();
  // The check at the top has turned away messages without a root, and this dereference relies on
  // it. The reply is stored in any case, but a frame is asked for just when its thread is the open
  // one.
  if (thread && thread->root.id() == *reply.threadRootId()) s._scheduleGateway();
  return false;
}

bool dispatch::onThreadMessageDelete(KivoraState& s, const Frame& f) {
  ThreadConversation* thread = s.community().activeThread();
  // removeReply stands last in the chain, so it runs on the matching thread alone, and its result
  // decides whether a frame is due: a reply that was not held causes none.
  if (thread && sameId(field(f.d, "channel_id"), thread->root.channelId()) &&
      sameId(field(f.d, "thread_root_id"), thread->root.id()) && thread->removeReply(stringAt(f.d, "id")))
    s._scheduleGateway();
  return false;
}

bool dispatch::onThreadUpdate(KivoraState& s, const Frame& f) {
  s.community().applyThreadSummary(stringAt(f.d, "channel_id"), stringAt(f.d, "root_id"), field(f.d, "thread"));
  return true;
}

namespace {

// Builds a changed copy and leaves the held message as it was. mine tells whether the signed-in
// user reacted, and so whether the "me" flag may change.
Message withReaction(const Message& held, const Frame& f, bool mine) {
  const bool add = f.name == "REACTION_ADD";
  const QString emoji = stringAt(f.d, "emoji");
  Json reactions = Json::array();
  for (Json& r : objects(field(held.json(), "reactions"))) reactions.push_back(std::move(r));
  // Points into reactions, so the array must not grow while it is in use. The push_back below runs
  // just when nothing was found.
  Json* found = nullptr;
  for (Json& r : reactions) {
    if (stringAt(r, "emoji") == emoji) {
      found = &r;
      break;
    }
  }
  // An emoji seen for the first time starts at 1. Removing one that is not listed changes nothing.
  if (!found && add) {
    reactions.push_back(Json{{"emoji", emoji.toStdString()}, {"count", 1}, {"me", mine}});
  } else if (found) {
    (*found)["count"] = whole(field(*found, "count")) + (add ? 1 : -1);
    if (mine) (*found)["me"] = add;
    Json kept = Json::array();
    for (Json& r : reactions)
      if (whole(field(r, "count")) >= 1) kept.push_back(std::move(r));
    reactions = std::move(kept);
  }
  Json next = held.json();
  next["reactions"] = std::move(reactions);
  return Message(std::move(next));
}

}  // namespace

bool dispatch::onReaction(KivoraState& s, const Frame& f) {
  const QString channelId = stringAt(f.d, "channel_id");
  const QString messageId = stringAt(f.d, "message_id");
  const bool mine = sameId(field(f.d, "user_id"), dispatch::signedInUserId(s));
  std::optional<Message> edited = s.messages().editHeldMessage(
      channelId, messageId, [&](const Message& held) { return withReaction(held, f, mine); });
  if (!edited) {
    // The store holds none: the open thread's or an attention record's copy.
    edited = s.community().editHeldMessage(channelId, messageId,
                                           [&](const Message& held) { return withReaction(held, f, mine); });
    // Neither area holds the message, so there is nothing to redraw for it; the reaction is not
    // kept for later.
    if (!edited) return true;
  }

  s.community().threadMessageChanged(*edited);
  const std::optional<QString> root = edited->threadRootId();
  // A reply in a thread is not part of the channel's own list, so the channel is told of a change
  // just when the message has no root.
  if (!root || root->isEmpty()) s.messages()._messageChanged(edited->channelId());
  return true;
}

bool dispatch::onPoll(KivoraState& s, const Frame& f) {
  const QString channelId = stringAt(f.d, "channel_id");
  s.community().applyPoll(channelId, stringAt(f.d, "message_id"), object(field(f.d, "poll")));
  // The attention list is reloaded for the open channel when the account's own poll state changed
  // or the poll closed. Votes that do neither update the poll without a new request.
  if (dispatch::namesOpenChannel(s, field(f.d, "channel_id")) &&
      (f.name == "MESSAGE_POLL_SELF_UPDATE" || isTrue(field(f.d, "poll"), "closed")))
    detach(s.community().loadChatAttention(channelId), "attention reload");
  return true;
}

bool dispatch::onAnnouncement(KivoraState& s, const Frame& f) {
  s.community().applyAnnouncement(stringAt(f.d, "channel_id"), stringAt(f.d, "message_id"),
                                  object(field(f.d, "announcement")));
  return true;
}

bool dispatch::onLibraryItem(KivoraState& s, const Frame& f) {
  s.messages().refreshLibraryItem(field(f.d, "channel_id"), field(f.d, "library_id"), field(f.d, "library"));
  return true;
}

bool dispatch::onTypingStart(KivoraState& s, const Frame& f) {
  // Typing is followed for the open channel alone, and the person's own typing on another device
  // is left out.
  if (!dispatch::namesOpenChannel(s, field(f.d, "channel_id"))) return false;
  const Json& userValue = field(f.d, "user_id");
  if (userValue.is_null() || sameText(userValue, dispatch::signedInUserId(s))) return false;
  if (readsEmpty(userValue)) return false;
  const Json& displayName = field(f.d, "display_name");
  PessoaDigitando person;
  person.userId = string(userValue);
  // Without a display name the user id stands in, so the entry has some text to show.
  person.displayName = readsNull(displayName) ? person.userId : string(displayName);
  person.estiloId = string(field(f.d, "estilo_id"));
  s.community().receiveTyping(std::move(person));
  return false;
}

bool dispatch::onTypingStyle(KivoraState& s, const Frame& f) {
  s.community()._removeTyping(stringAt(f.d, "user_id"));
  s.community().invalidateTypingStyles();
  return false;
}

bool dispatch::onReadState(KivoraState& s, const Frame& f) {
  const Json& channelId = field(f.d, "channel_id");
  s.messages()._channelChanged(string(channelId));
  s._scheduleGateway(s.unreadSignal());
  // The held summary is dropped before the refresh starts, so the old counts do not stand in while
  // the new ones load.
  s.messages().dropUnreadSummary();
  detach(s.messages().refreshUnreadSummary(), "unread summary");
  const QString lastRead = stringAt(f.d, "last_read_id");
  const Json& mentions = field(f.d, "mention_count");
  s.community().editChannel(channelId, [&](Json& c) {
    const QString held = stringAt(c, "last_read_id");
    // A read marker never moves back.
    if (!held.isEmpty() && MessagesArea::_atOrBefore(lastRead, held)) return false;
    c["last_read_id"] = lastRead.toStdString();
    const QString last = stringAt(c, "last_message_id");
    // With last message 50, a marker at 50 clears the flag and one at 40 leaves the channel
    // unread. A channel without a last message counts as read.
    c["unread"] = !last.isEmpty() && !MessagesArea::_atOrBefore(last, lastRead);
    // An event without a count resets the mentions to zero.
    c["mention_count"] = mentions.is_null() ? Json(0) : mentions;
    return true;
  });
  return true;
}

bool dispatch::onUnreadState(KivoraState& s, const Frame&) {
  detach(s.messages().refreshUnreadSummary(), "unread summary");
  return true;
}

}  // namespace kivora
