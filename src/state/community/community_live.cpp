// Threads, polls and onboarding: the community features the service may or
// may not offer. A refusal that means "not offered here" (not found, 405,
// 501; 403 too for onboarding) removes the feature quietly instead of
// showing an error. Every answer is applied only while the scope it was
// asked for holds (the account, its session and the message-access
// generation; a per-guild ticket for onboarding).
#include "data/api_error.h"
#include "data/community_live_api.h"
#include "data/http_api.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

// Whether the refusal means the service lacks the feature. Threads and polls pass false, so a 403
// there stays an ordinary error and is rethrown; onboarding passes true, so a 403 counts as
// absent.
bool notOffered(const ApiError& e, bool forbiddenToo) {
  return e.notFound() || e.status() == 405 || e.status() == 501 || (forbiddenToo && e.status() == 403);
}

}  // namespace

// Taken before a request and compared again after it: if any of the three parts differs, the
// answer belongs to an earlier state and is dropped.
CommunityArea::LiveScope CommunityArea::liveScope() const {
  return LiveScope{accountId(), root().session().sessionFamily(), root().messages().messageAccessGeneration()};
}

// ---- threads ---------------------------------------------------------------------

bool CommunityArea::threadsAvailable() const {
  // A channel counts as having threads only once its id is in threadChannels_, which
  // loadChannelThreads fills on a successful answer and empties on a refusal. Channels outside a
  // guild never qualify.
  const std::optional<Channel> open = root().navigation().channel();
  return open && !open->guildId().isEmpty() && threadChannels_.contains(open->id());
}

// Does nothing for a message of another channel or for one that is itself a reply, since a thread
// hangs on a root message. The conversation is made active before loading because loadThread
// refuses any conversation that is not the active one.
QCoro::Task<void> CommunityArea::openThread(Message message) {
  if (!threadsAvailable() || message.channelId() != root().navigation().channelId() || message.threadRootId())
    co_return;
  auto thread = std::make_shared<ThreadConversation>(message);
  setActiveThread(thread);
  QCoro::Task<void> loading = loadThread(thread);
  co_await std::move(loading);
}

// A load still under way is not cancelled; it finds on return that its conversation is no longer
// the active one and changes nothing.
void CommunityArea::closeThread() {
  if (!_activeThread_) return;
  setActiveThread(nullptr);
  root().notifyListeners();
}

