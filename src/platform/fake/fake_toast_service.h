#pragma once
// A notification server of the tests, in memory: it records every toast,
// answers with increasing ids (or refuses, or holds the answer back), and
// presses buttons when the test says so.
#include <QList>
#include <coroutine>
#include <vector>

#include "platform/toast_service.h"

namespace kivora {

class FakeToastService final : public ToastService {
 public:
  struct Shown {
    quint32 id = 0;
    ToastRequest toast;
  };

  QCoro::Task<void> start() override {
    ++starts;
    if (failStart) throw ToastServiceError("No notification server answered");
    started = true;
    co_return;
  }
  QStringList capabilities() const override { return started ? serverCapabilities : QStringList(); }
  QCoro::Task<quint32> show(ToastRequest toast) override {
    if (refuseShow) throw ToastServiceError("The notification server refused the toast");
    const quint32 id = nextId++;
    shown.push_back({id, std::move(toast)});
    if (holdShows) co_await Hold{this};
    co_return id;
  }
  void close(quint32 id) override { closedIds.push_back(id); }
  void shutdown() override { ++shutdowns; }

  // Lets every held answer go.
  void releaseShows() {
    std::vector<std::coroutine_handle<>> waiting;
    waiting.swap(held);
    for (auto h : waiting) h.resume();
  }
  // The last toast shown, or a null one.
  const Shown* last() const { return shown.empty() ? nullptr : &shown.back(); }
  void press(quint32 id, const QString& key) { emit actionInvoked(id, key); }
  void reply(quint32 id, const QString& text) { emit replied(id, text); }
  void dismiss(quint32 id) { emit closed(id); }
  void replaceServer() { emit serverReplaced(); }

  QStringList serverCapabilities = {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("inline-reply")};
  bool failStart = false;
  bool refuseShow = false;
  bool holdShows = false;
  bool started = false;
  int starts = 0;
  int shutdowns = 0;
  quint32 nextId = 1;
  std::vector<Shown> shown;
  QList<quint32> closedIds;

 private:
  struct Hold {
    FakeToastService* service;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { service->held.push_back(h); }
    void await_resume() const noexcept {}
  };
  std::vector<std::coroutine_handle<>> held;
};

}  // namespace kivora
