#pragma once
#include "platform/network_interfaces.h"

namespace kivora {

// QNetworkInterface's listing (getifaddrs on Linux, GetAdaptersAddresses on
// Windows).
class SystemNetworkInterfaces final : public NetworkInterfaces {
 public:
  QCoro::Task<std::optional<QList<NetworkAddress>>> list() override;
  // The synchronous listing behind list().
  static QList<NetworkAddress> snapshot();
};

}  // namespace kivora