// Loads one page at either end of the thread: older replies by default, newer ones when asked. The
// conversation is held by shared pointer, so it outlives the wait even if the pane closes. The
// loading flag lets only one load run per conversation, whichever the direction.
QCoro::Task<void> CommunityArea::loadThread(std::shared_ptr<ThreadConversation> conversation, bool newer) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  if (!conversation || conversation->loading || !(newer ? conversation->hasNewer : conversation->hasOlder) ||
      activeThread() != conversation.get())
    co_return;
  MessagesArea& messages = state.messages();
  const qint64 access = messages.messageAccessGeneration();
  conversation->loading = true;
  conversation->error.reset();
  // Ids held before the request stay in this set to the end, so a reply that is removed during the
  // wait is not brought back by a page that still contains it.
  QSet<QString> seen;
  for (const Message& m : std::as_const(conversation->replies)) seen.insert(m.id());
  // The page is asked for relative to the outermost reply held on the wanted side. A first load
  // has no replies and so no anchor, and the older branch then asks without one.
  std::optional<Message> anchor;
  if (!conversation->replies.isEmpty())
    anchor = newer ? conversation->replies.constLast() : conversation->replies.constFirst();
  revision().step();
  state.notifyListeners();
  const QString channelId = conversation->root.channelId();
  const QString rootId = conversation->root.id();
  // self is tested first, so nothing else is touched once the area has been destroyed during a
  // wait.
  auto stillShown = [&] { return self && !state.disposed() && activeThread() == conversation.get(); };
  auto finish = [&] {
    if (!stillShown()) return;
    conversation->loading = false;
    revision().step();
    state.notifyListeners();
  };
  // Without a held reply there is no point to read after. finish() is still needed, because
  // loading was already set and would block every later load.
  if (newer && !anchor) {
    finish();
    co_return;
  }
  QList<Message> page;
  bool more = false;
  try {
    if (newer) {
      // The window is read from the channel around the anchor, so it may hold messages from
      // outside the thread, which the loop below filters out. hasAfter therefore speaks of the
      // window, and a page may add no reply while hasNewer stays true.
      QCoro::Task<MessageContextWindow> fetch =
          messages._fetchMessageContext(channelId, anchor->id(), QStringLiteral("after"));
      const MessageContextWindow window = co_await std::move(fetch);
      page = window.messages;
      more = window.hasAfter;
    } else {
      CommunityLiveApi api(state.api());
      QCoro::Task<QList<Message>> fetch =
          api.threadMessages(channelId, rootId, anchor ? std::optional<QString>(anchor->id()) : std::nullopt);
      page = co_await std::move(fetch);
      // A full page is taken to mean that more may follow. If exactly one full page was left, the
      // next request comes back empty and clears hasOlder.
      more = page.size() >= MessagesArea::kPageSize;
    }
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    if (!self || state.disposed()) co_return;
    // An error from an outdated access generation is not shown, but finish() below still ends the
    // loading state.
    if (activeThread() == conversation.get() && state.messages().messageAccessGeneration() == access) {
      const std::optional<ApiError> refusal = apiErrorIn(failure);
      // A thread the user may no longer read keeps its pane, empty.
      if (refusal && (refusal->status() == 403 || refusal->notFound())) {
        conversation->replies.clear();
        ++conversation->_revision;
      }
      conversation->error = state.failureMessage(failure, QStringLiteral("thread"));
    }
    finish();
    co_return;
  }
  if (!stillShown()) co_return;
  // When access changed during the wait the page is dropped and hasOlder and hasNewer keep their
  // values, so the same page can be asked for again.
  if (state.messages().messageAccessGeneration() == access) {
    // Adds the replies that arrived during the wait, so that the page's copy does not overwrite
    // the one already held.
    for (const Message& m : std::as_const(conversation->replies)) seen.insert(m.id());
    for (const Message& m : std::as_const(page)) {
      const std::optional<QString> threadRoot = m.threadRootId();
      if (!threadRoot || *threadRoot != rootId || m.channelId() != channelId || seen.contains(m.id())) continue;
      seen.insert(m.id());
      conversation->upsert(m);
    }
    (newer ? conversation->hasNewer : conversation->hasOlder) = more;
  }
  finish();
}

// An empty optional means either that threads are not offered or that the scope changed while
// waiting; other API errors are thrown to the caller. A successful answer also marks the channel
// as having threads, even when the list of roots is empty.
QCoro::Task<std::optional<QList<Message>>> CommunityArea::loadChannelThreads(Channel channel) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const LiveScope scope = liveScope();
  const QString channelId = channel.id();
  try {
    CommunityLiveApi api(state.api());
    QCoro::Task<std::optional<QList<Message>>> fetch = api.channelThreads(channelId);
    const std::optional<QList<Message>> roots = co_await std::move(fetch);
    if (!self || state.disposed() || liveScope() != scope) co_return std::nullopt;
    if (roots && !threadChannels_.contains(channelId)) {
      addThreadChannel(channelId);
      state.notifyListeners();
    }
    co_return roots;
  } catch (const ApiError& e) {
    if (!notOffered(e, false)) throw;
    if (!self || state.disposed() || liveScope() != scope) co_return std::nullopt;
    // remove() reports whether the channel was present, so listeners are told only when threads
    // really disappear.
    if (threadChannels_.remove(channelId)) {
      revision().step();
      state.notifyListeners();
    }
    co_return std::nullopt;
  }
}

