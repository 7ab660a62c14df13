#pragma once
// Reads a QR code back out of a picture with ZXing, a decoder that shares
// nothing with the code that drew it: the text it carries and its error
// correction level ("L", "M", "Q" or "H"); nothing when no code is found.
#define ZX_USE_UTF8 1
#include <QImage>
#include <QString>
#include <ZXing/ReadBarcode.h>
#include <optional>

namespace kivora::test {

struct ReadQr {
  QString text;
  QString level;
};

inline std::optional<ReadQr> readQr(const QImage& picture) {
  if (picture.isNull()) return std::nullopt;
  const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
  const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                              static_cast<int>(grey.bytesPerLine()));
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  hints.setTryHarder(true);
  const ZXing::Result result = ZXing::ReadBarcode(view, hints);
  if (!result.isValid()) return std::nullopt;
  return ReadQr{QString::fromStdString(result.text()), QString::fromStdString(result.ecLevel())};
}

}  // namespace kivora::test
