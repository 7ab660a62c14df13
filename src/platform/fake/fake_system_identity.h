#pragma once
#include "platform/system_identity.h"

namespace kivora {

// Test double: the names a test chooses (none = cannot be read).
class FakeSystemIdentity final : public SystemIdentity {
 public:
  FakeSystemIdentity(std::optional<QString> user, std::optional<QString> computer)
      : user_(std::move(user)), computer_(std::move(computer)) {}
  std::optional<QString> userName() const override { return user_; }
  std::optional<QString> computerName() const override { return computer_; }

 private:
  std::optional<QString> user_;
  std::optional<QString> computer_;
};

}  // namespace kivora
