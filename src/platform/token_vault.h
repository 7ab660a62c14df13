#pragma once
// Where the refresh token survives between runs. The production vault is the
// system keyring; there is deliberately no plain-text fallback: without a
// keyring the token lives in memory only and the user signs in again on the
// next start.
#include <QString>
#include <optional>
#include <stdexcept>
#include <qcoro/qcorotask.h>

namespace kivora {

// A write the vault could not carry out (no keyring, locked, refused).
struct VaultError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class TokenVault {
 public:
  virtual ~TokenVault() = default;
  // The stored token, or none when nothing is stored or the vault cannot be
  // read. Never fails.
  virtual QCoro::Task<std::optional<QString>> read() = 0;
  // Stores the token; none erases it. Throws VaultError when the token could
  // not be stored (or erased).
  virtual QCoro::Task<void> write(std::optional<QString> token) = 0;
};

}  // namespace kivora
