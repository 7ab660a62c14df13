#include "platform/fake/fake_token_vault.h"

namespace kivora {

QCoro::Task<std::optional<QString>> FakeTokenVault::read() {
  ++reads_;
  if (failReads_) throw VaultError("Keyring could not be read (fake)");
  // A copy: co_return of a member moves it away, and the next read would
  // find the vault empty.
  std::optional<QString> token = stored_;
  co_return token;
}

QCoro::Task<void> FakeTokenVault::write(std::optional<QString> token) {
  writes_.append(token);
  if (failWrites_) throw VaultError("Keyring refused the token (fake)");
  if (token && token->isEmpty()) token.reset();
  stored_ = std::move(token);
  co_return;
}

}  // namespace kivora
