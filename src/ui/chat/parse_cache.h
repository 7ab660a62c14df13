#pragma once
// A process-wide cache of parsed message texts, least recently read out
// first: a message is parsed once however often its tile is laid out again,
// and the cache never holds more than its capacity after a read.
#include <QHash>
#include <QString>
#include <functional>
#include <list>
#include <utility>

namespace kivora {

struct ParseKey {
  QString id;
  QString editedAt;
  QString text;
  bool operator==(const ParseKey&) const = default;
};

inline size_t qHash(const ParseKey& key, size_t seed = 0) noexcept {
  return qHashMulti(seed, key.id, key.editedAt, key.text);
}

template <typename V>
class ParseCache {
 public:
  static constexpr int kCapacity = 512;

  explicit ParseCache(int capacity = kCapacity) : capacity_(capacity) {}

  // The cached value of `key`, or `compute()`'s, which is then kept as the
  // newest entry.
  const V& read(const ParseKey& key, const std::function<V()>& compute) {
    if (auto it = index_.find(key); it != index_.end()) {
      entries_.splice(entries_.end(), entries_, it.value());
      return entries_.back().second;
    }
    ++computed_;
    entries_.emplace_back(key, compute());
    index_.insert(key, std::prev(entries_.end()));
    while (int(entries_.size()) > capacity_) {
      index_.remove(entries_.front().first);
      entries_.pop_front();
    }
    return entries_.back().second;
  }

  bool contains(const ParseKey& key) const { return index_.contains(key); }
  int size() const { return int(entries_.size()); }
  // How many reads had to compute their value.
  int computed() const { return computed_; }
  void clear() {
    index_.clear();
    entries_.clear();
  }

 private:
  int capacity_;
  std::list<std::pair<ParseKey, V>> entries_;
  QHash<ParseKey, typename std::list<std::pair<ParseKey, V>>::iterator> index_;
  int computed_ = 0;
};

}  // namespace kivora
