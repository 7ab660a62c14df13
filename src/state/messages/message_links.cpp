// Arriving at one message from a link or a notification, and re-reading
// whether the open direct message may be written to.
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"

namespace kivora {

namespace {

QString viewerOf(const KivoraState& state) { return state.session().user() ? state.session().user()->id() : QString(); }

}  // namespace

QCoro::Task<void> MessagesArea::openMessageContext(Json message) {
  KivoraState& state = root();
  NavigationArea& navigation = state.navigation();
  const std::optional<Channel> channel = _readableChannel(stringAt(message, "channel_id"));
  if (!channel) {
    state.session().showFailure(state.t(QStringLiteral("noPermission")));
    state.notifyListeners();
    co_return;
  }
  const QString before = navigation.guildId();
  ChannelSelection options;
  options.aroundMessageId = stringAt(message, "id");
  // A link into the voice channel whose chat is open keeps the chat.
  options.stayInChat = navigation.channelId() == channel->id() && navigation.page() == QLatin1String("chat");
  QCoro::Task<void> selecting = navigation.selectChannel(*channel, options);
  const QString now = navigation.guildId();
  if (!now.isEmpty() && now != before) {
    detach(state.community().reloadMembers(now), "members reload");
    if (const std::optional<Guild> guild = navigation.guild())
      detach(state.voice()._loadVoiceStates(*guild), "voice states");
    detach(state.community().loadGuildEvents(now), "guild events");
  }
  co_await std::move(selecting);
}

QCoro::Task<void> MessagesArea::refreshDmSendState() {
  QPointer<MessagesArea> self(this);
  KivoraState& state = root();
  const std::optional<Channel> open = state.navigation().channel();
  const QString userId = viewerOf(state);
  if (!open || !open->guildId().isEmpty() || userId.isEmpty()) co_return;
  const QString channelId = open->id();
  const qint64 access = _messageAccessGeneration_;
  const qint64 ticket = ++_dmSendStateGeneration_;
  try {
    QCoro::Task<Json> fetch =
        state.api().request(QStringLiteral("GET"), apiPath({QStringLiteral("channels"), channelId}));
    const Json answer = co_await std::move(fetch);
    if (!self || state.disposed() || viewerOf(state) != userId || _messageAccessGeneration_ != access ||
        state.navigation().channelId() != channelId || _dmSendStateGeneration_ != ticket)
      co_return;
    if (stringAt(answer, "id") != channelId || !field(answer, "can_send").is_boolean()) co_return;
    state.community().editChannel(Json(channelId.toStdString()), [&](Json& c) {
      bool changed = false;
      for (const char* key : {"can_send", "dm_send_code", "dm_can_request_friend"}) {
        const Json& value = field(answer, key);
        if (field(c, key) == value && c.contains(key)) continue;
        c[key] = value;
        changed = true;
      }
      return changed;
    });
    state.notifyListeners();
  } catch (...) {
    // The send state stays as it was; the next change asks again.
  }
}

}  // namespace kivora
