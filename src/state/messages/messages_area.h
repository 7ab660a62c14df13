#pragma once
// Messages: the loaded history of each channel and its cache in the
// preference store, the context window around one message, the composer's
// drafts, the read state and the revisions the conversation views rebuild on.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/channel.h"
#include "model/records/message.h"
#include "services/composer/session_text_drafts.h"
#include "state/messages/message_context_window.h"
#include "state/state_area.h"

namespace kivora {

class MessagesArea final : public StateArea {
  Q_OBJECT
 public:
  explicit MessagesArea(KivoraState& root);

  // Every channel's loaded messages, in time order.
  const QHash<QString, QList<Message>>& messageCache() const { return messageCache_; }
  // The messages the service delivered this session.
  const QSet<QString>& knownMessageIds() const { return knownMessageIds_; }
  // Moves with every change of what the user may read; work started before
  // a move drops its answer.
  qint64 messageAccessGeneration() const { return _messageAccessGeneration_; }
  // Whether the channel's history was thrown away this session.
  bool historyDiscarded(const QString& channelId) const { return _historyDiscarded_.contains(channelId); }
  const std::optional<MessageContextWindow>& messageContext() const { return messageContext_; }
  // The message the context window is opened around.
  const std::optional<QString>& messageContextTarget() const { return _messageContextTarget_; }
  const std::optional<QString>& jumpMessageId() const { return jumpMessageId_; }
  bool loadingMessageContext() const { return loadingMessageContext_; }
  const std::optional<Json>& unreadSummary() const { return unreadSummary_; }
  const SessionTextDrafts& drafts() const { return drafts_; }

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
  // The guild channel or direct message with that id, when it may be read.
  std::optional<Channel> _readableChannel(const QString& channelId) const;
  // A context window of the open channel is shown.
  bool browsingMessageContext() const;
  // Drops the context window, its target and its loading state; no
  // notification.
  void _clearMessageContext();

  // Opening a context window around a message: the empty window shows the
  // loading context at once; then the fetched window replaces it and the
  // view jumps to the target.
  void beginMessageContext(const QString& channelId, const QString& messageId);
  void showMessageContext(MessageContextWindow window);

  // Removes a deleted message from the history and the context window.
  void removeMessage(const QString& channelId, const Json& messageId);
  // Replaces the first held copy (history, then context window) of a
  // message with `edit`'s result; the new copy, or none when none is held.
  std::optional<Message> editHeldMessage(const QString& channelId, const QString& messageId,
                                         const std::function<Message(const Message&)>& edit);
  // A library item shared in messages changed or was withdrawn.
  void refreshLibraryItem(const Json& channelId, const Json& libraryId, const Json& library);

  // What the user may read changed: every running message request drops
  // its answer and a context window being opened stops loading.
  void accessChanged();
  // A new session or the end of one: what runs for the old one stops and
  // the context window and the drafts go.
  void leaveSession();

  // The channel's history is written to the preference store at the next
  // frame: a burst of messages costs one write per channel and frame.
  void cacheAtFrame(const QString& channelId);
  // Reloads the unread summary of the account, latest request wins.
  QCoro::Task<void> refreshUnreadSummary();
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
  // Marks the open channel read.
  QCoro::Task<void> acknowledge();
  void setUnreadSummary(Json summary);
  // The summary is stale; none until the reload arrives.
  void dropUnreadSummary();
  void saveDraft(qint64 generation, const QString& channelId, const QString& text);

  void forgetAccount() override;
  void dispose() override;

 private:
  // Gateway events change this area many times per frame: its revision
  // steps once, at the frame.
  void changedAtFrame();

  QHash<QString, QList<Message>> messageCache_;
  QSet<QString> knownMessageIds_;
  qint64 _messageAccessGeneration_ = 0;
  QSet<QString> _historyDiscarded_;
  std::optional<MessageContextWindow> messageContext_;
  std::optional<QString> _messageContextTarget_;
  std::optional<QString> jumpMessageId_;
  bool loadingMessageContext_ = false;
  std::optional<Json> unreadSummary_;
  QSet<QString> _historyToCache_;
  bool _unreadRefreshStartedThisFrame_ = false;
  bool _unreadRefreshDue_ = false;
  SessionTextDrafts drafts_;
  QHash<QString, qint64> _channelRevisions_;
  QHash<QString, qint64> _messageRevisions_;
};

}  // namespace kivora
