#pragma once
// The user's Downloads folder as the platform reports it: where saved
// pictures (an invite's QR code) go. A platform without one answers none.
#include <QString>
#include <optional>

namespace kivora {

class DownloadsFolder {
 public:
  virtual ~DownloadsFolder() = default;
  // The folder's absolute path; none when the platform has no such folder.
  virtual std::optional<QString> path() const = 0;
};

}  // namespace kivora
