/*
 * Exercises MessageSearch without a network by giving it a fetch whose coroutines wait until the
 * test answers them. A call to search, more or retry adds a recorded request, and answer or fail
 * then resumes that request by its index, so replies can arrive late, out of order or after
 * disposal. Everything runs on one thread: when answer returns, the search has already handled the
 * reply and its state can be checked at once. The tests cover paging, overlapping searches,
 * merging by id, errors with retry, and disposal.
 */
#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <stdexcept>
#include <vector>

#include "model/chat/message_search.h"
#include "model/format_error.h"

using namespace kivora;

namespace {

// A fetch whose replies the test hands out one by one, in any order.
class ScriptedPages {
 public:
  struct Call {
    Json request;
    // Null until the coroutine suspends, and null again once it has been resumed.
    std::coroutine_handle<> waiting;
    Json reply;
    bool fail = false;
    bool answered = false;
  };

  MessageSearch::Fetch fetch() {
    // The lambda isn't a coroutine itself; it passes this on as an argument. It does hold the
    // pointer, so the pages must outlive any search that can still fetch, and the tests declare
    // them first.
    return [this](Json request) { return serve(this, std::move(request)); };
  }

  void answer(std::size_t i, Json reply) {
    calls.at(i)->reply = std::move(reply);
    release(i);
  }
  void fail(std::size_t i) {
    calls.at(i)->fail = true;
    release(i);
  }

  // In request order, including retries; the index is what answer and fail take.
  std::vector<std::shared_ptr<Call>> calls;

 private:
  struct Wait {
    // A raw pointer is enough, as the coroutine that awaits this holds a shared_ptr to the same
    // call.
    Call* call;
    bool await_ready() const noexcept { return call->answered; }
    void await_suspend(std::coroutine_handle<> h) { call->waiting = h; }
    void await_resume() const noexcept {}
  };
  void release(std::size_t i) {
    // Set before resuming. The handle is swapped out first too, so a second release of the same
    // call finds null and can't resume a coroutine that has already finished.
    calls[i]->answered = true;
    if (auto h = std::exchange(calls[i]->waiting, {})) h.resume();
  }
  // Static with self as a parameter, because a coroutine copies its parameters into its frame and
  // they stay valid across the suspension.
  static QCoro::Task<Json> serve(ScriptedPages* self, Json request) {
    // Shared between the list and the coroutine frame, so the call keeps its address when the
    // vector grows and lives on for the reads after the wait.
    auto call = std::make_shared<Call>();
    call->request = std::move(request);
    self->calls.push_back(call);
    co_await Wait{call.get()};
    // Thrown inside the task, so it reaches the search where it awaits the page, as a failed
    // request would.
    if (call->fail) throw std::runtime_error("page failed");
    co_return call->reply;
  }
};

// Builds a reply. total and next_before are left out unless given, which stands for a server that
// sends no count or has no further page; total is Json so that a test can pass a wrong type.
Json page(std::initializer_list<const char*> ids, Json total = Json(), const char* next = nullptr) {
  Json messages = Json::array();
  for (const char* id : ids) messages.push_back({{"id", id}, {"content", std::string("text ") + id}});
  Json reply = {{"messages", messages}};
  if (!total.is_null()) reply["total"] = total;
  if (next) reply["next_before"] = next;
  return reply;
}

QStringList ids(const MessageSearch& s) {
  QStringList out;
  for (const Message& m : s.results()) out << m.id();
  return out;
}

}  // namespace

