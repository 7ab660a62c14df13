#pragma once
// A reader of ZIP archives that come from strangers. Only the central
// directory is trusted for where things are, and only after every offset and
// length in it has been checked against the bytes at hand; the sizes it
// declares for the decompressed data are never used to reserve memory or to
// decide when to stop. Refused outright (FormatError): ZIP64, archives split
// over several disks, encrypted entries, and any directory that points
// outside the file or past itself.
#include <QByteArray>
#include <QList>
#include <QString>

namespace kivora {

class BoundedOutput;

struct ZipEntry {
  QString name;  // as stored, full path
  quint16 flags = 0;
  quint16 method = 0;  // 0 stored, 8 deflated; others are listed but not read
  quint32 crc32 = 0;
  quint32 compressedSize = 0;
  quint32 declaredSize = 0;  // informative only
  quint32 localHeaderOffset = 0;
};

class ZipArchive {
 public:
  // The end record is looked for in the last 65,557 bytes (its 22 bytes plus
  // the longest comment). Throws FormatError for a damaged or refused archive.
  static ZipArchive read(QByteArray bytes);

  const QList<ZipEntry>& entries() const { return entries_; }
  // The first entry whose stored name equals `name` exactly, or null.
  const ZipEntry* find(const QString& name) const;

  // Decompresses one entry into `out`, which enforces its own limit (and
  // throws when it is passed). The data must end where the directory says,
  // inflate must reach the end of its stream, and the CRC must match.
  void extract(const ZipEntry& entry, BoundedOutput& out) const;

 private:
  QByteArray bytes_;
  qsizetype directoryOffset_ = 0;
  QList<ZipEntry> entries_;
};

}  // namespace kivora
