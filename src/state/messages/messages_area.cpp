#include "state/messages/messages_area.h"

#include "model/async/detach.h"
#include "platform/preferences.h"
#include "state/kivora_state.h"

namespace kivora {

MessagesArea::MessagesArea(KivoraState& root) : StateArea(root) {}

void MessagesArea::changedAtFrame() { root()._scheduleGateway(&revision()); }

void MessagesArea::installContextWindow(MessageContextWindow window) {
  messageContext_ = std::move(window);
  ++_messageContextSerial_;
}

void MessagesArea::_clearMessageContext() {
  // The conversation view of the window's channel rebuilds without it.
  if (messageContext_) {
    _messageChanged(messageContext_->channelId);
    ++_messageContextSerial_;
    revision().step();
  }
  messageContext_.reset();
  _messageContextTarget_.reset();
  jumpMessageId_.reset();
  loadingMessageContext_ = false;
}

void MessagesArea::beginMessageContext(const QString& channelId, const QString& messageId) {
  _clearMessageContext();
  loadingMessageContext_ = true;
  _messageContextTarget_ = messageId;
  installContextWindow(MessageContextWindow(channelId, Json::object()));
  _messageChanged(channelId);
  revision().step();
}

void MessagesArea::showMessageContext(MessageContextWindow window) {
  const QString channelId = window.channelId;
  installContextWindow(std::move(window));
  jumpMessageId_ = _messageContextTarget_;
  loadingMessageContext_ = false;
  _messageChanged(channelId);
  publish();
}

void MessagesArea::jumpTo(const QString& messageId) {
  jumpMessageId_ = messageId;
  revision().step();
}

void MessagesArea::endMessageContextLoading(const QString& channelId) {
  loadingMessageContext_ = false;
  _messageChanged(channelId);
  revision().step();
}

void MessagesArea::accessChanged() {
  ++_messageAccessGeneration_;
  loadingMessageContext_ = false;
  changedAtFrame();
}

void MessagesArea::leaveSession() {
  ++_messageAccessGeneration_;
  _clearMessageContext();
  drafts_.clear();
  revision().step();
}

void MessagesArea::cacheAtFrame(const QString& channelId) { _historyToCache_.insert(channelId); }

void MessagesArea::_refreshUnreadSummaryForMessage() {
  if (!_unreadRefreshStartedThisFrame_) {
    _unreadRefreshStartedThisFrame_ = true;
    detach(refreshUnreadSummary(), "unread summary");
  } else {
    // The event always schedules a flush, which starts this one.
    _unreadRefreshDue_ = true;
  }
}

void MessagesArea::flushFrame() {
  KivoraState& state = root();
  {
    // One file write for the frame's histories, not one per channel.
    std::optional<Preferences::Batch> batch;
    if (state.preferences()) batch.emplace(*state.preferences());
    for (const QString& channelId : std::exchange(_historyToCache_, {}))
      if (messageCache_.contains(channelId)) _cache(channelId);
  }
  _unreadRefreshStartedThisFrame_ = false;
  if (std::exchange(_unreadRefreshDue_, false)) detach(refreshUnreadSummary(), "unread summary");
}

void MessagesArea::setUnreadSummary(Json summary) {
  unreadSummary_ = std::move(summary);
  ++_unreadSummarySerial_;
  revision().step();
}

void MessagesArea::dropUnreadSummary() {
  unreadSummary_.reset();
  ++_unreadSummarySerial_;
  changedAtFrame();
}

void MessagesArea::saveDraft(const QString& account, const QString& channelId, const QString& text, qint64 generation) {
  // Nothing on screen shows a kept draft, so a keystroke rebuilds no view.
  drafts_.save(account, channelId, text, generation);
}

void MessagesArea::forgetAccount() {
  leaveSession();
  unreadSummary_.reset();
  ++_unreadSummarySerial_;
  knownMessageIds_.clear();
  messageCache_.clear();
  historyIndex_.clear();
  _historyDiscarded_.clear();
  _historyComplete_.clear();
  _historyToCache_.clear();
  _unreadRefreshStartedThisFrame_ = false;
  _unreadRefreshDue_ = false;
  revision().step();
}

void MessagesArea::dispose() { drafts_.clear(); }

}  // namespace kivora
