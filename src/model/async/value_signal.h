#pragma once
// A fine-grained change signal: a small QObject holding a value that emits
// changed() whenever the value moves. Screens listen to one of these instead
// of the whole state when only presence, typing or unread counts change.
#include <QObject>

namespace kivora {

class ValueSignalBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void changed();
};

template <typename T>
class ValueSignal : public ValueSignalBase {
 public:
  explicit ValueSignal(T initial = T{}, QObject* parent = nullptr)
      : ValueSignalBase(parent), value_(std::move(initial)) {}

  const T& value() const { return value_; }
  // Emits only when the value differs.
  void set(T v) {
    if (v == value_) return;
    value_ = std::move(v);
    emit changed();
  }
  // For counters: value + 1, always a change.
  void step() requires std::is_integral_v<T> {
    ++value_;
    emit changed();
  }

 private:
  T value_;
};

}  // namespace kivora
