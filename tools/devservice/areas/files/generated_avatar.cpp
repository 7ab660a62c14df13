/*
 * Draws numbered avatars without storing any: an id is a fixed base plus the index, and the
 * picture depends on the index and side alone, so equal arguments draw the same image. The drawing
 * fills raw RGB rows in memory, packs them with zlib and wraps the result in the three chunks that
 * a plain PNG needs. Nothing is kept between calls.
 */
#include "areas/files/generated_avatar.h"

#include <QtEndian>
#include <cmath>
#include <zlib.h>

namespace kivora::devservice {

namespace {

constexpr qint64 kFirstId = 790000000000000001;

// The length field counts the data alone, while the checksum covers the type and the data, which
// is why the two are joined into one body first.
void chunk(QByteArray& png, const char* type, const QByteArray& data) {
  char length[4];
  qToBigEndian<quint32>(quint32(data.size()), length);
  png.append(length, 4);
  const QByteArray body = QByteArray(type, 4) + data;
  png.append(body);
  char crc[4];
  qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
  png.append(crc, 4);
}

// Hue to RGB at full saturation and the given lightness, enough for a
// ground colour.
void hueColour(int hue, double lightness, unsigned char* rgb) {
  const double h = (hue % 360) / 60.0;
  const double x = 1 - std::fabs(std::fmod(h, 2) - 1);
  double r = 0, g = 0, b = 0;
  switch (int(h)) {
    case 0:
      r = 1, g = x;
      break;
    case 1:
      r = x, g = 1;
      break;
    case 2:
      g = 1, b = x;
      break;
    case 3:
      g = x, b = 1;
      break;
    case 4:
      r = x, b = 1;
      break;
    default:
      r = 1, b = x;
      break;
  }
  // Each channel lands between 0.2 and 0.75 before the lightness, so at lightness 1.0 the bytes
  // run from 51 to 191 and cannot overflow.
  rgb[0] = static_cast<unsigned char>(std::lround((r * 0.55 + 0.2) * lightness * 255));
  rgb[1] = static_cast<unsigned char>(std::lround((g * 0.55 + 0.2) * lightness * 255));
  rgb[2] = static_cast<unsigned char>(std::lround((b * 0.55 + 0.2) * lightness * 255));
}

}  // namespace

QString generatedAvatarId(qint64 index) { return QString::number(kFirstId + index); }

std::optional<qint64> generatedAvatarIndex(const QString& id, qint64 count) {
  bool ok = false;
  const qint64 n = id.toLongLong(&ok);
  // Only the canonical spelling: "0790..." or "+790..." is another file.
  if (!ok || id != QString::number(n)) return std::nullopt;
  // With a count of 3, the ids ending in 1, 2 and 3 give 0, 1 and 2; a count of 0 matches nothing.
  const qint64 index = n - kFirstId;
  if (index < 0 || index >= count) return std::nullopt;
  return index;
}

QByteArray generatedAvatarPng(qint64 index, int side) {
  // 47 shares no factor with 360, so 360 neighbouring indexes all get different hues: 0 gives 0, 1
  // gives 47, 8 gives 16.
  const int hue = int((index * 47) % 360);
  unsigned char top[3], bottom[3];
  hueColour(hue, 1.0, top);
  hueColour(hue + 40, 0.75, bottom);
  QByteArray rows;
  rows.reserve((qsizetype(side) * 3 + 1) * side);
  for (int y = 0; y < side; ++y) {
    rows.append('\0');  // no filter
    const double v = double(y) / side;
    for (int x = 0; x < side; ++x) {
      const double u = double(x) / side;
      // Two ellipses in picture fractions: the head, and shoulders centred just below the bottom
      // edge, so only their upper arc shows.
      const double hx = (u - 0.5) / 0.19, hy = (v - 0.40) / 0.21;
      const double bx = (u - 0.5) / 0.40, by = (v - 1.02) / 0.36;
      if (hx * hx + hy * hy <= 1 || bx * bx + by * by <= 1) {
        rows.append(char(0xF4));
        rows.append(char(0xF6));
        rows.append(char(0xFF));
        continue;
      }
      for (int c = 0; c < 3; ++c) rows.append(char(top[c] + (bottom[c] - top[c]) * v));
    }
  }
  // compressBound gives the worst case; compress2 then overwrites packedSize with the real length,
  // to which the buffer is cut.
  uLongf packedSize = compressBound(uLong(rows.size()));
  QByteArray packed(qsizetype(packedSize), '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.constData()),
            uLong(rows.size()), 6);
  packed.resize(qsizetype(packedSize));

  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray ihdr(13, '\0');
  qToBigEndian<quint32>(quint32(side), ihdr.data());
  qToBigEndian<quint32>(quint32(side), ihdr.data() + 4);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // RGB
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  return png;
}

}  // namespace kivora::devservice
