/*
 * Rules for listing, naming and placing capture sources, worked out from plain values without
 * asking the window system. The ids built by the two SourceId functions are read back by
 * parseDesktopSourceId, so the prefixes must stay equal on both sides.
 */
#include "platform/desktop_source_rules.h"

#include <algorithm>
#include <limits>

namespace kivora {

std::vector<ListedWindow> capturableWindows(const std::vector<ListedWindow>& listed, qint64 ownPid,
                                            const std::set<quint64>& ownWindows) {
  std::vector<ListedWindow> out;
  std::set<quint64> seen;
  for (const ListedWindow& window : listed) {
    if (window.id == 0 || !window.viewable || window.name.trimmed().isEmpty()) continue;
    // A window that reports no pid can be recognised as our own only by its id.
    if (ownWindows.count(window.id) || (window.pid && *window.pid == ownPid)) continue;
    // The first entry of a repeated id wins, and the listed order is kept.
    if (!seen.insert(window.id).second) continue;
    out.push_back(window);
  }
  return out;
}

QString screenCaptureSourceId(int index) { return QStringLiteral("screen:") + QString::number(index); }

QString windowCaptureSourceId(quint64 window) { return QStringLiteral("window:") + QString::number(window); }

namespace {

std::optional<quint64> decimalDigits(QStringView text) {
  // The largest quint64 has 20 digits; leading zeros count towards that length too.
  if (text.isEmpty() || text.size() > 20) return std::nullopt;
  quint64 value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    const auto digit = static_cast<quint64>(c.unicode() - '0');
    // Tested before multiplying, because unsigned overflow would wrap silently. After
    // 1844674407370955161 a final 5 still fits, while a 6 is refused.
    if (value > (std::numeric_limits<quint64>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<DesktopSourceRef> parseDesktopSourceId(const QString& id) {
  static const QString screen = QStringLiteral("screen:");
  static const QString window = QStringLiteral("window:");
  if (id.startsWith(screen)) {
    const std::optional<quint64> n = decimalDigits(QStringView(id).mid(screen.size()));
    // Screen numbers are int indexes, so larger values are refused; 0 is a valid screen but not a
    // valid window.
    if (!n || *n > static_cast<quint64>(std::numeric_limits<int>::max())) return std::nullopt;
    return DesktopSourceRef{true, *n};
  }
  if (id.startsWith(window)) {
    const std::optional<quint64> n = decimalDigits(QStringView(id).mid(window.size()));
    if (!n || *n == 0) return std::nullopt;
    return DesktopSourceRef{false, *n};
  }
  return std::nullopt;
}

bool desktopCaptureAvailable(const QString& platformName, const QString& sessionType, bool waylandDisplay) {
  // The prefix test also covers names such as "wayland-egl".
  if (platformName.startsWith(QLatin1String("wayland"))) return false;
  if (sessionType.compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0) return false;
  // Qt on the X server of a Wayland session still finds WAYLAND_DISPLAY.
  return !waylandDisplay;
}

QRect thumbnailPlacement(QSize picture, QSize box) {
  if (picture.isEmpty() || box.isEmpty()) return QRect();
  const QSize fitted = picture.scaled(box, Qt::KeepAspectRatio);
  // Scaling can round a side to 0: 4000 x 10 in a 200 x 150 box gives 200 x 0, raised to 200 x 1.
  // In the usual case, 1920 x 1080 in 300 x 200 becomes 300 x 168 at (0, 16).
  const QSize size(std::max(1, fitted.width()), std::max(1, fitted.height()));
  return QRect(QPoint((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size);
}

}  // namespace kivora
