/*
 * Turns an update error into a pair of fixed words and appends failures to a log of one JSON
 * object per line. The two functions share no state; a kind from the first can be passed to the
 * second as it is. The log is kept small by starting it over, not by rotating files.
 */
#include "services/desktop/update_failure_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "model/json.h"
#include "services/desktop/update_artifact_rules.h"

namespace kivora {

namespace {
constexpr qint64 kLogLimit = 262'144;
}

// The step matters only for format errors, where "installer_verify" separates a hash failure from
// a bad package. transferKind matters only for transfer errors: "incomplete" gives
// updateFailureNetwork, "range" gives updateFailurePackage.
UpdateFailureWords updateFailureWords(const UpdateError& error, const QString& step) {
  switch (error.family) {
    case UpdateErrorFamily::timeout:
      return {QStringLiteral("updateFailureTimeout"), QStringLiteral("timeout")};
    case UpdateErrorFamily::format:
      if (step == QLatin1String("installer_verify"))
        return {QStringLiteral("updateFailureHash"), QStringLiteral("invalid_data")};
      return {QStringLiteral("updateFailurePackage"), QStringLiteral("invalid_data")};
    case UpdateErrorFamily::state:
      return {QStringLiteral("updateFailureInstall"), QStringLiteral("failed_update_attempt")};
    case UpdateErrorFamily::network:
      return {QStringLiteral("updateFailureNetwork"), QStringLiteral("network")};
    case UpdateErrorFamily::transfer:
      if (error.transferKind == QLatin1String("network") || error.transferKind == QLatin1String("incomplete"))
        return {QStringLiteral("updateFailureNetwork"), QStringLiteral("platform")};
      return {QStringLiteral("updateFailurePackage"), QStringLiteral("platform")};
    case UpdateErrorFamily::filesystem:
      return {QStringLiteral("updateFailureDisk"), QStringLiteral("filesystem")};
    case UpdateErrorFamily::other:
      break;
  }
  return {QStringLiteral("updateFailurePackage"), QStringLiteral("platform")};
}

bool appendUpdateFailureLog(const QString& folder, const QString& step, const QString& kind,
                            std::optional<int> httpStatus, const QDateTime& at) {
  if (!QDir().mkpath(folder)) return false;
  Json line = Json::object();
  line["event"] = "updater_check";
  line["at"] = at.toUTC().toString(Qt::ISODateWithMs).toStdString();
  line["platform"] = updatePlatform().toStdString();
  line["step"] = step.toStdString();
  line["kind"] = kind.toStdString();
  // The key is left out, not written as null, when no status is known.
  if (httpStatus) line["http_status"] = *httpStatus;
  const QString path = QDir(folder).filePath(QStringLiteral("client-errors.jsonl"));
  const QFileInfo info(path);
  // The size is tested before writing, so a file of 262,143 bytes still takes one more line and
  // may end above the limit. From 262,144 bytes on, the file is truncated and its earlier lines
  // are lost.
  const bool append = info.exists() && info.size() < kLogLimit;
  QFile file(path);
  if (!file.open(append ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate)))
    return false;
  const QByteArray text = QByteArray::fromStdString(dumpJson(line)) + '\n';
  const bool written = file.write(text) == text.size();
  // QFile buffers writes, so a full disk may show only at the flush. Calling it first makes it run
  // even after a short write.
  return file.flush() && written;
}

}  // namespace kivora
