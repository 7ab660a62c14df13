#include "ui/chat/sensitive_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace kivora {

namespace {

// The widths of three boxes whose repeated average has the variance of a
// Gaussian of `sigma`.
std::array<int, 3> boxWidths(double sigma) {
  constexpr int n = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = int(std::floor(ideal));
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = std::round((12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4 * lower - 4));
  std::array<int, 3> out{};
  for (int i = 0; i < n; ++i) out[std::size_t(i)] = i < m ? lower : upper;
  return out;
}

// One running-sum box pass over `count` lines of `length` pixels; pixel i
// of line l sits at l * lineStep + i * step. Edges repeat their end pixel.
void boxPass(const quint32* in, quint32* out, int count, int length, qsizetype lineStep, qsizetype step, int radius) {
  const double scale = 1.0 / (2 * radius + 1);
  for (int l = 0; l < count; ++l) {
    const quint32* src = in + l * lineStep;
    quint32* dst = out + l * lineStep;
    auto at = [&](int i) { return src[std::clamp(i, 0, length - 1) * step]; };
    double sum[4] = {0, 0, 0, 0};
    for (int i = -radius - 1; i < radius; ++i) {
      const quint32 p = at(i);
      for (int c = 0; c < 4; ++c) sum[c] += (p >> (8 * c)) & 0xFF;
    }
    for (int i = 0; i < length; ++i) {
      const quint32 add = at(i + radius);
      const quint32 drop = at(i - radius - 1);
      quint32 v = 0;
      for (int c = 0; c < 4; ++c) {
        sum[c] += double((add >> (8 * c)) & 0xFF) - double((drop >> (8 * c)) & 0xFF);
        v |= quint32(std::clamp(int(std::lround(sum[c] * scale)), 0, 255)) << (8 * c);
      }
      dst[i * step] = v;
    }
  }
}

}  // namespace

QImage gaussianBlurred(const QImage& image, double sigma) {
  if (image.isNull() || !(sigma >= 0.5)) return image;
  QImage a = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int w = a.width();
  const int h = a.height();
  // Rows are contiguous here: the format has no padding at 4 bytes a pixel.
  const qsizetype stride = a.bytesPerLine() / 4;
  QImage b(w, h, QImage::Format_ARGB32_Premultiplied);
  b.setDevicePixelRatio(image.devicePixelRatio());
  a.setDevicePixelRatio(image.devicePixelRatio());
  for (const int box : boxWidths(sigma)) {
    const int radius = (box - 1) / 2;
    if (radius <= 0) continue;
    auto* pa = reinterpret_cast<quint32*>(a.bits());
    auto* pb = reinterpret_cast<quint32*>(b.bits());
    boxPass(pa, pb, h, w, stride, 1, radius);  // across each row
    boxPass(pb, pa, w, h, 1, stride, radius);  // down each column
  }
  return a;
}

}  // namespace kivora
