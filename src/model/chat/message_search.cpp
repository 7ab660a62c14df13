/*
 * Runs a paged search in which all operations end in one coroutine, page(), that fetches, checks
 * and merges a reply into shared state. Each search raises the generation, and a reply is applied
 * only while its own generation is still the current one. The cursor moves only on success, which
 * is what lets a failed page be asked for again.
 */
#include "model/chat/message_search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/format_error.h"

namespace kivora {

MessageSearch::MessageSearch(Fetch fetch) : s_(std::make_shared<State>()) { s_->fetch = std::move(fetch); }

QCoro::Task<void> MessageSearch::search(Json query) {
  if (s_->disposed) co_return;
  s_->query = query.is_object() ? std::move(query) : Json::object();
  s_->results.clear();
  s_->positions.clear();
  s_->total = 0;
  s_->cursor.reset();
  s_->error = nullptr;
  s_->searched = true;
  // A search may start while another page is loading. Raising the generation cuts that page off,
  // so it can neither add results nor clear the loading flag that now belongs to this search.
  const int generation = ++s_->generation;
  // page() gets its own hold on the state, and nothing after the await touches this object, which
  // may be gone by then.
  QCoro::Task<void> loading = page(s_, generation, std::nullopt);
  co_await std::move(loading);
}

QCoro::Task<void> MessageSearch::more() {
  if (s_->disposed || s_->loading || !s_->cursor) co_return;
  QCoro::Task<void> loading = page(s_, s_->generation, s_->cursor);
  co_await std::move(loading);
}

QCoro::Task<void> MessageSearch::retry() {
  if (s_->disposed || s_->loading) co_return;
  QCoro::Task<void> loading = page(s_, s_->generation, s_->cursor);
  co_await std::move(loading);
}

void MessageSearch::dispose() {
  s_->disposed = true;
  ++s_->generation;
}

QCoro::Task<void> MessageSearch::page(std::shared_ptr<State> s, int generation, std::optional<QString> cursor) {
  s->loading = true;
  s->error = nullptr;
  const auto current = [&] { return !s->disposed && generation == s->generation; };
  try {
    Json request = s->query;
    if (cursor) request["cursor"] = cursor->toStdString();
    QCoro::Task<Json> fetching = s->fetch(std::move(request));
    Json reply = co_await std::move(fetching);
    // A stale reply leaves at once, without touching loading or error.
    if (!current()) co_return;

    // Everything that can fail is read before the merge, so a bad reply
    // leaves the results, total and cursor as they were.
    const Json& total = field(reply, "total");
    if (!total.is_null() && !total.is_number()) throw FormatError("search total is not a number");
    const QString next = stringAt(reply, "next_before");
    const Json& messages = field(reply, "messages");
    if (messages.is_array()) {
      for (const Json& raw : messages) {
        Message message(raw.is_object() ? raw : Json::object());
        const QString id = string(field(message.json(), "id"));
        const auto at = s->positions.constFind(id);
        // A message that turns up again on a later page replaces the earlier copy in its place, so
        // two pages of 25 sharing one id give 49 rows.
        if (at != s->positions.constEnd()) {
          s->results[*at] = std::move(message);
        } else {
          s->positions.insert(id, s->results.size());
          s->results.push_back(std::move(message));
        }
      }
    }
    if (total.is_null()) {
      s->total = s->results.size();
    } else if (total.is_number_integer()) {
      // Unsigned totals above the signed 64-bit maximum are capped to it instead of turning
      // negative.
      s->total = total.is_number_unsigned() ? qint64(std::min<std::uint64_t>(total.get<std::uint64_t>(), INT64_MAX))
                                            : total.get<std::int64_t>();
    } else {
      // The clamp keeps the cast in range; 12.7 becomes 12.
      s->total = qint64(std::clamp(std::trunc(total.get<double>()), -9.0e18, 9.0e18));
    }
    // A reply that returns the cursor it was asked with ends the paging, or more() would fetch the
    // same page forever.
    if (next.isEmpty() || (cursor && next == *cursor))
      s->cursor.reset();
    else
      s->cursor = next;
  } catch (...) {
    if (current()) s->error = std::current_exception();
  }
  if (current()) s->loading = false;
}

}  // namespace kivora
