#pragma once
// The machine's network interfaces, as the gateway's network watch sees them.
// Behind an interface so that tests can make an address appear or vanish.
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

struct NetworkAddress {
  QString interfaceName;
  QString address;
  bool operator==(const NetworkAddress&) const = default;
};

class NetworkInterfaces {
 public:
  virtual ~NetworkInterfaces() = default;

  // Every address of every interface, loopback and link-local addresses left
  // out; none when the listing fails.
  virtual QCoro::Task<std::optional<QList<NetworkAddress>>> list() = 0;

  // The operating system's listing, one per process.
  static NetworkInterfaces& system();
};

}  // namespace kivora
