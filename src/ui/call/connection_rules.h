#pragma once
// What the connection details panel, the call page's quality indicator and
// a participant's signal bars show for a snapshot or a quality name.
#include <QColor>
#include <QString>
#include <vector>

#include "services/voice/connection_stats.h"

namespace kivora {

struct KColorScheme;
struct KivoraSurfaces;

struct ConnectionMetrics {
  qint64 refreshMs = 3'000;
  double panelWidth = 360;
  double tipWidth = 300;
  double maxHeightShare = 0.75;
  double nameSize = 20;
  // Limits above which the panel suggests the link is unstable.
  double unstableRoundTripMs = 400;
  double unstableLoss = 0.08;
  double unstableJitterMs = 50;
  // Signal bars of a participant: 3 wide, 1 either side, 5/9/13 high.
  double barWidth = 3;
  double barSide = 1;
  double barRadius = 1;
  double barTarget = 28;
  double barTargetLarge = 44;
  double barTargetRadius = 8;
  double faintBars = 0.25;
  // The indicator's bars: 4 wide, 2 apart.
  double indicatorBarWidth = 4;
  double indicatorBarGap = 2;
  double indicatorFaintBars = 0.20;
  double indicatorLabelSize = 12;
  // A participant tile shows its badge from this height.
  double badgeMinTileHeight = 130;
};
inline constexpr ConnectionMetrics kConnectionMetrics{};

inline constexpr double connectionBarHeight(int index) { return 5 + 4 * index; }

// One label and value row of the panel; the label is a text key.
struct ConnectionRow {
  QString labelKey;
  QString value;
  bool operator==(const ConnectionRow&) const = default;
};

// The figure rows, then one row per media stream; "—" where a figure is
// missing. `snapshot` none: every figure missing.
std::vector<ConnectionRow> connectionRows(const ConnectionSnapshot* snapshot);
// Round-trip time above 400 ms, loss above 0.08 or jitter above 50 ms.
bool connectionUnstable(const ConnectionSnapshot& snapshot);

// The call page's indicator: bars, colour and text key for a quality name.
struct IndicatorLook {
  int bars = 1;
  QColor color;
  QString labelKey;
};
IndicatorLook indicatorLook(const QString& quality, const KColorScheme& colors);
// The second line of an unfolded indicator.
QString indicatorPathKey(const QString& path);

// A participant's signal bars: 3 for "good" and "excellent", 2 for
// "medium", 1 for "bad", "poor" and "lost", else 0 (no reading).
int signalBars(const QString& quality);
QColor signalColor(int bars, const KColorScheme& colors, const KivoraSurfaces& surfaces);

}  // namespace kivora
