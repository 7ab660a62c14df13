#pragma once
// How a failed update check is told: the text key the screens show, the kind
// the local failure log records, and the log itself.
#include <QDateTime>
#include <QString>
#include <optional>

namespace kivora {

// What went wrong, in the families the failure key and log kind follow.
enum class UpdateErrorFamily { timeout, format, state, network, transfer, filesystem, other };

struct UpdateError {
  UpdateErrorFamily family = UpdateErrorFamily::other;
  // The transfer failure's kind ("size", "range", ...) for the transfer family.
  QString transferKind;
};

struct UpdateFailureWords {
  QString key;
  QString kind;
  bool operator==(const UpdateFailureWords&) const = default;
};

// The failure key and log kind of an error met in `step`.
UpdateFailureWords updateFailureWords(const UpdateError& error, const QString& step);

// Appends one line to "client-errors.jsonl" in `folder` (created when
// missing): the event, the time in UTC, the platform, the step, the kind and
// the HTTP status when known. A log that has reached 262,144 bytes is
// replaced by this one line, so it never grows without bound. False when the
// line could not be written; the caller goes on either way.
bool appendUpdateFailureLog(const QString& folder, const QString& step, const QString& kind,
                            std::optional<int> httpStatus, const QDateTime& at);

}  // namespace kivora
