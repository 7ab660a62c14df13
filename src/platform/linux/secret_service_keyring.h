#pragma once
// The desktop's secret service spoken to directly over the session bus (the
// freedesktop Secret Service API), with every secret encrypted for the trip.
// Items carry the attributes the keychain library gave them ("server" the
// service, "user" the key, "type" "plaintext"), so a token stored by an
// earlier version, or found by the desktop's own tools, is the same item.
//
// Through the keychain library each start loaded the secret library with its
// GLib object and I/O stack and two helper threads (about 3.5 MiB resident)
// for one read; the bus connection is one the program already has.
#include <QDBusConnection>
#include <memory>

#include "platform/linux/keyring_token_vault.h"

namespace kivora {

class SecretServiceKeyring final : public Keyring {
 public:
  static constexpr const char* kService = "org.freedesktop.secrets";
  // A desktop without the service on its bus: every request goes to this
  // keyring instead (the keychain library's other stores).
  SecretServiceKeyring(QDBusConnection bus, std::function<std::unique_ptr<Keyring>()> fallback);
  ~SecretServiceKeyring() override;

  QCoro::Task<Outcome> read(QString service, QString key) override;
  QCoro::Task<Outcome> write(QString service, QString key, QString secret) override;
  QCoro::Task<Outcome> erase(QString service, QString key) override;

  // Shared with requests that may end after the keyring is gone.
  struct Shared {
    QDBusConnection bus;
    std::function<std::unique_ptr<Keyring>()> makeFallback;
    std::unique_ptr<Keyring> fallback;
    bool serviceMissing = false;
  };

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace kivora
