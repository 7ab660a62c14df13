#pragma once
// The paged results of one message search. The owner hands in the function
// that sends a page request (the search page sends it as the query of GET
// "/search") and redraws when an operation completes. Pages merge into one
// list through an id -> position index, so a page costs the same whether it
// is the first or the two-hundredth; a reply for an older search, or one that
// lands after dispose(), changes nothing.
#include <QHash>
#include <QList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/json.h"
#include "model/records/message.h"

namespace kivora {

class MessageSearch {
 public:
  using Fetch = std::function<QCoro::Task<Json>(Json request)>;

  explicit MessageSearch(Fetch fetch);

  // A new search: clears the results and loads the first page under a new
  // generation. Ignored once disposed.
  QCoro::Task<void> search(Json query);
  // The page after the cursor; ignored while loading or without a cursor.
  QCoro::Task<void> more();
  // The page after the cursor again (the first page when there is none);
  // ignored while loading.
  QCoro::Task<void> retry();
  // Every pending reply is dropped from now on; every operation is a no-op.
  void dispose();

  const Json& query() const { return s_->query; }
  const QList<Message>& results() const { return s_->results; }
  qint64 total() const { return s_->total; }
  const std::optional<QString>& cursor() const { return s_->cursor; }
  std::exception_ptr error() const { return s_->error; }
  bool loading() const { return s_->loading; }
  bool searched() const { return s_->searched; }
  int generation() const { return s_->generation; }
  bool disposed() const { return s_->disposed; }

  // What the owner shows.
  bool exhausted() const { return s_->searched && !s_->cursor && !s_->loading && !s_->error; }
  bool empty() const { return s_->searched && !s_->loading && !s_->error && s_->results.isEmpty(); }

 private:
  // Shared with the page coroutines, so a reply that lands after the owner
  // deleted this object still has something to compare its generation with.
  struct State {
    Fetch fetch;
    Json query = Json::object();
    QList<Message> results;
    QHash<QString, qsizetype> positions;  // message id -> index in results
    qint64 total = 0;
    std::optional<QString> cursor;
    std::exception_ptr error;
    bool loading = false;
    bool searched = false;
    int generation = 0;
    bool disposed = false;
  };
  static QCoro::Task<void> page(std::shared_ptr<State> s, int generation, std::optional<QString> cursor);

  std::shared_ptr<State> s_;
};

}  // namespace kivora
