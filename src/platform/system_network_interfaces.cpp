#include "platform/system_network_interfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace kivora {

NetworkInterfaces& NetworkInterfaces::system() {
  static SystemNetworkInterfaces interfaces;
  return interfaces;
}

QList<NetworkAddress> SystemNetworkInterfaces::snapshot() {
  QList<NetworkAddress> out;
  const auto interfaces = QNetworkInterface::allInterfaces();
  for (const QNetworkInterface& iface : interfaces) {
    const auto entries = iface.addressEntries();
    for (const QNetworkAddressEntry& entry : entries) {
      const QHostAddress ip = entry.ip();
      if (ip.isNull() || ip.isLoopback() || ip.isLinkLocal()) continue;
      out.push_back({iface.name(), ip.toString()});
    }
  }
  return out;
}

QCoro::Task<std::optional<QList<NetworkAddress>>> SystemNetworkInterfaces::list() {
  // QNetworkInterface reports no failure of its own: an empty listing is an
  // answer (no interfaces), which the network watch does not act on.
  co_return snapshot();
}

}  // namespace kivora
