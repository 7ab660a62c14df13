#pragma once
// A one-time asynchronous load around a view: a spinner while the result is
// pending, an error with "retry" when it failed, the compact empty state for
// an empty list (when asked), else whatever the builder makes of the value.
// The load runs once when the control is created; only "retry" runs it again.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>
#include <vector>
#include "model/async/detach.h"
#include "model/json.h"

class QVBoxLayout;

namespace kivora {

// Whether a loaded value is a list without entries. Maps, texts and other
// values never are: they go to the builder even when empty.
template <typename T>
struct AsyncEmptyList {
  static bool test(const T&) { return false; }
};
template <typename T>
struct AsyncEmptyList<QList<T>> {
  static bool test(const QList<T>& v) { return v.isEmpty(); }
};
template <typename T>
struct AsyncEmptyList<std::vector<T>> {
  static bool test(const std::vector<T>& v) { return v.empty(); }
};
template <>
struct AsyncEmptyList<Json> {
  static bool test(const Json& v) { return v.is_array() && v.empty(); }
};

class AsyncContentBase : public QWidget {
  Q_OBJECT
 public:
  enum class Phase { pending, failed, empty, loaded };

  Phase phase() const { return phase_; }
  // How many times the load has been started.
  int loads() const { return loads_; }
  // The view shown now (spinner, empty state or the builder's view).
  QWidget* content() const { return content_; }
  // Runs the load again and shows the spinner meanwhile.
  void retry();

 signals:
  void phaseChanged(Phase phase);

 protected:
  explicit AsyncContentBase(QWidget* parent);
  void begin();
  virtual void startLoad(int generation) = 0;
  bool current(int generation) const { return generation == generation_; }
  void showFailed();
  void showEmpty();
  void showBuilt(QWidget* view);

 private:
  void setContent(QWidget* view, Phase phase);

  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
  Phase phase_ = Phase::pending;
  int generation_ = 0;
  int loads_ = 0;
};

template <typename T>
class AsyncContent : public AsyncContentBase {
 public:
  using Loader = std::function<QCoro::Task<T>()>;
  using Builder = std::function<QWidget*(QWidget* context, const T& value)>;

  AsyncContent(Loader load, Builder builder, bool showEmptyState = false, QWidget* parent = nullptr)
      : AsyncContentBase(parent),
        load_(std::move(load)),
        builder_(std::move(builder)),
        showEmptyState_(showEmptyState) {
    begin();
  }

 private:
  void startLoad(int generation) override {
    detach(run(QPointer<AsyncContent>(this), generation, load_), "AsyncContent load");
  }

  static QCoro::Task<void> run(QPointer<AsyncContent> self, int generation, Loader load) {
    bool ok = false;
    std::optional<T> value;
    try {
      QCoro::Task<T> task = load();
      value.emplace(co_await std::move(task));
      ok = true;
    } catch (...) {
      ok = false;
    }
    // A control that went away, or a load overtaken by "retry", shows nothing.
    if (!self || !self->current(generation)) co_return;
    if (!ok) {
      self->showFailed();
    } else if (self->showEmptyState_ && AsyncEmptyList<T>::test(*value)) {
      self->showEmpty();
    } else {
      self->showBuilt(self->builder_ ? self->builder_(self.data(), *value) : nullptr);
    }
  }

  Loader load_;
  Builder builder_;
  bool showEmptyState_;
};

}  // namespace kivora
