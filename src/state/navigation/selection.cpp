// Opening a channel: the access check, the side loads of its guild and
// channel, the cached history at once, then the newest page, or a context
// window around one message. Users switch quickly, so every answer is applied
// only while the selection is still the newest one; a late answer of an older
// selection is dropped without a trace.
#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

// These live as long as the program, which lets selectChannel hold its next page as a reference to
// one of them.
const QString kVoicePage = QStringLiteral("voice");
const QString kChatPage = QStringLiteral("chat");

// The message of a window with that id; with `topLevel`, only one that is no
// thread reply.
std::optional<Message> findIn(const MessageContextWindow& window, const QString& id, bool topLevel) {
  for (const Message& m : window.messages)
    if (m.id() == id && (!topLevel || stringAt(m.json(), "thread_root_id").isEmpty())) return m;
  return std::nullopt;
}

}  // namespace

// Has to be asked again after every wait, and only once the area is known to be alive. If channel
// A took ticket 4 and the user then picks B with ticket 5, A's answer finds 4 against 5 and is
// dropped. The navigation counter catches moves that select no channel, such as opening a page,
// and the last test catches access lost meanwhile.
bool NavigationArea::selectionCurrent(const SelectionCapture& c) const {
  const KivoraState& state = root();
  if (state.disposed()) return false;
  const std::optional<User>& user = state.session().user();
  if (!user || user->id() != c.userId) return false;
  return state.messages().messageAccessGeneration() == c.messageAccess && _selectionTicket_ == c.ticket &&
         _navigationGeneration_ == c.navigation && channelId_ == c.channelId &&
         state.messages()._readableChannel(c.channelId).has_value();
}

// Everything up to the capture runs without a wait: place, page and preview are set, and side
// loads are started but not awaited. The capture is then handed to the loaders, which compare it
// after each of their requests.
QCoro::Task<void> NavigationArea::selectChannel(Channel channel, ChannelSelection options) {
  KivoraState& state = root();
  SessionArea& session = state.session();
  MessagesArea& messages = state.messages();
  CommunityArea& community = state.community();

  // Stepped before the access check, so even a refused selection makes loads already running
  // stale. The ticket moves only once the check has passed.
  ++_navigationGeneration_;
  // Must come before the guild, channel and page change below, since it stores the place being
  // left.
  _recordLocation();
  const std::optional<User>& user = session.user();
  if (!user || !Permissions::accessible(*user, channel.json())) {
    // An adult who has not verified the age is told how to get in; everyone
    // else only that they may not.
    const bool ageGate =
        user && isTrue(channel.json(), "age_restricted") && isText(field(user->json(), "age_group"), "adult");
    // A refusal leaves the open guild, channel and page as they were; only the failure is new.
    session.showFailure(state.t(ageGate ? QStringLiteral("ageVerificationRequired") : QStringLiteral("noPermission")));
    revision().step();
    state.notifyListeners();
    co_return;
  }

  const QString channelId = channel.id();
  const QString guildId = channel.guildId();
  const bool voiceChannel = channel.voice();
  // A voice channel opens on the voice page unless the caller asks to stay in chat.
  const QString& nextPage = voiceChannel && !options.stayInChat ? kVoicePage : kChatPage;
  // False only when the same channel is picked again on the same page with no context window open.
  // It has to be worked out before the channel and page are overwritten below.
  const bool notice = !(channelId == channelId_ && page_ == nextPage && !messages.messageContext());

  // Only a jump to a message sets the guild here; a plain selection leaves it alone. A direct
  // message, or a guild missing from the list, gives an empty id and so closes the open guild.
  if (options.aroundMessageId) {
    QString found;
    for (const Guild& g : community.guilds())
      if (!guildId.isEmpty() && g.id() == guildId) {
        found = g.id();
        break;
      }
    // A jump within the same guild keeps its members, as they belong to the guild and not to the
    // channel.
    if (found != guildId_) community.forgetMembers();
    guildId_ = found;
    outsideGuild_.reset();
  }
  // Read before the failure is cleared further down, so that its disappearance is announced even
  // when nothing else changed.
  const bool hadFailure = session.failure().has_value();
  // Compares with the channel still open, so it must stay above the assignment. Picking the same
  // channel again without a target message keeps its thread open.
  if (channelId != channelId_ || options.aroundMessageId) community.setActiveThread(nullptr);
  channelId_ = channelId;

  if (!guildId.isEmpty() && !community.threadChannels().contains(channelId))
    detach(community.loadChannelThreads(channel), "channel threads");
  // A channel without a guild borrows the first guild of the list for the onboarding; with an
  // empty list none is loaded.
  QString onboardingGuild = guildId;
  if (onboardingGuild.isEmpty() && !community.guilds().isEmpty()) onboardingGuild = community.guilds().first().id();
  if (!onboardingGuild.isEmpty()) detach(community.loadOnboarding(onboardingGuild, false), "onboarding");
  _rememberChannel(channel);
  // Runs for any channel without a guild, while the recipients below are loaded only for the type
  // "dm".
  if (guildId.isEmpty()) detach(messages.refreshDmSendState(), "dm send state");
  if (channel.type() == QLatin1String("dm")) detach(community.hydrateDmRecipients(), "dm recipients");

  VoiceArea& voice = state.voice();
  // A voice channel the user has already joined is no preview, so the id is set only for one not
  // joined. The connection is warmed up in both cases.
  if (options.previewVoice && voiceChannel) {
    const bool joined = voice.voiceChannel() && voice.voiceChannel()->id() == channelId;
    voicePreviewId_ = joined ? std::nullopt : std::optional<QString>(channelId);
    detach(voice.warmVoiceConnection(), "voice warm-up");
  } else {
    voicePreviewId_.reset();
  }
  page_ = nextPage;
  community._clearTyping();
  session.clearFailure();

  // Taken after the navigation counter and the open channel have their new values; captured
  // earlier, selectionCurrent would reject this very selection. The braces evaluate left to right,
  // and the ticket stored is the one just stepped.
  SelectionCapture capture{user->id(), messages.messageAccessGeneration(), _navigationGeneration_, ++_selectionTicket_,
                           channelId};
  messages._clearMessageContext();
  revision().step();

  if (options.aroundMessageId) {
    // The channel is copied, not moved, because a plain continuation still needs it for the newest
    // page.
    QCoro::Task<bool> opening = openContextWindow(channel, *options.aroundMessageId, capture);
    const bool plain = co_await std::move(opening);
    if (!plain) co_return;
  }
  // A target missing from its window showed the loading context: the view
  // is told either way.
  QCoro::Task<void> loading =
      loadNewestPage(std::move(channel), capture, notice || hadFailure || options.aroundMessageId);
  co_await std::move(loading);
}

