/*
 * Reads a picked source id as a window or a monitor number and writes the choice into a capture
 * spec. A window wins over a monitor, and only a monitor needs the screen layout looked up.
 */
#include "services/voice/screen_capture_target.h"

#include "platform/desktop_source_rules.h"
#include "platform/linux/x11_desktop_sources.h"
#include "services/voice/adaptive_voice_interface.h"

namespace kivora {

ScreenAreaLookup desktopScreenAreas() {
  return [] { return x11ScreenAreas(QByteArray()); };
}

std::optional<quint64> sourceWindow(const QString& sourceId) {
  const QString id = sourceId.trimmed();
  if (!id.startsWith(QLatin1String("window:"))) return std::nullopt;
  const QString number = id.mid(7);
  bool ok = false;
  // "window:0x1f" and "window:31" both give 31; 0 is refused like text that does not parse.
  const quint64 window = number.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                             ? number.mid(2).toULongLong(&ok, 16)
                             : number.toULongLong(&ok, 10);
  if (!ok || window == 0) return std::nullopt;
  return window;
}

std::optional<int> sourceScreen(const QString& sourceId) {
  const std::optional<DesktopSourceRef> ref = parseDesktopSourceId(sourceId);
  if (!ref || !ref->screen) return std::nullopt;
  return static_cast<int>(ref->number);
}

void aimScreenCapture(VideoSourceSpec& spec, std::optional<quint64> window, std::optional<int> screen,
                      const ScreenAreaLookup& areas) {
  // Both targets are cleared first, so a spec used again does not keep an old area beside a new
  // window.
  spec.window.reset();
  spec.area.reset();
  if (window) {
    spec.window = window;
    return;
  }
  if (!screen) return;
  if (!areas) throw ScreenCaptureRefused();
  const std::optional<std::vector<QRect>> monitors = areas();
  if (!monitors) return;
  // With two monitors 0 and 1 pass and 2 throws. The negative test has to precede the cast, which
  // would wrap.
  if (*screen < 0 || static_cast<size_t>(*screen) >= monitors->size()) throw ScreenCaptureRefused();
  const QRect area = (*monitors)[static_cast<size_t>(*screen)];
  if (area.isEmpty()) throw ScreenCaptureRefused();
  spec.area = area;
}

}  // namespace kivora
