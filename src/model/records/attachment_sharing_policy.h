#pragma once
// The upload policy of a channel, fetched before an upload. This reader is
// strict: a policy of a shape it does not know stops the upload instead of
// being guessed at.
#include <QDateTime>
#include <optional>

#include "model/json.h"

namespace kivora {

struct AttachmentSharingPolicy {
  // Throws FormatError("Invalid attachment policy") for any other shape than
  // version 1 with an integer "max_file_bytes" above 0 and either an integer
  // "file_retention_days" above 0 or, without one, "legacy" true.
  static AttachmentSharingPolicy fromJson(const Json& map);
  // The same test without the exception.
  static std::optional<AttachmentSharingPolicy> read(const Json& map);

  // The largest file the service accepts, in bytes.
  qint64 byteLimit = 0;
  // Days the service keeps an upload; none for a legacy policy.
  std::optional<qint64> retentionDays;
};

// Whether a message attachment's file is gone: marked expired, or past its
// "expires_at" at now.
bool attachmentIsExpired(const Json& attachment, const QDateTime& now);

}  // namespace kivora
