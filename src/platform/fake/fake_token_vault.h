#pragma once
// Test double of the token vault: an in-memory slot, with switches to make
// reads or writes fail and a record of every write.
#include <QList>

#include "platform/token_vault.h"

namespace kivora {

class FakeTokenVault final : public TokenVault {
 public:
  explicit FakeTokenVault(std::optional<QString> stored = std::nullopt) : stored_(std::move(stored)) {}

  QCoro::Task<std::optional<QString>> read() override;
  QCoro::Task<void> write(std::optional<QString> token) override;

  const std::optional<QString>& stored() const { return stored_; }
  void setStored(std::optional<QString> token) { stored_ = std::move(token); }
  // Every later write throws VaultError until switched off.
  void setFailWrites(bool fail) { failWrites_ = fail; }
  // Every later read throws VaultError until switched off.
  void setFailReads(bool fail) { failReads_ = fail; }
  int reads() const { return reads_; }
  const QList<std::optional<QString>>& writes() const { return writes_; }

 private:
  std::optional<QString> stored_;
  bool failWrites_ = false;
  bool failReads_ = false;
  int reads_ = 0;
  QList<std::optional<QString>> writes_;
};

}  // namespace kivora
