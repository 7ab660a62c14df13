#pragma once
// The blur a sensitive picture is drawn through until the viewer reveals it:
// a Gaussian of the given sigma in both directions, approximated by three
// box passes each way (the error stays within a few percent of the true
// kernel). Pure and thread-safe: the pictures run it on a worker, once per
// decoded image.
#include <QImage>

namespace kivora {

inline constexpr double kSensitiveBlurSigma = 22;

// `sigma` in pixels of `image`; the result is premultiplied ARGB of the same
// size. A null image or a sigma below 0.5 comes back unchanged.
QImage gaussianBlurred(const QImage& image, double sigma);

}  // namespace kivora
