#include "model/records/attachment_sharing_policy.h"

#include "model/format_error.h"
#include "model/iso_time.h"

#include <cstdint>
#include <limits>

namespace kivora {

namespace {
// An integer in the JSON sense: 1048576 but not 1048576.0 nor "1048576".
std::optional<qint64> positiveInteger(const Json& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u == 0 || u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) return std::nullopt;
    return static_cast<qint64>(u);
  }
  if (v.is_number_integer()) {
    const auto i = v.get<qint64>();
    if (i <= 0) return std::nullopt;
    return i;
  }
  return std::nullopt;
}
}  // namespace

std::optional<AttachmentSharingPolicy> AttachmentSharingPolicy::read(const Json& map) {
  const Json& version = field(map, "version");
  if (!version.is_number() || version != Json(1)) return std::nullopt;
  const auto limit = positiveInteger(field(map, "max_file_bytes"));
  if (!limit) return std::nullopt;
  AttachmentSharingPolicy out;
  out.byteLimit = *limit;
  const Json& retention = field(map, "file_retention_days");
  if (retention.is_null()) {
    if (!isTrue(map, "legacy")) return std::nullopt;
  } else {
    out.retentionDays = positiveInteger(retention);
    if (!out.retentionDays) return std::nullopt;
  }
  return out;
}

AttachmentSharingPolicy AttachmentSharingPolicy::fromJson(const Json& map) {
  auto policy = read(map);
  if (!policy) throw FormatError("Invalid attachment policy");
  return *policy;
}

bool attachmentIsExpired(const Json& attachment, const QDateTime& now) {
  if (isTrue(attachment, "expired")) return true;
  if (!field(attachment, "expired_at").is_null()) return true;
  const auto expiresAt = parseIsoTime(field(attachment, "expires_at"));
  if (!expiresAt) return false;
  return *expiresAt <= now;
}

}  // namespace kivora
