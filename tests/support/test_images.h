#pragma once
// Picture files for the image tests, made in memory: plain pictures in the
// formats the client shows, and a PNG whose header declares far more pixels
// than it holds.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QtEndian>

namespace kivora::test {

inline QByteArray pictureBytes(QSize size, const char* format = "PNG", QColor fill = QColor(0x40, 0x80, 0xC0)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(fill);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return out;
}

namespace detail {
inline quint32 crc32Of(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char ch : data) {
    crc ^= static_cast<quint8>(ch);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}
inline QByteArray pngChunk(const char* type, const QByteArray& data) {
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(quint32(data.size()), out.data());
  QByteArray body = QByteArray(type, 4) + data;
  out += body;
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(crc32Of(body), crc.data());
  return out + crc;
}
}  // namespace detail

// A PNG that declares side x side grey pixels and carries the compressed
// rows of only the first few.
inline QByteArray declaredHugePng(quint32 side = 30000) {
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(side, ihdr.data());
  qToBigEndian<quint32>(side, ihdr.data() + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 0;  // greyscale
  QByteArray rows(qsizetype(side + 1) * 4, '\0');
  QByteArray zlib = qCompress(rows, 9).mid(4);  // qCompress prefixes the length
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + detail::pngChunk("IHDR", ihdr) + detail::pngChunk("IDAT", zlib) +
         detail::pngChunk("IEND", {});
}

}  // namespace kivora::test
