#pragma once
// The user's text size and the scaler the application root puts in force.
#include <QString>
#include <QtGlobal>
#include <optional>

class QWidget;

namespace kivora {

// A text scaler: the platform's own linear scale (`base`) times the user's
// factor.
struct KTextScaler {
  double base = 1.0;
  double factor = 1.0;

  double scale(double fontSize) const { return base * (fontSize * factor); }
  double textScaleFactor() const { return scale(14) / 14; }

  bool operator==(const KTextScaler&) const = default;

  // The scaler in force for the whole application (set by the root).
  static const KTextScaler& application();
  static void setApplication(const KTextScaler& scaler);
  // The scaler that applies to a view: the application's.
  static const KTextScaler& of(const QWidget* context);
};

size_t qHash(const KTextScaler& s, size_t seed = 0) noexcept;

enum class KTextSize { small, normal, large, system };

// The value whose name equals the text; normal for anything else or nothing.
KTextSize parseTextSize(const std::optional<QString>& name);
// small 13/15, normal 14/15, large 1, system 14/15.
double textSizeFactor(KTextSize size);
QString textSizeName(KTextSize size);
KTextScaler textSizeScaler(KTextSize size, double base = 1.0);

// Desktop sizing factor: the text scaler applied to 15, divided by 14.
struct KDesktopMetrics {
  static double scale(const QWidget* context);
  static double scale(const KTextScaler& scaler) { return scaler.scale(15) / 14; }
};

}  // namespace kivora
