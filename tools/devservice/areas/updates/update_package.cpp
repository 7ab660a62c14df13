/*
 * Builds a two-file tar archive in memory, wraps it in gzip and hashes the result. The accessors
 * at the end build archive and digest on first use and then hand out the same objects. Every input
 * is a constant, so editing the text, the seed or a header field changes the digest.
 */
#include "areas/updates/update_package.h"

#include <QCryptographicHash>
#include <array>

namespace kivora::devservice {

namespace {

constexpr qint64 kPackageTarget = qint64{24} * 1024 * 1024;

quint32 crc32Of(const QByteArray& bytes) {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
      quint32 c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  quint32 crc = 0xFFFFFFFFu;
  for (char ch : bytes) crc = table[(crc ^ static_cast<quint8>(ch)) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Fills width - 1 digits and a final NUL: 0644 in width 8 becomes "0000644" plus NUL. The value
// must fit, since only the leading digits of a longer one would be copied.
void putOctal(QByteArray& block, int offset, int width, qint64 value) {
  const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
  for (int i = 0; i < width - 1; ++i) block[offset + i] = digits[i];
  block[offset + width - 1] = '\0';
}

// One ustar header block for a regular file.
QByteArray tarHeader(const QByteArray& name, qint64 size) {
  QByteArray block(512, '\0');
  for (qsizetype i = 0; i < name.size() && i < 100; ++i) block[i] = name[i];
  putOctal(block, 100, 8, 0644);
  putOctal(block, 108, 8, 0);
  putOctal(block, 116, 8, 0);
  putOctal(block, 124, 12, size);
  putOctal(block, 136, 12, 1'700'000'000);
  // The checksum is summed with its own field read as eight spaces, so they must be in place
  // before the loop; the digits overwrite them afterwards.
  for (int i = 148; i < 156; ++i) block[i] = ' ';
  block[156] = '0';
  // The literal is split so that the zeros after \0 are not read as part of the octal escape.
  const char magic[] =
      "ustar\0"
      "00";
  for (int i = 0; i < 8; ++i) block[257 + i] = magic[i];
  quint32 sum = 0;
  for (char c : block) sum += static_cast<quint8>(c);
  putOctal(block, 148, 7, sum);
  block[155] = ' ';
  return block;
}

QByteArray padded(QByteArray data) {
  const qsizetype rest = data.size() % 512;
  if (rest) data.append(QByteArray(512 - rest, '\0'));
  return data;
}

void putLe32(QByteArray& out, quint32 v) {
  for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// gzip around deflate's stored blocks: valid for every gzip reader, and the
// pseudo-random payload would not shrink anyway.
QByteArray gzipStored(const QByteArray& data) {
  QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
  out.reserve(data.size() + data.size() / 65535 * 5 + 32);
  qsizetype at = 0;
  // Running the body first gives even empty input its final block. Each block carries its length
  // and the complement: 384 bytes give 80 01 7F FE.
  do {
    const qsizetype n = std::min<qsizetype>(65535, data.size() - at);
    const bool last = at + n >= data.size();
    out.append(static_cast<char>(last ? 1 : 0));
    out.append(static_cast<char>(n & 0xFF));
    out.append(static_cast<char>((n >> 8) & 0xFF));
    out.append(static_cast<char>(~n & 0xFF));
    out.append(static_cast<char>((~n >> 8) & 0xFF));
    out.append(data.constData() + at, n);
    at += n;
  } while (at < data.size());
  putLe32(out, crc32Of(data));
  putLe32(out, static_cast<quint32>(data.size()));
  return out;
}

QByteArray makePackage() {
  const QByteArray readme =
      "Kivora 0.3.89 (build 102) for Linux, from the development service.\n"
      "Unpack it and run ./kivora-0.3.89/install; the client never does this itself.\n";
  // Leaves room for two headers, the 1024-byte end marker and one block of readme, making the tar
  // exactly 24 MiB. A readme over 512 bytes would push it past that.
  const qint64 payloadSize = kPackageTarget - qint64(4) * 512 - 512;
  QByteArray payload(payloadSize, Qt::Uninitialized);
  // The seed must not be zero, or the shifts and xors would yield zeros forever.
  quint64 x = 0x9E3779B97F4A7C15ull;
  for (qint64 i = 0; i < payloadSize; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int k = 0; k < 8 && i + k < payloadSize; ++k) payload[i + k] = static_cast<char>((x >> (8 * k)) & 0xFF);
  }
  QByteArray tar;
  tar.reserve(kPackageTarget + 4096);
  tar += tarHeader("kivora-0.3.89/README.txt", readme.size()) + padded(readme);
  tar += tarHeader("kivora-0.3.89/payload.bin", payload.size()) + padded(payload);
  tar += QByteArray(1024, '\0');
  return gzipStored(tar);
}

}  // namespace

QString linuxPackageName() { return QStringLiteral("Kivora-0.3.89.tar.gz"); }

const QByteArray& linuxPackage() {
  // Built once and kept until the program ends, so a stream may hold a pointer to it across many
  // writes.
  static const QByteArray package = makePackage();
  return package;
}

const QByteArray& linuxPackageSha256() {
  static const QByteArray digest = QCryptographicHash::hash(linuxPackage(), QCryptographicHash::Sha256).toHex();
  return digest;
}

}  // namespace kivora::devservice