// Shows the cached history, then fetches and applies the newest page, then a voice channel's voice
// states. Failures are gathered and handled after the try block, and one place at the end decides
// whether the view must be told.
QCoro::Task<void> NavigationArea::loadNewestPage(Channel channel, SelectionCapture capture, bool notice) {
  QPointer<NavigationArea> self(this);
  KivoraState& state = root();
  MessagesArea& messages = state.messages();
  const QString channelId = capture.channelId;
  const bool voiceChannel = channel.voice();

  messages.restoreCachedHistory(channelId);
  if (notice) state.notifyListeners();

  bool changed = false;
  // Kept for later because a catch block may not contain co_await, and the handling below may wait
  // for a guild preview.
  std::exception_ptr failure;
  try {
    QCoro::Task<Json> fetch = state.api().request(
        QStringLiteral("GET"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("messages")}),
        std::nullopt, QueryMap{{QStringLiteral("limit"), QStringLiteral("50")}});
    const Json answer = co_await std::move(fetch);
    // The pointer is tested first: selectionCurrent reads members, which must not happen once the
    // area is gone.
    if (!self || !selectionCurrent(capture)) co_return;
    QList<Message> page = MessagesArea::topLevelPage(answer);
    // Applied before the voice states are requested, so a failure there does not undo the page,
    // and `changed` still gets it announced.
    changed = messages.applyNewestPage(channelId, std::move(page));
    if (voiceChannel) {
      QCoro::Task<Json> states = state.api().request(
          QStringLiteral("GET"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("voice-states")}));
      const Json voiceStates = co_await std::move(states);
      if (!self || !selectionCurrent(capture)) co_return;
      state.voice().storeVoiceStates(channelId, objects(voiceStates));
    }
    if (changed) messages._cache(channelId);
  } catch (...) {
    failure = std::current_exception();
  }

  if (failure) {
    if (!self || !selectionCurrent(capture)) co_return;
    const std::optional<ApiError> refusal = apiErrorIn(failure);
    // Zero stands for a failure that is no API refusal; it matches no status test, so the held
    // history stays on screen beside the failure.
    const int status = refusal ? refusal->status() : 0;
    // Both 403 and 404 drop the held history, but only a 403 also marks it as discarded.
    if (status == 403 && messages.markHistoryDiscarded(channelId)) changed = true;
    if (status == 403 || status == 404) {
      if (messages.dropHeldHistory(channelId)) changed = true;
    }
    if (_selectionTicket_ == capture.ticket) {
      state.session().showFailure(state.failureMessage(failure, QStringLiteral("channel history")));
      // A guild the user is not in opens as its preview instead.
      const Json error = refusal ? field(refusal->body(), "error") : Json(nullptr);
      const std::optional<User>& user = state.session().user();
      const QString previewGuild = stringAt(error, "guild_id");
      // The preview needs all of it: a 403 that says the user is no member and names the guild,
      // and the same user still at the same place. Otherwise the failure text is all that shows.
      if (status == 403 && isTrue(error, "not_member") && user && user->id() == capture.userId &&
          _navigationGeneration_ == capture.navigation && channelId_ == channelId && !previewGuild.isEmpty()) {
        std::exception_ptr previewFailure;
        try {
          QCoro::Task<void> preview = state.community().openGuildPreview(previewGuild);
          co_await std::move(preview);
        } catch (...) {
          previewFailure = std::current_exception();
        }
        if (!self) co_return;
        const std::optional<User>& now = state.session().user();
        // The navigation counter is left out of this test, as opening a preview is a navigation of
        // its own. The ticket still tells whether another channel was selected meanwhile.
        if (previewFailure && now && now->id() == capture.userId && _selectionTicket_ == capture.ticket)
          state.session().showFailure(state.failureMessage(previewFailure, QStringLiteral("guild preview")));
      }
    }
  }

  if (!self || state.disposed()) co_return;
  // New or dropped messages are announced as such. Without a change, a voice channel or a shown
  // failure still gets a redraw, while a text channel whose page brought nothing new stays quiet.
  if (changed) {
    messages._messageChanged(channelId);
    revision().step();
    state.notifyListeners();
  } else if (voiceChannel || (_selectionTicket_ == capture.ticket && state.session().failure())) {
    revision().step();
    state.notifyListeners();
  }
}

