#pragma once
// Unread counts by numeric channel id in one flat table: the rail asks for
// every icon's counts after each unread summary, and a summary of thousands
// of channels is indexed again each time. Open addressing with linear
// probing over a power-of-two array that keeps its memory between fills.
#include <QtGlobal>
#include <cstddef>
#include <vector>

namespace kivora {

class UnreadTable {
 public:
  struct Counts {
    qint64 mentions = 0;
    qint64 unread = 0;
  };

  // Empties the table for about `expected` ids; the memory stays.
  void reset(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    if (slots_.size() < capacity) {
      slots_.assign(capacity, Slot{});
    } else {
      for (Slot& s : slots_) s.used = false;
    }
    mask_ = slots_.size() - 1;
    size_ = 0;
  }
  // Adds to the counts of `id`.
  void add(quint64 id, qint64 mentions, qint64 unread) {
    if (slots_.empty() || (size_ + 1) * 2 > slots_.size()) grow();
    std::size_t at = hash(id) & mask_;
    while (slots_[at].used && slots_[at].id != id) at = (at + 1) & mask_;
    Slot& s = slots_[at];
    if (!s.used) {
      s = Slot{id, {}, true};
      ++size_;
    }
    s.counts.mentions += mentions;
    s.counts.unread += unread;
  }
  const Counts* find(quint64 id) const {
    if (size_ == 0) return nullptr;
    std::size_t at = hash(id) & mask_;
    while (slots_[at].used) {
      if (slots_[at].id == id) return &slots_[at].counts;
      at = (at + 1) & mask_;
    }
    return nullptr;
  }
  std::size_t size() const { return size_; }

 private:
  struct Slot {
    quint64 id = 0;
    Counts counts;
    bool used = false;
  };
  static std::size_t hash(quint64 id) { return static_cast<std::size_t>((id * 0x9E3779B97F4A7C15ULL) >> 17); }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    size_ = 0;
    for (const Slot& s : old)
      if (s.used) add(s.id, s.counts.mentions, s.counts.unread);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t size_ = 0;
};

}  // namespace kivora
