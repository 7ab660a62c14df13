#pragma once
// The client-version gate: which versions the service still accepts, how the
// running version compares, and how a client of each distribution channel
// gets updated.
#include <QString>
#include <optional>
#include "model/json.h"

namespace kivora {

class ClientRelease {
 public:
  ClientRelease(quint64 major, quint64 minor, quint64 patch, quint64 build = 0)
      : major_(major), minor_(minor), patch_(patch), build_(build) {}

  // "1.2.3" or "1.2.3+45", spaces around allowed; none for anything else or
  // a number beyond 64 bits.
  static std::optional<ClientRelease> parse(const QString& text);
  // A text as parse(), or {"version": "1.2.3", "build": 45}.
  static std::optional<ClientRelease> fromJson(const Json& value);

  quint64 major() const { return major_; }
  quint64 minor() const { return minor_; }
  quint64 patch() const { return patch_; }
  quint64 build() const { return build_; }
  // "0.3.88"
  QString version() const;
  // "0.3.88+101"; also the text form.
  QString label() const;

  int compareTo(const ClientRelease& other) const;
  friend bool operator==(const ClientRelease& a, const ClientRelease& b) { return a.compareTo(b) == 0; }
  friend bool operator<(const ClientRelease& a, const ClientRelease& b) { return a.compareTo(b) < 0; }

 private:
  quint64 major_, minor_, patch_, build_;
};

enum class ClientVersionStatus { unknown, unsupported, current, outdated };

struct ClientVersionInfo {
  ClientVersionStatus status = ClientVersionStatus::unknown;
  std::optional<ClientRelease> minimum;
  std::optional<ClientRelease> latest;
  QString reason;

  static ClientVersionInfo unknownVerdict() { return {}; }
  // The verdict for the running build (clientVersion()).
  static ClientVersionInfo fromJson(const Json& value);
};

ClientVersionStatus evaluateClientVersion(const std::optional<ClientRelease>& running,
                                          const std::optional<ClientRelease>& minimum,
                                          const std::optional<ClientRelease>& latest);

// In this order: the order picks the action of an update.
enum class ClientUpdateRoute { backgroundInstaller, playStore, appStore };

// The channel itself when the service knows it ("site", "play", "appstore",
// "web"), else none.
std::optional<QString> clientVersionChannel(const QString& channel);
std::optional<ClientUpdateRoute> clientUpdateRoute(const QString& channel);

}  // namespace kivora
