#pragma once
// Messages: the loaded history of each channel and its cache in the
// preference store, history paging and the context window around one
// message, sending, the actions on one message, the read state and the
// unread summary, the composer's drafts, and the revisions the conversation
// views rebuild on. Definitions, one concern per file:
//   messages_area.cpp   construction, the context window's state, the gateway
//                       frame's share, drafts, reset
//   message_store.cpp   the per-channel lists and their index, the copies of
//                       a message, the preference cache, discarding
//   paging.cpp          older pages and context-window pages
//   sending.cpp         sendMessage
//   actions.cpp         messageAction
//   read_state.cpp      acknowledge and the unread summary
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/async/shared_task.h"
#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/message.h"
#include "services/composer/session_text_drafts.h"
#include "state/messages/message_context_window.h"
#include "state/messages/message_id_keys.h"
#include "state/state_area.h"

namespace kivora {

// What a send carries beside its text and the message it answers.
struct MessageDraft {
  // Files the composer uploaded beforehand.
  QStringList attachments;
  // The account that wrote the draft; compared here, never sent.
  std::optional<QString> expectedUserId;
  // An item of the user's media library sent instead of text, and its kind
  // ("gif", "sticker" or "sound").
  std::optional<QString> libraryId;
  std::optional<QString> libraryKind;
  // The caller's identifier of this send.
  std::optional<QString> nonce;
  // The thread root when replying inside the open thread.
  std::optional<QString> threadRootId;
  // Where the message goes; none: the open channel.
  std::optional<Channel> target;
};

// What became of one send: whether the service took the message, and its
// copy as filed here (none when the account or the access to messages
// changed while it was on its way). Not sent means nothing reached the
// service: no channel, nothing to send, or the send permission was gone.
struct SendOutcome {
  bool sent = false;
  std::optional<Message> message;
};

class MessagesArea final : public StateArea {
  Q_OBJECT
 public:
  // Messages per page, and the newest messages of a channel kept on disk.
  static constexpr int kPageSize = 50;
  static constexpr qsizetype kCachedMessages = 50;

  explicit MessagesArea(KivoraState& root);

  // Every channel's loaded messages, in time order.
  const QHash<QString, QList<Message>>& messageCache() const { return messageCache_; }
  // The messages the service delivered this session.
  const MessageIdSet& knownMessageIds() const { return knownMessageIds_; }
  // Moves with every change of what the user may read; work started before
  // a move drops its answer.
  qint64 messageAccessGeneration() const { return _messageAccessGeneration_; }
  // Whether the channel's history was thrown away this session.
  bool historyDiscarded(const QString& channelId) const { return _historyDiscarded_.contains(channelId); }
  // Whether older pages reached the channel's first message.
  bool historyComplete(const QString& channelId) const { return _historyComplete_.contains(channelId); }
  const std::optional<MessageContextWindow>& messageContext() const { return messageContext_; }
  // Moves whenever another window is installed: a window held by value has
  // no identity of its own.
  qint64 messageContextSerial() const { return _messageContextSerial_; }
  // The message the context window is opened around.
  const std::optional<QString>& messageContextTarget() const { return _messageContextTarget_; }
  const std::optional<QString>& jumpMessageId() const { return jumpMessageId_; }
  // The conversation landed on the jump's message: a plain write, no
  // notification (the view that clears it is the one that asked).
  void _clearJumpMessageId() { jumpMessageId_.reset(); }
  // The open chat scrolls to this message of its history.
  void jumpTo(const QString& messageId);
  bool loadingMessageContext() const { return loadingMessageContext_; }
  const std::optional<Json>& unreadSummary() const { return unreadSummary_; }
  // Moves whenever another summary is held or the held one is dropped, so a
  // reader can keep an index of it.
  qint64 unreadSummarySerial() const { return _unreadSummarySerial_; }
  bool loadingUnreadSummary() const { return _loadingUnreadSummary_; }
  qint64 unreadSummaryGeneration() const { return _unreadSummaryGeneration_; }
  // Moves when a direct message's send state is learnt some other way than
  // its own lookup, so a running lookup drops its answer.
  qint64 dmSendStateGeneration() const { return _dmSendStateGeneration_; }
  const SessionTextDrafts& drafts() const { return drafts_; }

