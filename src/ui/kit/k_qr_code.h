#pragma once
// A QR code drawn for a camera to read: error correction level M unless
// asked otherwise, a light quiet zone of four modules around the symbol, and every module the same
// whole number of pixels, so that no module is smeared over a pixel edge.
// The text a code carries may be a secret (a sign-in key): it is drawn, never
// logged and never given to assistive technology.
#include <QImage>
#include <QString>
#include <QWidget>
#include <vector>

namespace kivora {

// The symbol's modules, row by row; width 0 when the text does not fit in a
// QR code.
struct QrModules {
  int width = 0;
  std::vector<bool> dark;
  bool at(int x, int y) const {
    return dark[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

inline constexpr int kQrQuietModules = 4;

// Error correction: L recovers about 7 % of the symbol, M about 15 %.
enum class QrLevel { L, M };

// The text's UTF-8 bytes encoded at `level`.
QrModules qrModules(const QString& text, QrLevel level = QrLevel::M);
// Pixels per module when a symbol `width` modules wide and its quiet zone
// fill at most `size` pixels; 0 when even one pixel per module is too much.
int qrModulePixels(int width, int size, int quietModules = kQrQuietModules);
// The code in a light square of `size` pixels, the symbol with its quiet zone
// centred in it; a null image when the text does not fit or the square is too
// small for it.
QImage qrCodeImage(const QString& text, int size, QrLevel level = QrLevel::M, int quietModules = kQrQuietModules);

// The code on a light card: `size` pixels of code inside `frame` pixels of
// light margin on every side.
class KQrCode : public QWidget {
  Q_OBJECT
 public:
  KQrCode(const QString& text, int size, int frame, QWidget* parent = nullptr)
      : KQrCode(text, size, frame, QrLevel::M, parent) {}
  KQrCode(const QString& text, int size, int frame, QrLevel level, QWidget* parent = nullptr);

  const QImage& image() const { return image_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QImage image_;
  int size_;
  int frame_;
};

}  // namespace kivora