TEST(MessageSearch, StartsIdleAndLoadsTheFirstPage) {
  ScriptedPages pages;
  MessageSearch search(pages.fetch());
  EXPECT_FALSE(search.searched());
  auto running = search.search({{"content", "hello"}});
  // The task starts running at the call, so the request is already recorded before anything awaits
  // it.
  ASSERT_EQ(pages.calls.size(), 1u);
  EXPECT_EQ(pages.calls[0]->request, (Json{{"content", "hello"}}));
  EXPECT_TRUE(search.loading());
  pages.answer(0, page({"1", "2"}, 40, "2"));
  EXPECT_FALSE(search.loading());
  EXPECT_EQ(ids(search), (QStringList{"1", "2"}));
  EXPECT_EQ(search.total(), 40);
  EXPECT_EQ(search.cursor(), QStringLiteral("2"));

  auto next = search.more();
  ASSERT_EQ(pages.calls.size(), 2u);
  // The reply's next_before goes back as "cursor", next to the original query.
  EXPECT_EQ(pages.calls[1]->request, (Json{{"content", "hello"}, {"cursor", "2"}}));
  // A second "more" while loading does nothing.
  auto ignored = search.more();
  EXPECT_EQ(pages.calls.size(), 2u);
  // No next_before ends the paging, and the fractional total of 40.9 is read as 40.
  pages.answer(1, page({"3"}, 40.9));
  EXPECT_EQ(ids(search), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(search.total(), 40);
  EXPECT_FALSE(search.cursor().has_value());
  EXPECT_TRUE(search.exhausted());
  auto nothing = search.more();
  EXPECT_EQ(pages.calls.size(), 2u);
}

TEST(MessageSearch, ASecondSearchBeforeTheFirstReplyOwnsTheResults) {
  ScriptedPages pages;
  MessageSearch search(pages.fetch());
  auto first = search.search({{"content", "old"}});
  auto second = search.search({{"content", "new"}});
  ASSERT_EQ(pages.calls.size(), 2u);
  // The second reply first, then the first one late: out of order.
  pages.answer(1, page({"n1"}, 1));
  EXPECT_FALSE(search.loading());
  pages.answer(0, page({"o1", "o2"}, 2, "o2"));
  EXPECT_EQ(ids(search), (QStringList{"n1"}));
  EXPECT_EQ(search.total(), 1);
  EXPECT_FALSE(search.cursor().has_value());

  // In arrival order the older reply is dropped the same way, and loading
  // stays set until the newer reply lands.
  auto third = search.search({{"content", "a"}});
  auto fourth = search.search({{"content", "b"}});
  pages.answer(2, page({"a1"}, 1));
  EXPECT_TRUE(search.loading());
  // The list is empty and no longer holds n1: results of an earlier search don't stay on show
  // while a new one loads.
  EXPECT_TRUE(search.results().isEmpty());
  pages.answer(3, page({"b1"}, 1));
  EXPECT_EQ(ids(search), (QStringList{"b1"}));
}

TEST(MessageSearch, RepeatedIdsKeepTheirFirstPlaceWithTheNewestCopy) {
  ScriptedPages pages;
  MessageSearch search(pages.fetch());
  auto first = search.search(Json::object());
  pages.answer(0, page({"1", "2", "3"}, Json(), "3"));
  EXPECT_EQ(search.total(), 3);
  auto second = search.more();
  Json repeated = page({"2", "4"}, Json(), "4");
  repeated["messages"][0]["content"] = "newer";
  pages.answer(1, repeated);
  // The second page repeats "2", which stays in second place with the new text, and only "4" is
  // appended. That makes 4 results, not 5.
  EXPECT_EQ(ids(search), (QStringList{"1", "2", "3", "4"}));
  EXPECT_EQ(search.results()[1].content(), QStringLiteral("newer"));
  EXPECT_EQ(search.total(), 4);  // no "total": the merged count
}

TEST(MessageSearch, MessagesWithoutIdShareOneSlot) {
  ScriptedPages pages;
  MessageSearch search(pages.fetch());
  auto first = search.search(Json::object());
  pages.answer(0, Json{{"messages", Json::array({{{"content", "a"}}, {{"id", "1"}}, {{"content", "b"}}, 4})}});
  ASSERT_EQ(search.results().size(), 2);
  // The last id-less one (a non-object reads as empty too) at the first's place.
  EXPECT_EQ(search.results()[0].content(), QString());
  EXPECT_EQ(search.results()[1].id(), QStringLiteral("1"));
}

// Both endings follow a first page with cursor "c1". Following a cursor that repeats would fetch
// the same page again and again, so it counts as the end, and the third call sends nothing.
TEST(MessageSearch, ACursorThatRepeatsOrIsEmptyEndsThePaging) {
  for (const char* next : {"c1", ""}) {
    ScriptedPages pages;
    MessageSearch search(pages.fetch());
    auto first = search.search(Json::object());
    pages.answer(0, page({"1"}, 5, "c1"));
    auto second = search.more();
    pages.answer(1, page({"2"}, 5, next));
    EXPECT_FALSE(search.cursor().has_value()) << next;
    auto third = search.more();
    EXPECT_EQ(pages.calls.size(), 2u) << next;
  }
}

TEST(MessageSearch, AFailedPageKeepsWhatWasThereAndRetryRepeatsIt) {
  ScriptedPages pages;
  MessageSearch search(pages.fetch());
  auto first = search.search(Json::object());
  pages.fail(0);
  EXPECT_TRUE(search.error());
  EXPECT_FALSE(search.loading());
  // There is no cursor after a failed first page either, so exhausted has to tell a failure from a
  // real end.
  EXPECT_FALSE(search.exhausted());

  auto again = search.retry();  // null cursor: the first page again
  EXPECT_FALSE(search.error());
  EXPECT_EQ(pages.calls[1]->request, Json::object());
  pages.answer(1, page({"1"}, 9, "1"));
  auto next = search.more();
  // A total that is not a number fails the page and changes nothing.
  pages.answer(2, page({"2"}, "many", "2"));
  EXPECT_TRUE(search.error());
  EXPECT_EQ(ids(search), (QStringList{"1"}));
  EXPECT_EQ(search.total(), 9);
  EXPECT_EQ(search.cursor(), QStringLiteral("1"));
  // The failed page left the cursor at "1", so the retry asks for the same page, and its result is
  // added to the first page instead of replacing it.
  auto retried = search.retry();
  EXPECT_EQ(pages.calls[3]->request, (Json{{"cursor", "1"}}));
  pages.answer(3, page({"2"}, 9));
  EXPECT_EQ(ids(search), (QStringList{"1", "2"}));
  EXPECT_FALSE(search.error());
}

// After dispose the pending reply changes no state, not even loading, and neither a new search nor
// a retry sends a request: the count stays at one.
TEST(MessageSearch, DisposeWhileLoadingDropsTheReply) {
  ScriptedPages pages;
  MessageSearch search(pages.fetch());
  auto first = search.search(Json::object());
  search.dispose();
  EXPECT_TRUE(search.loading());  // left as it was
  pages.answer(0, page({"1"}, 1));
  EXPECT_TRUE(search.results().isEmpty());
  EXPECT_TRUE(search.loading());
  auto ignored = search.search(Json::object());
  auto ignoredRetry = search.retry();
  EXPECT_EQ(pages.calls.size(), 1u);
}

TEST(MessageSearch, AReplyAfterTheOwnerWentAwayTouchesNothing) {
  ScriptedPages pages;
  // Declared outside the block so that the task outlives the search, which is destroyed while its
  // fetch is still suspended.
  QCoro::Task<void> running;
  {
    MessageSearch search(pages.fetch());
    running = search.search(Json::object());
    search.dispose();
  }
  // The late reply finds the shared state alive, drops itself and ends.
  EXPECT_FALSE(running.isReady());
  pages.answer(0, page({"1"}, 1));
  EXPECT_TRUE(running.isReady());
}