  // ---- the store (message_store.cpp) ------------------------------------------
  // What the conversation view shows for the open channel: the context
  // window's top-level messages while one of this channel is shown, else the
  // channel's history. A snapshot: the store may change right after.
  QList<Message> messages() const;
  // Inserts or replaces a message in every copy the state holds; no
  // notification, no persistence.
  void _upsert(const Message& message);
  // Writes the channel's last 50 messages to the preference store.
  void _cache(const QString& channelId);
  // Forgets everything held for the channel, notifies, removes its cache.
  QCoro::Task<void> _discardChannelHistory(QString channelId);
  void _messageChanged(const QString& channelId);
  void _channelChanged(const QString& channelId);
  // The revisions of the open channel, and of any channel.
  qint64 messageRevision() const;
  qint64 channelRevision() const;
  qint64 messageRevision(const QString& channelId) const { return _messageRevisions_.value(channelId); }
  qint64 channelRevision(const QString& channelId) const { return _channelRevisions_.value(channelId); }
  // Whether message id a is at or before b (numeric for decimal ids).
  static bool _atOrBefore(const QString& a, const QString& b);
  // Deep equality of two decoded values; maps compare without their order.
  static bool _sameJson(const Json& a, const Json& b);
  // The guild channel or direct message with that id, when it may be read.
  std::optional<Channel> _readableChannel(const QString& channelId) const;
  // The held copies of one message in the channel's history and the
  // context window (the community area adds its own).
  QList<Message> heldCopies(const QString& channelId, const QString& messageId) const;
  // Replaces every held message of the histories and the context window
  // that `rewrite` gives a new copy of (none keeps it): each changed
  // channel's revision steps and its cache is written at the next frame;
  // no notification.
  // With `person`, only histories that ever held that author or quoted
  // author are read.
  void rewriteHeldMessages(const std::function<std::optional<Json>(const Json&)>& rewrite,
                           std::optional<QString> person = std::nullopt);
  // Replaces every held copy of one message, here and in the community
  // area's thread and attention records; the number replaced.
  int replaceHeldCopies(const QString& channelId, const QString& messageId,
                        const std::function<Message(const Message&)>& edit);
  // An answer's messages without the thread replies, ascending by time.
  static QList<Message> topLevelPage(const Json& answer);

  // Opening a channel: the history kept on disk when none is held, and the
  // newest page merged over the held list (messages newer than the page
  // survive); true when the list or its discarded mark changed.
  void restoreCachedHistory(const QString& channelId);
  bool applyNewestPage(const QString& channelId, QList<Message> page);
  // A refusal of the channel: the discarded mark (true when it is new), and
  // the held and persisted history dropped (true when a list was held).
  bool markHistoryDiscarded(const QString& channelId);
  bool dropHeldHistory(const QString& channelId);
  // Merges an older page by id, held copies winning.
  void mergeOlderPage(const QString& channelId, const QList<Message>& page);

  // Removes a deleted message from the history and the context window.
  void removeMessage(const QString& channelId, const Json& messageId);
  // Replaces the first held copy (history, then context window) of a
  // message with `edit`'s result; the new copy, or none when none is held.
  std::optional<Message> editHeldMessage(const QString& channelId, const QString& messageId,
                                         const std::function<Message(const Message&)>& edit);
  // A library item shared in messages changed or was withdrawn.
  void refreshLibraryItem(const Json& channelId, const Json& libraryId, const Json& library);

  // ---- context windows (messages_area.cpp, paging.cpp) -------------------------------
  // A context window of the open channel is shown.
  bool browsingMessageContext() const;
  // The shown window has newer messages to page in.
  bool hasNewerContext() const;
  // Drops the context window, its target and its loading state; no
  // notification.
  void _clearMessageContext();
  // Opening a context window around a message: the empty window shows the
  // loading context at once; then the fetched window replaces it and the
  // view jumps to the target; loading ends with a revision step.
  void beginMessageContext(const QString& channelId, const QString& messageId);
  void showMessageContext(MessageContextWindow window);
  void endMessageContextLoading(const QString& channelId);
  // One window page around a message, in one direction ("before" or
  // "after") or both.
  QCoro::Task<MessageContextWindow> _fetchMessageContext(QString channelId, QString messageId,
                                                         std::optional<QString> direction = std::nullopt);
  // The next older page of the open channel, or of the shown window in
  // either direction. A refusal of the channel (403, 404) discards it and
  // completes; other failures reach the caller.
  QCoro::Task<void> history(bool newer = false);

  // ---- sending and actions (sending.cpp, actions.cpp) --------------------------
  // Posts a message to the draft's target (the open channel by default) and
  // files the service's copy; the stored message, or none when nothing was
  // sent. Throws ApiError for the refusals the checks or the service make.
  QCoro::Task<std::optional<Message>> sendMessage(QString content, std::optional<QString> replyTo = std::nullopt,
                                                  MessageDraft draft = {});
  // The same send, telling a message that was not sent apart from one the
  // service took: a composer puts back only what never left.
  QCoro::Task<SendOutcome> submitMessage(QString content, std::optional<QString> replyTo = std::nullopt,
                                         MessageDraft draft = {});
  // Microseconds of the clock for a client nonce, later than every one
  // given before: the system clock may answer the same instant twice.
  qint64 nonceMicros();
  // "delete", "edit" (value: the text), "pin", "favorite", "reaction" and
  // "removeReaction" (value: the emoji), "remind" (value: the instant); held
  // copies change only after the service took the action.
  QCoro::Task<void> messageAction(Message message, QString action, QVariant value = {});

