#pragma once
// Message ids as hash keys. Almost every id the service sends is a decimal
// number below 2^64; held as that number, a key takes 8 bytes instead of a
// text of its own, which is most of what the store's indexes would otherwise
// cost per message in a long history. Any other text (leading zeros, a sign,
// letters, more digits) is kept as text, so two ids are the same key exactly
// when their texts are equal.
#include <QHash>
#include <QSet>
#include <QString>
#include <optional>
#include <string_view>

#include "model/json.h"

namespace kivora {

namespace message_keys {
// The number of a canonical decimal text ("0", or digits not starting with
// "0", at most 19 of them); none for any other text.
std::optional<quint64> numeric(const QString& id);
std::optional<quint64> numeric(std::string_view id);
}  // namespace message_keys

class MessageIdSet {
 public:
  bool contains(const QString& id) const {
    const std::optional<quint64> n = message_keys::numeric(id);
    return n ? numbers_.contains(*n) : texts_.contains(id);
  }
  void insert(const QString& id) {
    if (const std::optional<quint64> n = message_keys::numeric(id))
      numbers_.insert(*n);
    else
      texts_.insert(id);
  }
  bool remove(const QString& id) {
    const std::optional<quint64> n = message_keys::numeric(id);
    return n ? numbers_.remove(*n) : texts_.remove(id);
  }
  qsizetype size() const { return numbers_.size() + texts_.size(); }
  bool isEmpty() const { return numbers_.isEmpty() && texts_.isEmpty(); }
  void clear() {
    numbers_.clear();
    texts_.clear();
  }

 private:
  QSet<quint64> numbers_;
  QSet<QString> texts_;
};

template <typename V>
class MessageIdMap {
 public:
  // The value under the id, or none.
  std::optional<V> value(const QString& id) const {
    if (const std::optional<quint64> n = message_keys::numeric(id)) {
      const auto it = numbers_.constFind(*n);
      if (it != numbers_.cend()) return *it;
      return std::nullopt;
    }
    const auto it = texts_.constFind(id);
    if (it != texts_.cend()) return *it;
    return std::nullopt;
  }
  // The same for an id as a record holds it; a text id is read without
  // building a QString.
  std::optional<V> value(const Json& id) const {
    if (id.is_string()) {
      const std::string& text = id.get_ref<const std::string&>();
      if (const std::optional<quint64> n = message_keys::numeric(std::string_view(text))) {
        const auto it = numbers_.constFind(*n);
        if (it != numbers_.cend()) return *it;
        return std::nullopt;
      }
    }
    return value(string(id));
  }
  bool contains(const QString& id) const { return value(id).has_value(); }
  void insert(const QString& id, V v) {
    if (const std::optional<quint64> n = message_keys::numeric(id))
      numbers_.insert(*n, std::move(v));
    else
      texts_.insert(id, std::move(v));
  }
  void remove(const QString& id) {
    if (const std::optional<quint64> n = message_keys::numeric(id))
      numbers_.remove(*n);
    else
      texts_.remove(id);
  }
  void reserve(qsizetype n) { numbers_.reserve(n); }
  qsizetype size() const { return numbers_.size() + texts_.size(); }

 private:
  QHash<quint64, V> numbers_;
  QHash<QString, V> texts_;
};

}  // namespace kivora
