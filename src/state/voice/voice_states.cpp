// Every channel's voice states: loaded when a guild opens, kept current by
// the gateway's voice events, read one user at a time by the screens and by
// the own flags. Each user is in one list; an index finds it without
// walking the others.
#include <algorithm>

#include "data/http_api.h"
#include "model/api_path.h"
#include "state/dispatch/dispatch_internal.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "state/voice/voice_internal.h"

namespace kivora {

namespace {

const Json& eventUserValue(const Json& state) {
  const Json& direct = field(state, "user_id");
  return direct.is_null() ? field(field(state, "user"), "id") : direct;
}

// A camera is a publication too, but only a screen means sharing.
bool screenPublished(const VoicePerson& person) {
  return !person.screenTrack.isEmpty() || !person.stream.isEmpty() || !person.streamId.isEmpty() ||
         std::any_of(person.publications.begin(), person.publications.end(),
                     [](const VoicePublication& publication) { return publication.screen; });
}

// The root lives as long as the area: `root` is read only while `self` is.
QCoro::Task<void> fetchChannelVoiceStates(QPointer<VoiceArea> self, KivoraState* root, QString channelId,
                                          QString owner) {
  if (!self) co_return;
  HttpApi* api = &root->api();
  Json answer;
  try {
    const QStringList path = {QStringLiteral("channels"), channelId, QStringLiteral("voice-states")};
    QCoro::Task<Json> request = api->request(QStringLiteral("GET"), apiPath(path));
    answer = co_await std::move(request);
  } catch (...) {
    // The channel keeps the list it had.
    co_return;
  }
  if (!self || root->disposed()) co_return;
  const std::optional<User>& user = root->session().user();
  if (!user || user->id() != owner) co_return;
  self->storeVoiceStates(channelId, objects(answer));
}

}  // namespace

void VoiceArea::receiveVoiceState(const Json& state, bool update) {
  ++voiceStatesRevision_;
  root()._scheduleGateway(&revision());
  const QString& userId = dispatch::textInto(eventUserBuffer_, eventUserValue(state));
  const QString& channelId = dispatch::textInto(eventChannelBuffer_, field(state, "channel_id"));
  const QString joinedId = voiceChannel_ ? voiceChannel_->id() : QString();
  bool wasInJoined = false;
  if (voiceChannel_) {
    const auto joinedBefore = voiceStates_.constFind(joinedId);
    wasInJoined = joinedBefore != voiceStates_.cend() && joinedBefore->contains(userId);
  }

  auto indexed = voiceStateIndex_.find(userId);
  const bool scattered = !scatteredVoiceUsers_.isEmpty() && scatteredVoiceUsers_.contains(userId);
  const bool stays = !channelId.isEmpty() && !isTrue(state, "left");
  // Most events are of someone who stays in their channel: the record is
  // updated where it is and moved last, and the index keeps its entry.
  Json* kept = nullptr;
  if (stays && !scattered && indexed != voiceStateIndex_.end() && indexed->channel == channelId) {
    const auto list = voiceStates_.find(channelId);
    if (list != voiceStates_.end()) kept = list->moveLast(indexed->slot);
  }
  if (kept) {
    for (auto it = state.begin(); it != state.end(); ++it) dispatch::assignValue((*kept)[it.key()], it.value());
  } else {
    // The user leaves every list; the record of the list the event names is
    // the one the event updates. Nothing is inserted into the index before
    // its iterator is used again below.
    std::optional<VoiceStateList::Taken> previous;
    std::optional<QString> heldKey;
    if (scattered) {
      for (auto it = voiceStates_.begin(); it != voiceStates_.end(); ++it) {
        std::optional<VoiceStateList::Taken> taken = it->take(userId);
        if (taken && it.key() == channelId) previous = std::move(taken);
      }
      scatteredVoiceUsers_.remove(userId);
    } else if (indexed != voiceStateIndex_.end()) {
      const auto list = voiceStates_.find(indexed->channel);
      if (list != voiceStates_.end()) {
        std::optional<VoiceStateList::Taken> taken = list->take(userId);
        if (taken && list.key() == channelId)
          previous = std::move(taken);
        else if (taken)
          heldKey = std::move(taken->user);
      }
    }

    if (stays) {
      Json record;
      if (previous) {
        record = std::move(previous->record);
        heldKey = std::move(previous->user);
        for (auto it = state.begin(); it != state.end(); ++it) dispatch::assignValue(record[it.key()], it.value());
      } else {
        record = state;
      }
      auto list = voiceStates_.find(channelId);
      if (list == voiceStates_.end()) list = voiceStates_.insert(QString(channelId), VoiceStateList());
      const int slot = list->append(heldKey ? std::move(*heldKey) : QString(userId), std::move(record));
      if (indexed == voiceStateIndex_.end())
        voiceStateIndex_.insert(QString(userId), VoiceStateSpot{list.key(), slot});
      else
        *indexed = VoiceStateSpot{list.key(), slot};
    } else if (indexed != voiceStateIndex_.end()) {
      voiceStateIndex_.erase(indexed);
    }
  }

  if (!voiceChannel_) return;
  // Copies: the facade and the steps below may bring the next event, which
  // reuses the buffers.
  const QString user = userId;
  const bool ownInJoined = channelId == joinedId;
  const auto joinedAfter = voiceStates_.constFind(joinedId);
  const bool inJoined = joinedAfter != voiceStates_.cend() && joinedAfter->contains(user);
  engine_->presence(joinedAfter != voiceStates_.cend() ? joinedAfter->records() : std::vector<Json>());
  if (!update || !engine_->connected()) return;

  const std::optional<User>& signedIn = root().session().user();
  const QString self = signedIn ? signedIn->id() : QString();
  if (!self.isEmpty() && user == self) {
    if (ownInJoined) {
      QPointer<VoiceArea> guard(this);
      auto moderate = [](QPointer<VoiceArea> guard) -> QCoro::Task<void> {
        if (guard) co_await guard->_ownModeration();
      };
      queueCallEvent([moderate, guard] { return moderate(guard); });
    }
    return;
  }
  if (inJoined && !wasInJoined) _voiceBackground(voiceSound(QStringLiteral("join"), user));
  if (wasInJoined && !inJoined) _voiceBackground(voiceSound(QStringLiteral("leave"), user));
}

void VoiceArea::storeVoiceStates(const QString& channelId, std::vector<Json> states) {
  ++voiceStatesRevision_;
  VoiceStateList fresh(states);
  const auto old = voiceStates_.constFind(channelId);
  if (old != voiceStates_.cend()) {
    for (auto it = old->begin(); it != old->end(); ++it) {
      const auto indexed = voiceStateIndex_.constFind(it.user());
      if (indexed != voiceStateIndex_.cend() && indexed->channel == channelId && !fresh.contains(it.user()))
        voiceStateIndex_.remove(it.user());
    }
  }
  for (auto it = fresh.begin(); it != fresh.end(); ++it) {
    const QString& user = it.user();
    const auto indexed = voiceStateIndex_.constFind(user);
    // A list answered by the service replaces its channel's whole list, so
    // a person who moved while it was on its way is now in two lists.
    if (indexed != voiceStateIndex_.cend() && indexed->channel != channelId) scatteredVoiceUsers_.insert(user);
    voiceStateIndex_.insert(user, VoiceStateSpot{channelId, it.slot()});
  }
  voiceStates_.insert(channelId, std::move(fresh));
  revision().step();
}

QCoro::Task<void> VoiceArea::_loadVoiceStates(Guild guild) {
  QPointer<VoiceArea> self(this);
  const std::optional<User>& user = root().session().user();
  if (!user) co_return;
  const QString owner = user->id();
  QStringList channels;
  for (const Channel& channel : guild.channels()) {
    const QString type = channel.type();
    if (type == QLatin1String("voice") || type == QLatin1String("stage")) channels << channel.id();
  }
  for (qsizetype start = 0; start < channels.size(); start += kVoiceStateBatch) {
    // A batch's requests run at once; the next batch waits for all of them.
    std::vector<QCoro::Task<void>> batch;
    for (qsizetype i = start; i < std::min(start + kVoiceStateBatch, channels.size()); ++i)
      batch.push_back(fetchChannelVoiceStates(self, &root(), channels[i], owner));
    for (QCoro::Task<void>& request : batch) {
      co_await std::move(request);
      if (!self) co_return;
    }
    if (root().navigation().guildId() != guild.id()) co_return;
    if (!root().disposed()) root().notifyListeners();
  }
}

const Json& VoiceArea::voiceStateFor(const QString& userId) const {
  if (!scatteredVoiceUsers_.isEmpty() && scatteredVoiceUsers_.contains(userId)) {
    for (auto it = voiceStates_.cbegin(); it != voiceStates_.cend(); ++it)
      if (const Json* record = it->find(userId)) return *record;
    return dispatch::emptyMap();
  }
  const auto indexed = voiceStateIndex_.constFind(userId);
  if (indexed == voiceStateIndex_.cend()) return dispatch::emptyMap();
  const auto list = voiceStates_.constFind(indexed->channel);
  if (list == voiceStates_.cend()) return dispatch::emptyMap();
  const Json* record = list->at(indexed->slot);
  return record ? *record : dispatch::emptyMap();
}

bool VoiceArea::participantSharing(const QString& userId) const {
  if (isTrue(voiceStateFor(userId), "screen")) return true;
  for (const VoicePerson& person : engine_->participants())
    if (person.id == userId && screenPublished(person)) return true;
  if (call_) {
    for (const Json& participant : objects(field(*call_, "participants")))
      if (voice_detail::recordUser(participant) == userId && isTrue(participant, "screen")) return true;
  }
  return false;
}

}  // namespace kivora
