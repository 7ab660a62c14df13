#pragma once
// Who runs the program and on which machine, as the QA gate asks it.
#include <QString>
#include <optional>

namespace kivora {

class SystemIdentity {
 public:
  virtual ~SystemIdentity() = default;
  // The account name of the process's user; none when it cannot be read.
  virtual std::optional<QString> userName() const = 0;
  // The machine's name; none when it cannot be read.
  virtual std::optional<QString> computerName() const = 0;

  // The operating system's answers.
  static const SystemIdentity& system();
};

}  // namespace kivora
