#include <QByteArray>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "platform/system_identity.h"

namespace kivora {

namespace {

// The account of the effective user id from the user database, never from
// $USER, which anybody can set.
class PosixSystemIdentity final : public SystemIdentity {
 public:
  std::optional<QString> userName() const override {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name ||
        !*found->pw_name)
      return std::nullopt;
    return QString::fromLocal8Bit(found->pw_name);
  }

  std::optional<QString> computerName() const override {
    utsname name{};
    if (::uname(&name) != 0 || name.nodename[0] == '\0') return std::nullopt;
    return QString::fromLocal8Bit(name.nodename);
  }
};

}  // namespace

const SystemIdentity& SystemIdentity::system() {
  static const PosixSystemIdentity identity;
  return identity;
}

}  // namespace kivora
