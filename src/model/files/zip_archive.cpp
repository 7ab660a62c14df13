/*
 * Lists the entries of a ZIP archive held in memory and decompresses them one at a time.
 * ZipArchive::read finds the end record from the back of the file, walks the central directory it
 * points to, and keeps the bytes, the directory's offset and the entry list. extract uses that
 * kept state to bound an entry's data, so the entry has to come from the same archive. Sizes and
 * checksum are taken from the directory; the local header only tells where the data begins.
 */
#include "model/files/zip_archive.h"

#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <zlib.h>

#include "model/files/bounded_output.h"
#include "model/format_error.h"

namespace kivora {
namespace {

constexpr quint32 kEndSignature = 0x06054b50;
constexpr quint32 kZip64LocatorSignature = 0x07064b50;
constexpr quint32 kCentralSignature = 0x02014b50;
constexpr quint32 kLocalSignature = 0x04034b50;
constexpr qsizetype kEndRecordSize = 22;
constexpr qsizetype kEndSearchSpan = kEndRecordSize + 0xFFFF;
constexpr qsizetype kCentralHeaderSize = 46;
constexpr qsizetype kLocalHeaderSize = 30;
constexpr quint16 kFlagEncrypted = 0x0001;
constexpr quint16 kFlagStrongEncryption = 0x0040;
constexpr quint16 kFlagUtf8Names = 0x0800;
constexpr quint16 kZip64ExtraId = 0x0001;

// "Damaged" is for bytes that contradict the format or themselves, "Unsupported" for archives that
// use a feature this reader does not take.
[[noreturn]] void damaged(const char* what) { throw FormatError(std::string("Damaged archive: ") + what); }
[[noreturn]] void refused(const char* what) { throw FormatError(std::string("Unsupported archive: ") + what); }

quint16 zipU16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 zipU32(const char* p) { return qFromLittleEndian<quint32>(p); }

// Names flagged as UTF-8 are decoded as such; older tools wrote the DOS code
// page, which agrees with Latin-1 on everything printable that matters here.
QString entryName(const char* p, qsizetype length, quint16 flags) {
  if (flags & kFlagUtf8Names) return QString::fromUtf8(p, length);
  // The name must be converted to a QString before hasError() is asked, because the decoding
  // happens in that conversion. Bytes such as E9 74 are not valid UTF-8 and come out as Latin-1
  // "ét".
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString name = utf8(QByteArrayView(p, length));
  if (!utf8.hasError()) return name;
  return QString::fromLatin1(p, length);
}

// Each extra record is a 2-byte id, a 2-byte size and that many bytes: a size of 5 moves pos on by
// 9. A size that overruns the field makes length - pos negative, which ends the loop before
// anything outside is read.
bool hasZip64Extra(const char* extra, qsizetype length) {
  qsizetype pos = 0;
  while (length - pos >= 4) {
    const quint16 id = zipU16(extra + pos);
    const quint16 size = zipU16(extra + pos + 2);
    if (id == kZip64ExtraId) return true;
    pos += 4 + size;
  }
  return false;
}

}  // namespace

ZipArchive ZipArchive::read(QByteArray bytes) {
  ZipArchive archive;
  const char* data = bytes.constData();
  const qsizetype size = bytes.size();
  if (size < kEndRecordSize) damaged("too short");

  qsizetype end = -1;
  const qsizetype lowest = std::max<qsizetype>(0, size - kEndSearchSpan);
  // Starting at the last place a 22-byte record fits, the scan moves toward the front. A signature
  // whose comment would run past the end of the file is taken for chance bytes, and the search
  // goes on.
  for (qsizetype p = size - kEndRecordSize; p >= lowest; --p) {
    if (zipU32(data + p) != kEndSignature) continue;
    const qsizetype commentLength = zipU16(data + p + 20);
    if (commentLength <= size - p - kEndRecordSize) {
      end = p;
      break;
    }
  }
  if (end < 0) damaged("no end record");

  // The ZIP64 locator is 20 bytes long and sits right before the end record; end >= 20 keeps the
  // read inside the buffer.
  if (end >= 20 && zipU32(data + end - 20) == kZip64LocatorSignature) refused("ZIP64");
  const quint16 disk = zipU16(data + end + 4);
  const quint16 directoryDisk = zipU16(data + end + 6);
  const quint16 entriesOnDisk = zipU16(data + end + 8);
  const quint16 totalEntries = zipU16(data + end + 10);
  const quint32 directorySize = zipU32(data + end + 12);
  const quint32 directoryOffset = zipU32(data + end + 16);
  // 0xFFFF entries is also a real count (65,535 entries fit the field);
  // without the ZIP64 locator it is taken as one. The 32-bit markers could
  // not point inside an archive we accept anyway.
  if (directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF || disk == 0xFFFF || directoryDisk == 0xFFFF)
    refused("ZIP64");
  if (disk != 0 || directoryDisk != 0 || entriesOnDisk != totalEntries) refused("several disks");
  // The offset is checked first so that the subtraction cannot wrap. With the end record at 500
  // and the directory at 400, its size may be at most 100.
  if (directoryOffset > quint64(end) || directorySize > quint64(end) - directoryOffset)
    damaged("directory outside the file");

  const qsizetype directoryEnd = qsizetype(directoryOffset) + qsizetype(directorySize);
  qsizetype pos = directoryOffset;
  // The count is a 16-bit field, so this reserves room for at most 65,535 entries whatever the
  // file says.
  archive.entries_.reserve(totalEntries);
  for (int i = 0; i < totalEntries; ++i) {
    // The 46 fixed bytes must fit before any field is read; the full record is checked again
    // below, once its three variable lengths are known and before the name or extra field is
    // touched.
    if (directoryEnd - pos < kCentralHeaderSize) damaged("directory too short");
    const char* h = data + pos;
    if (zipU32(h) != kCentralSignature) damaged("bad directory header");
    ZipEntry entry;
    entry.flags = zipU16(h + 8);
    entry.method = zipU16(h + 10);
    entry.crc32 = zipU32(h + 16);
    entry.compressedSize = zipU32(h + 20);
    entry.declaredSize = zipU32(h + 24);
    const qsizetype nameLength = zipU16(h + 28);
    const qsizetype extraLength = zipU16(h + 30);
    const qsizetype commentLength = zipU16(h + 32);
    const quint16 startDisk = zipU16(h + 34);
    entry.localHeaderOffset = zipU32(h + 42);
    const qsizetype recordLength = kCentralHeaderSize + nameLength + extraLength + commentLength;
    if (directoryEnd - pos < recordLength) damaged("directory record too long");
    if (entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) refused("encrypted entry");
    if (entry.compressedSize == 0xFFFFFFFF || entry.declaredSize == 0xFFFFFFFF ||
        entry.localHeaderOffset == 0xFFFFFFFF || startDisk == 0xFFFF ||
        hasZip64Extra(h + kCentralHeaderSize + nameLength, extraLength))
      refused("ZIP64");
    if (startDisk != 0) refused("several disks");
    // Every entry's local header and data lie before the directory.
    if (entry.localHeaderOffset > quint64(directoryOffset) ||
        quint64(directoryOffset) - entry.localHeaderOffset < quint64(kLocalHeaderSize))
      damaged("entry outside the file");
    entry.name = entryName(h + kCentralHeaderSize, nameLength, entry.flags);
    archive.entries_.push_back(std::move(entry));
    pos += recordLength;
  }
  archive.directoryOffset_ = directoryOffset;
  // The move comes last because data and h point into this buffer throughout the loop.
  archive.bytes_ = std::move(bytes);
  return archive;
}

// The pointer refers into entries_, so it must not outlive the archive.
const ZipEntry* ZipArchive::find(const QString& name) const {
  for (const ZipEntry& entry : entries_)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Output reaches out before the checksum is known, so when this throws, out may already hold part
// of the entry and the caller must not use it.
void ZipArchive::extract(const ZipEntry& entry, BoundedOutput& out) const {
  const char* data = bytes_.constData();
  const qsizetype local = entry.localHeaderOffset;
  // read() checked that the fixed part of the local header lies before the directory.
  if (directoryOffset_ - local < kLocalHeaderSize) damaged("entry outside the file");
  const char* h = data + local;
  if (zipU32(h) != kLocalSignature) damaged("bad entry header");
  if (zipU16(h + 6) & (kFlagEncrypted | kFlagStrongEncryption)) refused("encrypted entry");
  // The name and extra lengths are read again from the local header because its extra field may
  // differ from the directory's. A header at 0 with an 8-byte name and no extra puts the data at
  // 38.
  const qsizetype start = local + kLocalHeaderSize + zipU16(h + 26) + zipU16(h + 28);
  if (start > directoryOffset_ || qsizetype(entry.compressedSize) > directoryOffset_ - start)
    damaged("entry data outside the file");
  const char* compressed = data + start;
  const qsizetype compressedSize = entry.compressedSize;

  // out may already hold bytes from earlier writes; the checksum covers only what is added from
  // here on.
  const qsizetype before = out.size();
  if (entry.method == 0) {
    out.writeBytes(compressed, compressedSize);
  } else if (entry.method == 8) {
    z_stream z{};
    // Negative window bits select raw deflate, since ZIP data has no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) damaged("inflate unavailable");
    // Frees the inflate state on each way out, including a throw from out.writeBytes in the loop.
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } guard{&z};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed));
    z.avail_in = static_cast<uInt>(compressedSize);
    char chunk[32768];
    // Output goes through a fixed buffer, so memory use here does not depend on the entry: 70,000
    // bytes arrive as 32,768, 32,768 and 4,464 when the buffer is filled each time. Z_BUF_ERROR is
    // let through because it only reports that no progress was possible, which the check at the
    // end of the loop handles.
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      const uInt inputBefore = z.avail_in;
      const int status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) damaged("bad deflate data");
      const qsizetype produced = qsizetype(sizeof chunk) - z.avail_out;
      out.writeBytes(chunk, produced);
      if (status == Z_STREAM_END) break;
      // No progress: the stream was cut short before its last block.
      if (produced == 0 && z.avail_in == inputBefore) damaged("deflate data cut short");
    }
  } else {
    refused("compression method");
  }
  const QByteArray& written = out.bytes();
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(written.constData() + before),
                          static_cast<uInt>(written.size() - before));
  if (crc != entry.crc32) damaged("checksum mismatch");
}

}  // namespace kivora
