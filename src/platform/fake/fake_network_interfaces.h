#pragma once
// Test double of the interface listing: the test sets the addresses (or a
// failure) and may hold listings open to see what happens meanwhile.
#include <coroutine>
#include <vector>

#include "platform/network_interfaces.h"

namespace kivora {

class FakeNetworkInterfaces final : public NetworkInterfaces {
 public:
  QCoro::Task<std::optional<QList<NetworkAddress>>> list() override;

  void setAddresses(QList<NetworkAddress> addresses) {
    addresses_ = std::move(addresses);
    failing_ = false;
  }
  void addAddress(const QString& interfaceName, const QString& address) {
    addresses_.push_back({interfaceName, address});
  }
  // Listings answer none until setAddresses.
  void setFailing() { failing_ = true; }

  // While held, listings wait until release().
  void hold() { held_ = true; }
  void release();

  int calls() const { return calls_; }
  int waiting() const { return static_cast<int>(waiters_.size()); }

 private:
  struct Gate {
    FakeNetworkInterfaces* owner;
    bool await_ready() const noexcept { return !owner->held_; }
    void await_suspend(std::coroutine_handle<> h) { owner->waiters_.push_back(h); }
    void await_resume() const noexcept {}
  };

  QList<NetworkAddress> addresses_;
  bool failing_ = false;
  bool held_ = false;
  int calls_ = 0;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace kivora
