/*
 * Keeps records in a vector of slots, linked into arrival order by prev and next indexes, where -1
 * marks either end. take unlinks a slot and puts its number on the free list, and append reuses
 * such a number before growing the vector, so nobody else's slot changes. A record pointer from
 * find, at or moveLast must not be kept across an append, which may move the vector's storage.
 */
#include "model/voice_state_list.h"

#include <QStringList>

namespace kivora {

namespace {

QString voiceRecordUser(const Json& record) {
  const Json& direct = field(record, "user_id");
  return direct.is_null() ? stringAt(field(record, "user"), "id") : string(direct);
}

}  // namespace

VoiceStateList::VoiceStateList(const std::vector<Json>& records) {
  for (const Json& record : records) {
    QString user = voiceRecordUser(record);
    // append needs a user who is not listed: without this step the older record would stay in the
    // chain while the index named only the newer one.
    take(user);
    append(std::move(user), record);
  }
}

const Json* VoiceStateList::find(const QString& userId) const {
  const auto at = index_.constFind(userId);
  return at == index_.cend() ? nullptr : &slots_[*at].record;
}

const Json* VoiceStateList::at(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(slots_.size()) || !slots_[slot].held) return nullptr;
  return &slots_[slot].record;
}

Json* VoiceStateList::moveLast(int at) {
  if (at < 0 || at >= static_cast<int>(slots_.size()) || !slots_[at].held) return nullptr;
  Slot& slot = slots_[at];
  if (tail_ != at) {
    if (slot.prev >= 0)
      slots_[slot.prev].next = slot.next;
    else
      head_ = slot.next;
    // A slot that is not the tail has a next, so no test is needed. Moving A in A, B, C makes B
    // the head and links A behind C.
    slots_[slot.next].prev = slot.prev;
    slot.prev = tail_;
    slot.next = -1;
    slots_[tail_].next = at;
    tail_ = at;
  }
  return &slot.record;
}

int VoiceStateList::append(QString userId, Json record) {
  int at;
  if (!free_.empty()) {
    at = free_.back();
    free_.pop_back();
  } else {
    at = static_cast<int>(slots_.size());
    slots_.emplace_back();
  }
  // Taken only after emplace_back, which may move the slots.
  Slot& slot = slots_[at];
  slot.record = std::move(record);
  slot.prev = tail_;
  slot.next = -1;
  if (tail_ >= 0)
    slots_[tail_].next = at;
  else
    head_ = at;
  tail_ = at;
  // The index copies the id before the next line moves it away.
  index_.insert(userId, at);
  slot.user = std::move(userId);
  slot.held = true;
  return at;
}

std::optional<VoiceStateList::Taken> VoiceStateList::take(const QString& userId) {
  const auto found = index_.find(userId);
  if (found == index_.end()) return std::nullopt;
  const int at = *found;
  index_.erase(found);
  Slot& slot = slots_[at];
  if (slot.prev >= 0)
    slots_[slot.prev].next = slot.next;
  else
    head_ = slot.next;
  if (slot.next >= 0)
    slots_[slot.next].prev = slot.prev;
  else
    tail_ = slot.prev;
  Taken taken{std::move(slot.user), std::move(slot.record)};
  slot.record = Json();
  slot.user = QString();
  slot.prev = slot.next = -1;
  // From here at and moveLast return null for this number, until append gives the slot to someone
  // else.
  slot.held = false;
  free_.push_back(at);
  return taken;
}

void VoiceStateList::clear() {
  slots_.clear();
  free_.clear();
  index_.clear();
  head_ = tail_ = -1;
}

std::vector<Json> VoiceStateList::records() const {
  std::vector<Json> out;
  out.reserve(static_cast<size_t>(size()));
  for (const Json& record : *this) out.push_back(record);
  return out;
}

QStringList VoiceStateList::users() const {
  QStringList out;
  for (auto it = begin(); it != end(); ++it) out << it.user();
  return out;
}

}  // namespace kivora
