/*
 * Turns the name of a text size into a KTextSize, that into a factor, and the factor into a scaler
 * kept in one application-wide slot. Views share that slot, since of() ignores its widget, and
 * replacing the scaler notifies nobody here.
 */
#include "ui/design/k_text_size.h"

#include <QHashFunctions>

namespace kivora {

namespace {
KTextScaler& applicationScaler() {
  // The slot starts at normal with base 1, so sizes asked for before the root sets a scaler are
  // already multiplied by 14/15.
  static KTextScaler s = textSizeScaler(KTextSize::normal);
  return s;
}
}  // namespace

const KTextScaler& KTextScaler::application() { return applicationScaler(); }
void KTextScaler::setApplication(const KTextScaler& scaler) { applicationScaler() = scaler; }
const KTextScaler& KTextScaler::of(const QWidget*) { return applicationScaler(); }

size_t qHash(const KTextScaler& s, size_t seed) noexcept { return qHashMulti(seed, s.base, s.factor); }

KTextSize parseTextSize(const std::optional<QString>& name) {
  if (!name) return KTextSize::normal;
  if (*name == QLatin1String("small")) return KTextSize::small;
  if (*name == QLatin1String("normal")) return KTextSize::normal;
  if (*name == QLatin1String("large")) return KTextSize::large;
  if (*name == QLatin1String("system")) return KTextSize::system;
  return KTextSize::normal;
}

double textSizeFactor(KTextSize size) {
  switch (size) {
    case KTextSize::small:
      return 13.0 / 15.0;
    case KTextSize::large:
      return 1.0;
    case KTextSize::normal:
    case KTextSize::system:
      return 14.0 / 15.0;
  }
  return 14.0 / 15.0;
}

QString textSizeName(KTextSize size) {
  switch (size) {
    case KTextSize::small:
      return QStringLiteral("small");
    case KTextSize::normal:
      return QStringLiteral("normal");
    case KTextSize::large:
      return QStringLiteral("large");
    case KTextSize::system:
      return QStringLiteral("system");
  }
  return QStringLiteral("normal");
}

KTextScaler textSizeScaler(KTextSize size, double base) { return KTextScaler{base, textSizeFactor(size)}; }

// With base 1, normal gives 15 * 14/15 / 14 = 1, large gives 15/14, about 1.07, and small 13/14,
// about 0.93.
double KDesktopMetrics::scale(const QWidget* context) { return scale(KTextScaler::of(context)); }

}  // namespace kivora
