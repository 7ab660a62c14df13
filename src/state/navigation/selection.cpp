// Choosing a guild or a channel, and closing the open thread.
#include "model/guild_entry.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

QCoro::Task<void> NavigationArea::selectGuild(QString guildId) {
  KivoraState& state = root();
  if (state.session().restricted() || state.session().sanction() || state.session().guardianLocked()) co_return;
  if (guildId.isEmpty()) {
    ++_navigationGeneration_;
    guildId_.clear();
    channelId_.clear();
    page_ = QStringLiteral("chat");
    publish();
    co_return;
  }
  std::optional<Guild> found;
  for (const Guild& g : state.community().guilds())
    if (g.id() == guildId) found = g;
  // A guild outside the user's list opens as a preview, which the joining
  // area brings.
  if (!found) co_return;
  ++_navigationGeneration_;
  state.community().setActiveThread(nullptr);
  guildId_ = guildId;
  channelId_.clear();
  state.community().forgetMembers();
  page_ = QStringLiteral("chat");
  revision().step();
  const std::optional<Channel> entry = guildEntryChannel(*found, state.session().user() ? &*state.session().user() : nullptr, std::nullopt);
  if (!entry) {
    state.notifyListeners();
    co_return;
  }
  co_await selectChannel(*entry);
}

QCoro::Task<void> NavigationArea::selectChannel(Channel channel) {
  KivoraState& state = root();
  ++_navigationGeneration_;
  if (!state.session().user() || !Permissions::accessible(*state.session().user(), channel.json())) {
    const bool ageGate = state.session().user() && isTrue(channel.json(), "age_restricted") &&
                         stringAt(state.session().user()->json(), "age_group") == QLatin1String("adult");
    state.session().showFailure(
        state.t(ageGate ? QStringLiteral("ageVerificationRequired") : QStringLiteral("noPermission")));
    state.notifyListeners();
    co_return;
  }
  const QString id = channel.id();
  if (channelId_.isEmpty() || channelId_ != id) state.community().setActiveThread(nullptr);
  channelId_ = id;
  page_ = channel.voice() ? QStringLiteral("voice") : QStringLiteral("chat");
  state.session().clearFailure();
  publish();
  co_return;
}

void NavigationArea::closeThread() {
  root().community().setActiveThread(nullptr);
  publish();
}

}  // namespace kivora
