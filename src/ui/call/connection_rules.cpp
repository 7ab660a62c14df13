/*
 * Turns connection snapshots and quality names into display values: text rows, bar counts, colours
 * and text keys. The functions keep no state between calls, so the same input gives the same
 * result. Missing figures become a dash in the rows, but count as zero when the link is judged
 * unstable.
 */
#include "ui/call/connection_rules.h"

#include <cmath>

#include "services/calls/call_adaptation.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"

namespace kivora {

namespace {

const QString kNoFigure = QStringLiteral("—");

// Only an empty optional gives the dash; a measured zero is formatted like any other figure.
template <typename T>
QString figureText(const std::optional<T>& value, auto format) {
  return value ? format(*value) : kNoFigure;
}

// Halves round away from zero, so 12.5 becomes "13".
QString wholeText(double v) { return QString::number(static_cast<qint64>(std::llround(v))); }
QString oneDecimalText(double v) { return QString::number(v, 'f', 1); }

// The match is exact and in lower case; any other route name shows the dash rather than raw text.
QString connectionRouteText(const QString& route) {
  if (route == u"p2p" || route == u"turn" || route == u"sfu") return route.toUpper();
  return kNoFigure;
}

// Each part falls back on its own: a stream with a known size but no frame rate reads "1280 × 720
// · — fps".
QString connectionMediaText(const ConnectionMedia& media) {
  const auto size = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : kNoFigure; };
  return size(media.width) + QStringLiteral(" × ") + size(media.height) + QStringLiteral(" · ") +
         figureText(media.framesPerSecond, wholeText) + QStringLiteral(" fps");
}

}  // namespace

std::vector<ConnectionRow> connectionRows(const ConnectionSnapshot* s) {
  const ConnectionSnapshot none;
  const ConnectionSnapshot& v = s ? *s : none;
  std::vector<ConnectionRow> rows{
      {QStringLiteral("connectionLatency"), figureText(v.roundTripMs, [](double x) { return wholeText(x) + QStringLiteral(" ms"); })},
      {QStringLiteral("connectionLoss"), figureText(v.loss, [](double x) { return oneDecimalText(x * 100) + QStringLiteral("%"); })},
      {QStringLiteral("connectionJitter"), figureText(v.jitterMs, [](double x) { return wholeText(x) + QStringLiteral(" ms"); })},
      {QStringLiteral("connectionSend"),
       figureText(v.sendBitrate, [](double x) { return oneDecimalText(x / 1000) + QStringLiteral(" kb/s"); })},
      {QStringLiteral("connectionReceive"),
       figureText(v.receiveBitrate, [](double x) { return oneDecimalText(x / 1000) + QStringLiteral(" kb/s"); })},
      {QStringLiteral("connectionRoute"), s ? connectionRouteText(v.route) : kNoFigure},
      {QStringLiteral("connectionServer"), v.server && !v.server->isEmpty() ? *v.server : kNoFigure},
  };
  // The stream's kind becomes part of the text key, so a new kind needs a matching "connection_"
  // text.
  for (const ConnectionMedia& media : v.media)
    rows.push_back({QStringLiteral("connection_") + media.kind, connectionMediaText(media)});
  return rows;
}

// One figure over its limit is enough, and the comparison is strict: a round trip of exactly 400
// ms does not count. A missing figure cannot trigger the tip.
bool connectionUnstable(const ConnectionSnapshot& s) {
  return s.roundTripMs.value_or(0) > kConnectionMetrics.unstableRoundTripMs ||
         s.loss.value_or(0) > kConnectionMetrics.unstableLoss ||
         s.jitterMs.value_or(0) > kConnectionMetrics.unstableJitterMs;
}

// The name is normalised before it is compared. Whatever is not good, medium or bad after that
// shows one bar in a neutral colour with the connecting text.
IndicatorLook indicatorLook(const QString& quality, const KColorScheme& colors) {
  const bool dark = colors.brightness == Brightness::dark;
  const QString level = normalizeVoiceQuality(quality);
  if (level == u"good")
    return {3, QColor::fromRgba(dark ? 0xFF53C48B : 0xFF176440), QStringLiteral("callGood")};
  if (level == u"medium")
    return {2, QColor::fromRgba(dark ? 0xFFE5BA54 : 0xFF775500), QStringLiteral("callMedium")};
  if (level == u"bad") return {1, colors.error, QStringLiteral("callBad")};
  return {1, colors.onSurfaceVariant, QStringLiteral("callConnecting")};
}

// Any path other than these two, an empty one included, is labelled as going through the server.
QString indicatorPathKey(const QString& path) {
  if (path == u"p2p") return QStringLiteral("callDirect");
  if (path == u"connecting") return QStringLiteral("callConnecting");
  return QStringLiteral("callServer");
}

// Compares the raw name without normalising it, so the extra names are listed here and a different
// letter case gives 0.
int signalBars(const QString& quality) {
  if (quality == u"good" || quality == u"excellent") return 3;
  if (quality == u"medium") return 2;
  if (quality == u"bad" || quality == u"poor" || quality == u"lost") return 1;
  return 0;
}

QColor signalColor(int bars, const KColorScheme& colors, const KivoraSurfaces& surfaces) {
  switch (bars) {
    case 3:
      return surfaces.online;
    case 2:
      return QColor::fromRgba(colors.brightness == Brightness::dark ? 0xFFF3C969 : 0xFF785600);
    case 1:
      return colors.error;
    default:
      // Reached for 0 bars and any count outside 1 to 3; an unset variant colour falls back to the
      // main text colour.
      return colors.onSurfaceVariant.isValid() ? colors.onSurfaceVariant : colors.onSurface;
  }
}

}  // namespace kivora
