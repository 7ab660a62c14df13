#include "platform/fake/fake_network_interfaces.h"

namespace kivora {

QCoro::Task<std::optional<QList<NetworkAddress>>> FakeNetworkInterfaces::list() {
  ++calls_;
  co_await Gate{this};
  if (failing_) co_return std::nullopt;
  // A copy: co_return of a member moves it away from the next listing.
  QList<NetworkAddress> addresses = addresses_;
  co_return addresses;
}

void FakeNetworkInterfaces::release() {
  held_ = false;
  auto waiters = std::exchange(waiters_, {});
  for (auto h : waiters) h.resume();
}

}  // namespace kivora
