#include "ui/kit/k_qr_code.h"

#include <QPainter>
#include <algorithm>
#include <memory>
#include <qrencode.h>

namespace kivora {

namespace {

// A QR code is black on white whatever the theme: readers look for dark
// modules on a light ground.
constexpr QRgb kLight = 0xffffffff;
constexpr QRgb kDark = 0xff000000;

}  // namespace

QrModules qrModules(const QString& text, QrLevel level) {
  const QByteArray bytes = text.toUtf8();
  QrModules out;
  if (bytes.isEmpty()) return out;
  std::unique_ptr<QRcode, void (*)(QRcode*)> code(
      QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                        level == QrLevel::L ? QR_ECLEVEL_L : QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return out;
  out.width = code->width;
  const size_t count = static_cast<size_t>(code->width) * static_cast<size_t>(code->width);
  out.dark.resize(count);
  // The lowest bit of each byte says whether the module is dark.
  for (size_t i = 0; i < count; ++i) out.dark[i] = (code->data[i] & 1) != 0;
  return out;
}

int qrModulePixels(int width, int size, int quietModules) {
  if (width <= 0 || size <= 0) return 0;
  return size / (width + 2 * std::max(0, quietModules));
}

QImage qrCodeImage(const QString& text, int size, QrLevel level, int quietModules) {
  const QrModules modules = qrModules(text, level);
  const int pixels = qrModulePixels(modules.width, size, quietModules);
  if (pixels <= 0) return {};
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(kLight);
  // What the whole modules leave of the square is shared evenly around them.
  const int origin = (size - modules.width * pixels) / 2;
  for (int y = 0; y < modules.width; ++y)
    for (int x = 0; x < modules.width; ++x) {
      if (!modules.at(x, y)) continue;
      for (int dy = 0; dy < pixels; ++dy) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(origin + y * pixels + dy));
        for (int dx = 0; dx < pixels; ++dx) line[origin + x * pixels + dx] = kDark;
      }
    }
  return image;
}

KQrCode::KQrCode(const QString& text, int size, int frame, QrLevel level, QWidget* parent)
    : QWidget(parent), image_(qrCodeImage(text, size, level)), size_(size), frame_(frame) {
  setFixedSize(sizeHint());
}

QSize KQrCode::sizeHint() const { return QSize(size_ + 2 * frame_, size_ + 2 * frame_); }

void KQrCode::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor::fromRgb(kLight));
  // Device pixels one to one: a scaled symbol would blur its module edges.
  if (!image_.isNull()) p.drawImage(QPoint(frame_, frame_), image_);
}

}  // namespace kivora
