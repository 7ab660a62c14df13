/*
 * Turns a byte count, a total and a rate into the figures and wording shown for a download. The
 * three queries read the same stored values and give nullopt when there is no figure to show,
 * while the two static formatters keep no state and treat a negative input as zero.
 */
#include "services/desktop/update_progress.h"

#include <algorithm>
#include <cmath>

namespace kivora {

std::optional<double> AtualizacaoProgresso::fracao() const {
  if (total_ < 1) return std::nullopt;
  return std::clamp(static_cast<double>(received_) / static_cast<double>(total_), 0.0, 1.0);
}

std::optional<int> AtualizacaoProgresso::percentual() const {
  if (total_ < 1) return std::nullopt;
  // Through long double so a file near the 1 GiB cap cannot overflow the
  // product; the cast after clamping is exact.
  const long double share = static_cast<long double>(received_) * 100.0L / static_cast<long double>(total_);
  // Flooring keeps 100 for a finished transfer: 999 of 1000 bytes is 99.9 and gives 99.
  return static_cast<int>(std::clamp<long double>(std::floor(share), 0.0L, 100.0L));
}

std::optional<qint64> AtualizacaoProgresso::restante() const {
  if (!std::isfinite(rate_) || rate_ <= 0 || received_ >= total_) return std::nullopt;
  const double seconds = static_cast<double>(total_ - received_) / rate_;
  // Clamped before the cast, so a tiny rate cannot push the value past qint64; 100 bytes left at
  // 1000 per second is 0.1 s and gives 1.
  return static_cast<qint64>(std::ceil(std::clamp(seconds, 1.0, 86400.0)));
}

QString AtualizacaoProgresso::formatarBytes(double value) {
  if (!std::isfinite(value) || value < 0) value = 0;
  // QString::number uses the C locale, never the user's.
  if (value < 1024) return QString::number(std::llround(value)) + QStringLiteral(" B");
  if (value < 1048576.0) return QString::number(value / 1024.0, 'f', 1) + QStringLiteral(" KB");
  if (value < 1073741824.0) return QString::number(value / 1048576.0, 'f', 1) + QStringLiteral(" MB");
  return QString::number(value / 1073741824.0, 'f', 1) + QStringLiteral(" GB");
}

QString AtualizacaoProgresso::formatarTempo(qint64 seconds) {
  if (seconds < 0) seconds = 0;
  const qint64 h = seconds / 3600;
  // Total minutes, not the remainder: 3725 s gives h = 1 and m = 62, hence "1 h 2 min".
  const qint64 m = seconds / 60;
  if (h >= 1) return QStringLiteral("%1 h %2 min").arg(h).arg(m % 60);
  if (m >= 1) return QStringLiteral("%1 min %2 s").arg(m).arg(seconds % 60);
  return QStringLiteral("%1 s").arg(seconds);
}

}  // namespace kivora
