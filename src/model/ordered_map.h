#pragma once
// An insertion-ordered map: iteration follows the order in which keys were
// first inserted; lookups go through a hash index. Replacing a value keeps
// its key's position; removing a key and inserting it again moves it last.
#include <QHash>
#include <optional>
#include <utility>
#include <vector>

namespace kivora {

template <typename K, typename V>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> init) {
    for (const auto& [k, v] : init) insert(k, v);
  }

  int size() const { return static_cast<int>(items_.size()); }
  bool isEmpty() const { return items_.empty(); }
  bool contains(const K& key) const { return index_.contains(key); }

  // Inserts or replaces; returns true when the key is new.
  bool insert(const K& key, V value) {
    auto it = index_.constFind(key);
    if (it != index_.constEnd()) {
      items_[*it].second = std::move(value);
      return false;
    }
    index_.insert(key, static_cast<int>(items_.size()));
    items_.emplace_back(key, std::move(value));
    return true;
  }

  // The value for key, default-constructed and appended when missing.
  V& operator[](const K& key) {
    auto it = index_.constFind(key);
    if (it != index_.constEnd()) return items_[*it].second;
    index_.insert(key, static_cast<int>(items_.size()));
    items_.emplace_back(key, V{});
    return items_.back().second;
  }

  const V* find(const K& key) const {
    auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &items_[*it].second;
  }
  V* find(const K& key) {
    auto it = index_.constFind(key);
    return it == index_.constEnd() ? nullptr : &items_[*it].second;
  }
  V value(const K& key, V fallback = V{}) const {
    const V* v = find(key);
    return v ? *v : fallback;
  }

  // Removes key; returns its value when it was present.
  std::optional<V> take(const K& key) {
    auto it = index_.constFind(key);
    if (it == index_.constEnd()) return std::nullopt;
    const int pos = *it;
    index_.erase(it);
    std::optional<V> out(std::move(items_[pos].second));
    items_.erase(items_.begin() + pos);
    for (int i = pos; i < static_cast<int>(items_.size()); ++i) index_[items_[i].first] = i;
    return out;
  }
  bool remove(const K& key) { return take(key).has_value(); }

  template <typename Pred>
  int removeIf(Pred pred) {
    const int before = size();
    std::erase_if(items_, [&](const value_type& kv) { return pred(kv.first, kv.second); });
    if (size() != before) reindex();
    return before - size();
  }

  void clear() {
    items_.clear();
    index_.clear();
  }

  std::vector<K> keys() const {
    std::vector<K> out;
    out.reserve(items_.size());
    for (const auto& kv : items_) out.push_back(kv.first);
    return out;
  }

  const value_type& at(int i) const { return items_.at(i); }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  bool operator==(const OrderedMap& other) const { return items_ == other.items_; }

 private:
  void reindex() {
    index_.clear();
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) index_.insert(items_[i].first, i);
  }
  std::vector<value_type> items_;
  QHash<K, int> index_;
};

}  // namespace kivora