  // ---- read state (read_state.cpp) ------------------------------------------------
  // Marks a channel (the open one by default) read up to its newest
  // confirmed message; never fails.
  QCoro::Task<void> acknowledge(bool fetchLatest = false, std::optional<Channel> target = std::nullopt);
  // Reloads the unread summary; the newest call's answer wins, and every
  // caller returns once the loop that answers its call has ended.
  QCoro::Task<void> refreshUnreadSummary();
  void setUnreadSummary(Json summary);
  // The summary is stale; none until the reload arrives.
  void dropUnreadSummary();
  // The signed-in user wrote `message` (confirmed by the service): what
  // stood before it was read, so every copy of its channel moves its read
  // mark there and is no longer unread. Whether any copy changed; the
  // caller signals.
  bool readUpToOwnMessage(const Message& message);

  // ---- what the gateway and the session hand over (messages_area.cpp) ---------------
  // What the user may read changed: every running message request drops
  // its answer and a context window being opened stops loading.
  void accessChanged();
  // A new session or the end of one: what runs for the old one stops and
  // the context window and the drafts go.
  void leaveSession();
  // The channel's history is written to the preference store at the next
  // frame: a burst of messages costs one write per channel and frame.
  void cacheAtFrame(const QString& channelId);
  // The unread summary reload of message events: the first of a frame starts
  // at once, later ones in the same frame become one start at the flush, so
  // a burst costs two starts however many messages arrive, and every event
  // is still followed by a reload that began after it.
  void _refreshUnreadSummaryForMessage();
  // The end of a gateway frame: the frame's histories in one preference
  // write, and the unread reload the frame still owes.
  void flushFrame();

  // A message reference {"id", "channel_id"}: opens its channel around it.
  QCoro::Task<void> openMessageContext(Json message);
  // Re-reads the open direct message's send state.
  QCoro::Task<void> refreshDmSendState();
  // The composer's text of (account, channel) under a drafts generation; a
  // stale generation or an empty account or channel changes nothing.
  void saveDraft(const QString& account, const QString& channelId, const QString& text, qint64 generation);

  void forgetAccount() override;
  void dispose() override;

 private:
  // The creation instant of every held message by its id: the list is in
  // the order of these instants, so a message is found and placed by binary
  // search without scanning a long history, and no comparison parses a
  // time.
  struct HistoryIndex {
    MessageIdMap<qint64> timeById;
    qint64 timeAt(const QList<Message>& list, qsizetype i) const;
    // The first position whose instant is after `time` (upper) or not
    // before it (lower).
    qsizetype upper(const QList<Message>& list, qint64 time) const;
    qsizetype lower(const QList<Message>& list, qint64 time) const;
    // Hashes of the ids of every author and quoted author placed in the
    // history since it was set: a superset (nothing is taken out), so a
    // rewrite of one person skips a channel that never held them.
    QSet<std::size_t> people;
    void notePeople(const Message& message);
    static std::size_t personKey(std::string_view userId);
  };
  // Gateway events change this area many times per frame: its revision
  // steps once, at the frame.
  void changedAtFrame();
  // The one running unread-summary loop: asks until an answer no later
  // call overtook has arrived, then once more for an account that signed
  // in meanwhile.
  QCoro::Task<void> _loadUnreadSummary();
  static qint64 timeOf(const Message& message);
  // The position of a held message, or -1.
  qsizetype heldAt(const QString& channelId, const QString& messageId) const;
  void placeInHistory(const QString& channelId, const Message& message, const QString& messageId);
  // Replaces a channel's list (not yet in time order) and its index.
  void setHistory(const QString& channelId, QList<Message> messages);
  void forgetHistory(const QString& channelId);
  // Removes the held message at `at` of the channel's list.
  void removeHeldAt(const QString& channelId, qsizetype at, const QString& messageId);
  QString cacheKey(const QString& userId, const QString& channelId) const;
  void installContextWindow(MessageContextWindow window);

  QHash<QString, QList<Message>> messageCache_;
  QHash<QString, HistoryIndex> historyIndex_;
  MessageIdSet knownMessageIds_;
  qint64 _messageAccessGeneration_ = 0;
  QSet<QString> _historyDiscarded_;
  QSet<QString> _historyComplete_;
  std::optional<MessageContextWindow> messageContext_;
  qint64 _messageContextSerial_ = 0;
  std::optional<QString> _messageContextTarget_;
  std::optional<QString> jumpMessageId_;
  bool loadingMessageContext_ = false;
  std::optional<Json> unreadSummary_;
  qint64 _unreadSummaryGeneration_ = 0;
  qint64 _unreadSummarySerial_ = 0;
  bool _loadingUnreadSummary_ = false;
  SharedTask<void> _unreadSummaryLoop_;
  qint64 _dmSendStateGeneration_ = 0;
  // The last nonce's microseconds: the clock counts milliseconds, so two
  // sends within one would otherwise share a nonce.
  qint64 _lastNonceMicros_ = 0;
  QSet<QString> _historyToCache_;
  bool _unreadRefreshStartedThisFrame_ = false;
  bool _unreadRefreshDue_ = false;
  SessionTextDrafts drafts_;
  QHash<QString, qint64> _channelRevisions_;
  QHash<QString, qint64> _messageRevisions_;
};

}  // namespace kivora
