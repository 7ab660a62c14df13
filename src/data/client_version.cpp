/*
 * Reads version numbers and ranks the running client against the service's minimum and latest
 * releases. ClientVersionInfo::fromJson joins the steps: it parses both bounds, parses the running
 * version and passes all three to evaluateClientVersion. Unreadable input becomes an empty
 * optional instead of an error, and the verdict treats a gap in the running version or the minimum
 * as unknown. The channel functions at the end are independent of this and hold no state.
 */
#include "data/client_version.h"

#include <QRegularExpression>
#include "model/build_settings.h"

namespace kivora {

namespace {

// A value above 9223372036854775807 makes the conversion fail, so it gives none instead of
// wrapping.
std::optional<quint64> parseNumber(const QString& digits) {
  bool ok = false;
  // Signed 64-bit range, as the service's integers are.
  const qint64 n = digits.toLongLong(&ok);
  if (!ok || n < 0) return std::nullopt;
  return static_cast<quint64>(n);
}

// Compares instead of subtracting, because an unsigned difference would wrap below zero.
int compareNumbers(quint64 a, quint64 b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::optional<ClientRelease> ClientRelease::parse(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^([0-9]+)\\.([0-9]+)\\.([0-9]+)(?:\\+([0-9]+))?$"));
  const auto m = pattern.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  const auto major = parseNumber(m.captured(1));
  const auto minor = parseNumber(m.captured(2));
  const auto patch = parseNumber(m.captured(3));
  // A missing build reads as 0, so "1.2.3" and "1.2.3+0" are equal.
  const auto build = parseNumber(m.captured(4).isEmpty() ? QStringLiteral("0") : m.captured(4));
  if (!major || !minor || !patch || !build) return std::nullopt;
  return ClientRelease(*major, *minor, *patch, *build);
}

std::optional<ClientRelease> ClientRelease::fromJson(const Json& value) {
  if (value.is_string()) return parse(string(value));
  if (!value.is_object()) return std::nullopt;
  const Json& version = field(value, "version");
  const Json& build = field(value, "build");
  if (!version.is_string() || !build.is_number_integer()) return std::nullopt;
  // Large unsigned values are read as unsigned so they do not turn negative; parse() then refuses
  // those beyond the signed range. If the version text already carries a build, the joined
  // "1.2.3+7+45" fails the pattern and gives none.
  if (build.is_number_unsigned()) {
    return parse(string(version) + QLatin1Char('+') + QString::number(build.get<quint64>()));
  }
  if (build.get<qint64>() < 0) return std::nullopt;
  return parse(string(version) + QLatin1Char('+') + QString::number(build.get<qint64>()));
}

QString ClientRelease::version() const { return QStringLiteral("%1.%2.%3").arg(major_).arg(minor_).arg(patch_); }

QString ClientRelease::label() const { return version() + QLatin1Char('+') + QString::number(build_); }

int ClientRelease::compareTo(const ClientRelease& other) const {
  // The first differing part decides, so 1.2.3+9 ranks below 1.2.4+0.
  if (int c = compareNumbers(major_, other.major_)) return c;
  if (int c = compareNumbers(minor_, other.minor_)) return c;
  if (int c = compareNumbers(patch_, other.patch_)) return c;
  return compareNumbers(build_, other.build_);
}

ClientVersionInfo ClientVersionInfo::fromJson(const Json& value) {
  if (!value.is_object()) return unknownVerdict();
  ClientVersionInfo info;
  info.minimum = ClientRelease::fromJson(field(value, "minimum"));
  info.latest = ClientRelease::fromJson(field(value, "latest"));
  const Json& reason = field(value, "reason");
  info.reason = reason.is_string() ? string(reason).trimmed() : QString();
  // The verdict is computed here from the parsed releases; no status is read from the reply.
  info.status = evaluateClientVersion(ClientRelease::parse(clientVersion()), info.minimum, info.latest);
  return info;
}

ClientVersionStatus evaluateClientVersion(const std::optional<ClientRelease>& running,
                                          const std::optional<ClientRelease>& minimum,
                                          const std::optional<ClientRelease>& latest) {
  if (!running || !minimum) return ClientVersionStatus::unknown;
  // Tested before the latest release, so a client below both bounds is unsupported and not merely
  // outdated.
  if (*running < *minimum) return ClientVersionStatus::unsupported;
  // A missing latest, or a running version newer than it, counts as current.
  if (!latest || !(*running < *latest)) return ClientVersionStatus::current;
  return ClientVersionStatus::outdated;
}

std::optional<QString> clientVersionChannel(const QString& channel) {
  static const QStringList known = {QStringLiteral("site"), QStringLiteral("play"), QStringLiteral("appstore"),
                                    QStringLiteral("web")};
  if (known.contains(channel)) return channel;
  return std::nullopt;
}

// "play" and "web" get no route, and neither does "site" on a platform outside the three desktop
// ones.
std::optional<ClientUpdateRoute> clientUpdateRoute(const QString& channel) {
  if (channel == QLatin1String("appstore")) return ClientUpdateRoute::appStore;
  if (channel == QLatin1String("site")) {
    const QString platform = platformWord();
    if (platform == QLatin1String("windows") || platform == QLatin1String("macos") ||
        platform == QLatin1String("linux"))
      return ClientUpdateRoute::backgroundInstaller;
  }
  return std::nullopt;
}

}  // namespace kivora
