#pragma once
// The refresh token in the desktop's secret service (through QtKeychain). One
// entry per profile: "session" normally, "session.qa" in the QA profile, so
// the two never see each other's sign-in.
#include <QString>

#include "model/async/clock.h"
#include "platform/token_vault.h"

namespace kivora {

class KeyringTokenVault final : public TokenVault {
 public:
  static constexpr const char* kService = "Kivora";
  // A keyring that never answers must not hold start-up or sign-in forever.
  static constexpr qint64 kTimeLimitMs = 10'000;

  // entry: empty picks the profile's entry name.
  explicit KeyringTokenVault(QString entry = QString(), Clock& clock = Clock::system());

  static QString defaultEntry();
  const QString& entry() const { return entry_; }

  QCoro::Task<std::optional<QString>> read() override;
  QCoro::Task<void> write(std::optional<QString> token) override;

 private:
  QString entry_;
  Clock& clock_;
};

}  // namespace kivora