// Rewrites the summary in the held copies of the root message and caches the channel in every
// case.
void CommunityArea::applyThreadSummary(const QString& channelId, const QString& rootId, const Json& summary) {
  MessagesArea& messages = root().messages();
  bool gainedOrLost = false;
  messages.replaceHeldCopies(channelId, rootId, [&](const Message& m) {
    const std::optional<ThreadSummary> before = m.thread();
    Json next = m.json();
    next["thread"] = summary;
    Message after(std::move(next));
    const std::optional<ThreadSummary> now = after.thread();
    // Only crossing between no replies and some counts as a change: a count going from 0 to 1 sets
    // the flag, 3 to 4 does not. A missing summary is treated like a count of 0.
    if ((before && before->count > 0) != (now && now->count > 0)) gainedOrLost = true;
    return after;
  });
  if (gainedOrLost) messages._messageChanged(channelId);
  messages._cache(channelId);
}

// Forgets everything learned about the service, so each feature is probed afresh. It steps the
// revision but does not notify listeners.
void CommunityArea::_resetCommunityLive() {
  setActiveThread(nullptr);
  chatAttention_.clear();
  _attentionGenerations_.clear();
  threadChannels_.clear();
  onboarding_.clear();
  _onboardingPrompted_.clear();
  _onboardingGenerations_.clear();
  _onboardingLoading_.clear();
  pollsUnavailable_ = false;
  revision().step();
}

// ---- polls -----------------------------------------------------------------------

bool CommunityArea::pollsAvailable() const {
  if (pollsUnavailable_) return false;
  const std::optional<Channel> open = root().navigation().channel();
  if (!open) return false;
  const QString type = open->type();
  if (type == QLatin1String("text") || type == QLatin1String("announcement") || type == QLatin1String("group_dm"))
    return true;
  // Direct messages, voice and stage channels offer polls only where chat attention is available
  // as well; any type not named here has none.
  return chatAttentionAvailable() &&
         (type == QLatin1String("dm") || type == QLatin1String("voice") || type == QLatin1String("stage"));
}

// Refusals known beforehand and a service without polls are both thrown as displayable errors;
// other API errors pass through unchanged.
QCoro::Task<void> CommunityArea::createPoll(Json poll) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const std::optional<Channel> open = state.navigation().channel();
  if (!open || !pollsAvailable()) throw ApiErrorDisplay(state.t(QStringLiteral("pollsUnavailable")));
  if (!can(Permissions::kSend)) throw ApiErrorDisplay(state.t(QStringLiteral("noPermission")));
  const qint64 access = state.messages().messageAccessGeneration();
  const QString channelId = open->id();
  try {
    CommunityLiveApi api(state.api());
    QCoro::Task<Message> creating = api.createMessagePoll(channelId, std::move(poll));
    const Message created = co_await std::move(creating);
    if (!self || state.disposed()) co_return;
    if (state.messages().messageAccessGeneration() != access || created.id().isEmpty()) co_return;
    state.messages()._upsert(created);
    state.messages()._cache(channelId);
    state.notifyListeners();
  } catch (const ApiError& e) {
    if (!notOffered(e, false)) throw;
    if (!self || state.disposed() || state.messages().messageAccessGeneration() != access) co_return;
    // The service has no polls: they go until the account signs out.
    pollsUnavailable_ = true;
    revision().step();
    state.notifyListeners();
    throw ApiErrorDisplay(state.t(QStringLiteral("pollsUnavailable")));
  }
}

QCoro::Task<void> CommunityArea::changePoll(Message message, std::optional<QList<int>> options) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const qint64 access = state.messages().messageAccessGeneration();
  const QString channelId = message.channelId();
  const QString messageId = message.id();
  Json answer;
  try {
    CommunityLiveApi api(state.api());
    QCoro::Task<Json> changing = api.updateMessagePoll(channelId, messageId, std::move(options));
    answer = co_await std::move(changing);
  } catch (const ApiError& e) {
    // The poll was closed elsewhere: the held copies are marked closed, and the error is still
    // rethrown so the caller learns that the vote did not count.
    if (self && !state.disposed() && e.code() == QLatin1String("poll_closed") &&
        state.messages().messageAccessGeneration() == access) {
      applyPoll(channelId, messageId, Json{{"closed", true}});
      // Detached because C++ does not allow co_await inside a catch handler.
      detach(loadChatAttention(channelId), "attention reload");
      state.notifyListeners();
    }
    throw;
  }
  if (!self || state.disposed()) co_return;
  if (state.messages().messageAccessGeneration() != access || !answer.is_object() || answer.empty()) co_return;
  applyPoll(channelId, messageId, answer);
  QCoro::Task<void> attention = loadChatAttention(channelId);
  co_await std::move(attention);
  if (!self || state.disposed()) co_return;
  state.notifyListeners();
}

