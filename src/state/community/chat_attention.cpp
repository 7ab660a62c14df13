// Announcements and decisions of a channel: the attention record the service
// sums them up in, posting and reading announcements, and the checks of the
// composer's menu. A channel without a record has no announcement features;
// a refusal that means "not offered here" removes its record quietly.
#include "data/api_error.h"
#include "data/http_api.h"
#include "model/api_path.h"
#include "model/permissions.h"
#include "state/community/community_area.h"
#include "state/kivora_state.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"

namespace kivora {

namespace {

qint64 readCount(const Json& announcement) { return whole(field(announcement, "read_count")); }

}  // namespace

// Stores the service's answer only while it is still wanted, and notifies listeners only after
// storing or removing a record.
QCoro::Task<void> CommunityArea::loadChatAttention(QString channelId) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  if (state.disposed() || accountId().isEmpty() || !state.messages()._readableChannel(channelId)) co_return;
  const LiveScope scope = liveScope();
  // Each load takes the channel's next number: if loads 1 and 2 overlap, answer 1 is dropped even
  // when it arrives last.
  const qint64 ticket = ++_attentionGenerations_[channelId];
  // An answer or refusal counts only for the same user, session family and message access, the
  // latest ticket and a channel still readable.
  auto current = [&] {
    return self && !state.disposed() && liveScope() == scope && _attentionGenerations_.value(channelId) == ticket &&
           state.messages()._readableChannel(channelId);
  };
  try {
    QCoro::Task<Json> fetch = state.api().request(
        QStringLiteral("GET"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("attention")}));
    const Json answer = co_await std::move(fetch);
    // An answer without a numeric pending_count is ignored, leaving the held record in place.
    if (!current() || !field(answer, "pending_count").is_number()) co_return;
    std::optional<ChatAttention> record = ChatAttention::fromJson(answer);
    if (!record) co_return;
    // A record that names messages of another channel is not this channel's.
    if (record->next && record->next->channelId() != channelId) co_return;
    for (const Message& m : std::as_const(record->announcements))
      if (m.channelId() != channelId) co_return;
    chatAttention_.insert(channelId, std::move(*record));
    revision().step();
    state.notifyListeners();
  } catch (const ApiError& e) {
    if (!current()) co_return;
    // Other statuses, such as 500, say nothing about whether the feature is offered, so the held
    // record stays.
    if (e.notFound() || e.status() == 403 || e.status() == 405 || e.status() == 501) {
      chatAttention_.remove(channelId);
      revision().step();
      state.notifyListeners();
    }
  } catch (...) {
    // The record stays as it was.
  }
}

// Checks the permission locally, posts, stores the returned message, then reloads the attention
// record. A failed post reaches the caller before anything is stored.
QCoro::Task<void> CommunityArea::createAnnouncement(Json announcement) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const std::optional<Channel> open = state.navigation().channel();
  if (!open || !canAnnounce())
    throw ApiError(QStringLiteral("forbidden"), state.t(QStringLiteral("noPermission")), 403, Json::object());
  const LiveScope scope = liveScope();
  // Kept before the await, because the user may open another channel while the post is under way.
  const QString channelId = open->id();
  QCoro::Task<Json> posting = state.api().request(
      QStringLiteral("POST"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("announcements")}),
      std::move(announcement));
  const Json answer = co_await std::move(posting);
  // self is tested first: with the area gone, the state reference is not read.
  if (!self || state.disposed() || liveScope() != scope) co_return;
  // Stored before the reload, so the announcement is held even if the attention record cannot be
  // loaded.
  state.messages()._upsert(Message(object(answer)));
  QCoro::Task<void> reloading = loadChatAttention(channelId);
  co_await std::move(reloading);
  if (!self || state.disposed()) co_return;
  state.notifyListeners();
}

QCoro::Task<void> CommunityArea::readAnnouncement(Message message) {
  QPointer<CommunityArea> self(this);
  KivoraState& state = root();
  const LiveScope scope = liveScope();
  const QString channelId = message.channelId();
  const QString messageId = message.id();
  QCoro::Task<Json> reading = state.api().request(
      QStringLiteral("PUT"), apiPath({QStringLiteral("channels"), channelId, QStringLiteral("announcements"), messageId,
                                      QStringLiteral("read")}));
  const Json answer = co_await std::move(reading);
  if (!self || state.disposed() || liveScope() != scope) co_return;
  // Applied under the ids taken from the message, so it reaches the right copies even when another
  // channel is open by now.
  applyAnnouncement(channelId, messageId, object(answer));
  state.notifyListeners();
}

void CommunityArea::applyAnnouncement(const QString& channelId, const QString& messageId, const Json& update) {
  MessagesArea& messages = root().messages();
  const Json changes = object(update);
  messages.replaceHeldCopies(channelId, messageId, [&](const Message& m) {
    Json next = m.json();
    Json announcement = object(field(next, "announcement"));
    // Read before the loop, which can overwrite read_count. Held 7 with a late update of 5 writes
    // 7 back; held 7 with 9 writes 9.
    const qint64 held = readCount(announcement);
    for (auto it = changes.begin(); it != changes.end(); ++it) announcement[it.key()] = it.value();
    // An update sent before a newer one may arrive after it: the count
    // never goes down.
    announcement["read_count"] = std::max(held, readCount(changes));
    next["announcement"] = std::move(announcement);
    return Message(std::move(next));
  });
  messages._messageChanged(channelId);
}

bool CommunityArea::chatAttentionAvailable() const {
  const QString& channelId = root().navigation().channelId();
  return !channelId.isEmpty() && chatAttention_.contains(channelId);
}

// Needs a loaded attention record, a channel that is neither forum nor category, and the send
// permission. A guild channel also needs kManageMessages; a direct message has no guild id, so
// sending is enough.
bool CommunityArea::canAnnounce() const {
  const std::optional<Channel> open = root().navigation().channel();
  if (!open || !chatAttentionAvailable()) return false;
  const QString type = open->type();
  if (type == QLatin1String("forum") || type == QLatin1String("category")) return false;
  if (!can(Permissions::kSend)) return false;
  return open->guildId().isEmpty() || can(Permissions::kManageMessages);
}

// Unlike canAnnounce, asks for no manage permission, but polls must be available.
bool CommunityArea::canDecide() const {
  return chatAttentionAvailable() && pollsAvailable() && can(Permissions::kSend);
}

// A direct message allows it without a permission check; with no open channel the answer comes
// from can.
bool CommunityArea::canMentionEveryone() const {
  const std::optional<Channel> open = root().navigation().channel();
  if (open && open->guildId().isEmpty()) return true;
  return can(Permissions::kMentionEveryone);
}

}  // namespace kivora
