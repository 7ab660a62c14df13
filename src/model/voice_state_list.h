#pragma once
// The voice states of one channel, in the order people arrived (an update
// moves its person last, as the service's own list does). Finding,
// removing and appending one person costs the same in a channel of five as
// in one of five hundred: records sit in stable slots, chained in order,
// with a hash from user id to slot.
#include <QHash>
#include <QString>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "model/json.h"

namespace kivora {

class VoiceStateList {
  struct Slot {
    Json record;
    QString user;
    int prev = -1;
    int next = -1;
    bool held = false;
  };

 public:
  VoiceStateList() = default;
  // The records in order; a later record of a user replaces the earlier one.
  explicit VoiceStateList(const std::vector<Json>& records);

  int size() const { return static_cast<int>(index_.size()); }
  bool empty() const { return index_.isEmpty(); }
  bool contains(const QString& userId) const { return index_.contains(userId); }
  const Json* find(const QString& userId) const;
  // The record in `slot`, as `append` or an iterator named it; none for a
  // slot that holds nobody now.
  const Json* at(int slot) const;

  // Appends `record` as the last one of `userId`, who must not be listed;
  // the slot it is kept in until it is taken out.
  int append(QString userId, Json record);
  // Moves the record in `slot` last and gives it to be updated in place; its
  // person stays in the same slot. None for a slot that holds nobody.
  Json* moveLast(int slot);
  // Removes the user's record; the record and the user key it was held
  // under, for a caller that appends it again.
  struct Taken {
    QString user;
    Json record;
  };
  std::optional<Taken> take(const QString& userId);
  void clear();

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Json;
    using difference_type = std::ptrdiff_t;
    using pointer = const Json*;
    using reference = const Json&;
    const_iterator(const std::vector<Slot>* table, int at) : slots_(table), at_(at) {}
    reference operator*() const { return (*slots_)[at_].record; }
    pointer operator->() const { return &(*slots_)[at_].record; }
    const_iterator& operator++() {
      at_ = (*slots_)[at_].next;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }
    // The user id the record is held under.
    const QString& user() const { return (*slots_)[at_].user; }
    int slot() const { return at_; }

   private:
    const std::vector<Slot>* slots_;
    int at_;
  };
  const_iterator begin() const { return const_iterator(&slots_, head_); }
  const_iterator end() const { return const_iterator(&slots_, -1); }

  // A copy of the records in order.
  std::vector<Json> records() const;
  QStringList users() const;

 private:
  std::vector<Slot> slots_;
  std::vector<int> free_;
  QHash<QString, int> index_;
  int head_ = -1;
  int tail_ = -1;
};

}  // namespace kivora