// Merges the update key by key, so {"closed": true} changes that one field and keeps the rest of
// the poll. A nested value is replaced whole, not merged.
void CommunityArea::applyPoll(const QString& channelId, const QString& messageId, const Json& update) {
  if (!update.is_object() || update.empty()) return;
  MessagesArea& messages = root().messages();
  const int replaced = messages.replaceHeldCopies(channelId, messageId, [&](const Message& m) {
    Json next = m.json();
    Json poll = object(field(next, "poll"));
    for (auto it = update.begin(); it != update.end(); ++it) poll[it.key()] = it.value();
    next["poll"] = std::move(poll);
    return Message(std::move(next));
  });
  // The history shows the new counts only when the channel's messages are
  // told to have changed, not only when a poll appears.
  if (replaced) messages._messageChanged(channelId);
  messages._cache(channelId);
}

// ---- onboarding --------------------------------------------------------------------

QCoro::Task<void> CommunityArea::loadOnboarding(QString guildId, bool refresh) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  if (!refresh && (onboarding_.contains(guildId) || _onboardingLoading_.contains(guildId))) co_return;
  const QString userId = accountId();
  const std::optional<QString> family = state.session().sessionFamily();
  // The latest request wins: if a load holds ticket 1 and a refresh takes 2, the first finds 2 on
  // return and leaves both the result and the loading mark to the second.
  const qint64 ticket = ++_onboardingGenerations_[guildId];
  _onboardingLoading_.insert(guildId);
  std::optional<GuildOnboarding> result;
  try {
    CommunityLiveApi api(state.api());
    QCoro::Task<std::optional<GuildOnboarding>> fetch = api.guildOnboarding(guildId);
    result = co_await std::move(fetch);
  } catch (const ApiError& e) {
    if (!self) co_return;
    // Other failures are swallowed and store nothing, so a later call tries again. A "not offered"
    // refusal falls through with an empty result.
    if (!notOffered(e, true)) {
      if (_onboardingGenerations_.value(guildId) == ticket) _onboardingLoading_.remove(guildId);
      co_return;
    }
  } catch (...) {
    if (self && _onboardingGenerations_.value(guildId) == ticket) _onboardingLoading_.remove(guildId);
    co_return;
  }
  if (!self) co_return;
  if (_onboardingGenerations_.value(guildId) != ticket) co_return;
  _onboardingLoading_.remove(guildId);
  if (state.disposed() || accountId() != userId || state.session().sessionFamily() != family) co_return;
  // An empty result is stored too, and its presence keeps later calls without refresh from asking
  // again.
  onboarding_.insert(guildId, result);
  revision().step();
  state.notifyListeners();
}

// A failed submission is thrown to the caller before anything is reloaded. The reload uses refresh
// because the held onboarding predates the answers.
QCoro::Task<void> CommunityArea::submitOnboarding(QString guildId, Json answers) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const QString userId = accountId();
  const std::optional<QString> family = state.session().sessionFamily();
  auto same = [&] {
    return self && !state.disposed() && accountId() == userId && state.session().sessionFamily() == family;
  };
  CommunityLiveApi api(state.api());
  QCoro::Task<void> answering = api.answerGuildOnboarding(guildId, std::move(answers));
  co_await std::move(answering);
  if (!same()) co_return;
  QCoro::Task<void> reloading = loadOnboarding(guildId, true);
  co_await std::move(reloading);
  // Answers may give roles.
  if (!same() || state.navigation().guildId() != guildId) co_return;
  QCoro::Task<void> members = reloadMembers(guildId);
  co_await std::move(members);
}

void CommunityArea::markOnboardingPrompted(const QString& guildId) {
  _onboardingPrompted_.insert(guildId);
  revision().step();
}

}  // namespace kivora