// Ends in one of three views: a thread for a reply, a thread for a forum post, or the window
// itself for a plain message. False covers all of these as well as failures and stale selections,
// so the caller stops; only a missing target gives true.
QCoro::Task<bool> NavigationArea::openContextWindow(Channel channel, QString targetId, SelectionCapture capture) {
  QPointer<NavigationArea> self(this);
  KivoraState& state = root();
  MessagesArea& messages = state.messages();
  CommunityArea& community = state.community();
  const QString channelId = capture.channelId;

  // Puts up the loading state before the request. Each way out that stays current has to end or
  // clear it.
  messages.beginMessageContext(channelId, targetId);
  state.notifyListeners();

  bool missing = false;
  std::exception_ptr failure;
  try {
    QCoro::Task<MessageContextWindow> fetch = messages._fetchMessageContext(channelId, targetId);
    MessageContextWindow window = co_await std::move(fetch);
    if (!self || !selectionCurrent(capture)) co_return false;
    // Searched among replies too, since a link may point into a thread.
    const std::optional<Message> target = findIn(window, targetId, false);
    const QString rootId = target ? stringAt(target->json(), "thread_root_id") : QString();
    if (!target) {
      missing = true;
    } else if (!rootId.isEmpty()) {
      // A reply needs its root message to open the thread, and the root can lie far outside the
      // window around the reply, so a second window is fetched around it.
      QCoro::Task<MessageContextWindow> around = messages._fetchMessageContext(channelId, rootId);
      const MessageContextWindow rootWindow = co_await std::move(around);
      if (!self || !selectionCurrent(capture)) co_return false;
      const std::optional<Message> rootMessage = findIn(rootWindow, rootId, true);
      if (!rootMessage) {
        missing = true;
      } else {
        auto thread = std::make_shared<ThreadConversation>(*rootMessage, target->id(), true);
        // Taken from the reply's window, not the root's, because the thread is filled from that
        // one.
        thread->hasOlder = window.hasBefore;
        thread->hasNewer = window.hasAfter;
        // The window may mix messages of the channel and of other threads; only those with this
        // root belong here.
        for (const Message& m : window.messages)
          if (stringAt(m.json(), "thread_root_id") == rootId) thread->upsert(m);
        messages._clearMessageContext();
        community.addThreadChannel(channelId);
        community.setActiveThread(std::move(thread));
        state.session().clearFailure();
      }
    } else if (channel.forum() && field(target->json(), "forum").is_object()) {
      messages._clearMessageContext();
      community.addThreadChannel(channelId);
      // The post is itself the root, so no second window is needed; its replies are loaded without
      // holding up the selection.
      auto thread = std::make_shared<ThreadConversation>(*target, std::nullopt, true);
      community.setActiveThread(thread);
      detach(community.loadThread(thread), "thread");
      state.session().clearFailure();
    } else {
      messages.showMessageContext(std::move(window));
      state.session().clearFailure();
    }
  } catch (...) {
    failure = std::current_exception();
  }

  if (missing) {
    // The window came back without the message (deleted, or a root that is
    // gone): the channel itself is fine, so its held and persisted history
    // stays and the channel opens as without a target.
    state.session().showFailure(state.t(QStringLiteral("historyUnavailable")));
    // Removes the loading state begun above, so the channel can open on its normal history.
    messages._clearMessageContext();
    co_return true;
  }
  if (failure) {
    if (!self || !selectionCurrent(capture)) co_return false;
    state.session().showFailure(state.failureMessage(failure, QStringLiteral("message context")));
    const std::optional<ApiError> refusal = apiErrorIn(failure);
    // A refusal for the channel discards its history; any other failure goes on below, where only
    // the loading state is ended and the history is left alone.
    if (refusal && (refusal->status() == 403 || refusal->status() == 404)) {
      QCoro::Task<void> discarding = messages._discardChannelHistory(channelId);
      co_await std::move(discarding);
      co_return false;
    }
  }
  // Reached after a success as well as after a milder failure, and both need the loading state
  // ended and the view told.
  if (!self || !selectionCurrent(capture)) co_return false;
  messages.endMessageContextLoading(channelId);
  revision().step();
  state.notifyListeners();
  co_return false;
}

void NavigationArea::closeThread() {
  root().community().setActiveThread(nullptr);
  publish();
}

}  // namespace kivora
