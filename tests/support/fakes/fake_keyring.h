#pragma once
// A secret service of the tests: every request waits until the test answers
// it, in whatever order the test picks, the way a real keyring may answer.
// The stored secrets change only when a request is answered.
#include <QHash>
#include <QString>
#include <coroutine>
#include <memory>
#include <vector>

#include "platform/linux/keyring_token_vault.h"

namespace kivora::test {

class FakeKeyring final : public Keyring {
 public:
  enum class Kind { Read, Write, Erase };
  struct Request {
    Kind kind;
    QString key;
    QString secret;
    std::coroutine_handle<> waiter;
    bool answered = false;
    // Answer with this instead of carrying the request out.
    bool refuse = false;
  };

  // What the secret service holds, by "service/key"; outlives the vault.
  struct Store {
    QHash<QString, QString> secrets;
    std::vector<std::shared_ptr<Request>> requests;
  };

  explicit FakeKeyring(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  QCoro::Task<Outcome> read(QString service, QString key) override {
    return handle(store_, Kind::Read, service + QLatin1Char('/') + key, QString());
  }
  QCoro::Task<Outcome> write(QString service, QString key, QString secret) override {
    return handle(store_, Kind::Write, service + QLatin1Char('/') + key, std::move(secret));
  }
  QCoro::Task<Outcome> erase(QString service, QString key) override {
    return handle(store_, Kind::Erase, service + QLatin1Char('/') + key, QString());
  }

  // The requests started and not yet answered, oldest first.
  static std::vector<std::shared_ptr<Request>> waiting(const Store& store) {
    std::vector<std::shared_ptr<Request>> open;
    for (const auto& request : store.requests)
      if (!request->answered && request->waiter) open.push_back(request);
    return open;
  }
  // Answers the request (its effect lands on the store now).
  static void answer(const std::shared_ptr<Request>& request) {
    request->answered = true;
    std::exchange(request->waiter, {}).resume();
  }

 private:
  struct Hold {
    Request* request;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { request->waiter = handle; }
    void await_resume() const noexcept {}
  };

  static QCoro::Task<Outcome> handle(std::shared_ptr<Store> store, Kind kind, QString key, QString secret) {
    auto request = std::make_shared<Request>(Request{kind, key, std::move(secret), {}});
    store->requests.push_back(request);
    co_await Hold{request.get()};
    Outcome outcome;
    if (request->refuse) {
      outcome.result = Result::Failed;
      outcome.code = 3;
      co_return outcome;
    }
    switch (kind) {
      case Kind::Read:
        if (store->secrets.contains(key)) {
          outcome.result = Result::Done;
          outcome.text = store->secrets.value(key);
        } else {
          outcome.result = Result::NotFound;
        }
        break;
      case Kind::Write:
        store->secrets.insert(key, request->secret);
        outcome.result = Result::Done;
        break;
      case Kind::Erase:
        outcome.result = store->secrets.remove(key) ? Result::Done : Result::NotFound;
        break;
    }
    co_return outcome;
  }

  std::shared_ptr<Store> store_;
};

}  // namespace kivora::test
