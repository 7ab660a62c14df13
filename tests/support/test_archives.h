/*
 * Writes ZIP archives and GLB models byte by byte, little-endian on whatever host runs it.
 * ZipWriter gathers entries, and bytes() lays them out as local records, then the directory, then
 * the end record, keeping the positions of the directory parts so that a test can patch the result
 * with setU16 and setU32. Those positions belong to the latest bytes() call. GlbModel derives its
 * JSON and its binary buffer from the same points and indices, so the two agree on lengths, and
 * glbBytes packs them into one container.
 */
#pragma once
// Archive and model files for the preview tests and the benchmark, written in
// memory: a small ZIP writer (stored or deflated entries, optional tampering
// after the fact) and a GLB writer over a glTF JSON object and its buffer.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>
#include <bit>
#include <zlib.h>

#include "model/json.h"

namespace kivora::test {

inline void putU16(QByteArray& out, quint16 v) {
  char b[2];
  qToLittleEndian<quint16>(v, b);
  out.append(b, 2);
}
inline void putU32(QByteArray& out, quint32 v) {
  char b[4];
  qToLittleEndian<quint32>(v, b);
  out.append(b, 4);
}
// Overwrites bytes that are already there and does not grow the array: at plus 2 (plus 4 in
// setU32) must lie within its size.
inline void setU16(QByteArray& out, qsizetype at, quint16 v) { qToLittleEndian<quint16>(v, out.data() + at); }
inline void setU32(QByteArray& out, qsizetype at, quint32 v) { qToLittleEndian<quint32>(v, out.data() + at); }

// Raw deflate (no zlib header), as ZIP stores it.
inline QByteArray rawDeflate(const QByteArray& data, int level = 6) {
  // Zeroed because zlib reads the allocator fields during init, and null there selects its own
  // allocators.
  z_stream z{};
  // The negative window size is what selects the raw form; a positive one would add the zlib
  // header and checksum.
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream and gives the worst-case size, so one deflate call
  // with Z_FINISH has room for the whole output. The array is cut to the written length
  // afterwards.
  QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  return out;
}

class ZipWriter {
 public:
  struct Entry {
    QString name;
    QByteArray data;
    bool deflate = true;
    quint16 flags = 0x0800;  // names in UTF-8
  };

  ZipWriter& add(const QString& name, const QByteArray& data, bool deflate = true) {
    entries_.push_back({name, data, deflate});
    return *this;
  }
  // Takes a complete Entry, for tests that need flags other than the default that add() leaves in
  // place.
  ZipWriter& addEntry(Entry entry) {
    entries_.push_back(std::move(entry));
    return *this;
  }

  // The whole archive. The offsets of the parts are kept for tampering.
  QByteArray bytes(const QByteArray& comment = {}) {
    QByteArray out;
    QByteArray directory;
    // The entries stay after a call, so bytes() can run again; without this the offsets of the
    // earlier run would remain in the list.
    centralOffsets.clear();
    for (const Entry& e : entries_) {
      const QByteArray name = e.name.toUtf8();
      const QByteArray stored = e.deflate ? rawDeflate(e.data) : e.data;
      // ZIP checks the unpacked data, so the sum is taken over e.data and not over the deflated
      // bytes.
      const quint32 crc = quint32(crc32(0L, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
      // Read before the record is written, so it is the record's first byte; the directory entry
      // points back to it.
      const quint32 local = quint32(out.size());
      putU32(out, 0x04034b50);
      putU16(out, 20);
      putU16(out, e.flags);
      putU16(out, e.deflate ? 8 : 0);
      putU16(out, 0);
      putU16(out, 0x21);
      putU32(out, crc);
      putU32(out, quint32(stored.size()));
      putU32(out, quint32(e.data.size()));
      putU16(out, quint16(name.size()));
      putU16(out, 0);
      out += name;
      out += stored;

      // Relative to the directory for now, because out still grows with the entries that follow.
      centralOffsets.push_back(directory.size());
      putU32(directory, 0x02014b50);
      putU16(directory, 20);
      putU16(directory, 20);
      putU16(directory, e.flags);
      putU16(directory, e.deflate ? 8 : 0);
      putU16(directory, 0);
      putU16(directory, 0x21);
      putU32(directory, crc);
      putU32(directory, quint32(stored.size()));
      putU32(directory, quint32(e.data.size()));
      putU16(directory, quint16(name.size()));
      putU16(directory, 0);
      putU16(directory, 0);
      putU16(directory, 0);
      putU16(directory, 0);
      putU32(directory, 0);
      putU32(directory, local);
      directory += name;
    }
    directoryOffset = out.size();
    // Makes the offsets absolute. Two stored entries with one-letter names and 3 bytes each take
    // 34 bytes apiece, so the directory starts at 68, and the relative offsets 0 and 47 become 68
    // and 115.
    for (qsizetype& at : centralOffsets) at += directoryOffset;
    out += directory;
    endOffset = out.size();
    putU32(out, 0x06054b50);
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, quint16(entries_.size()));
    putU16(out, quint16(entries_.size()));
    putU32(out, quint32(directory.size()));
    putU32(out, quint32(directoryOffset));
    putU16(out, quint16(comment.size()));
    out += comment;
    return out;
  }

  // Empty until bytes() has run, then in the order the entries were added.
  QList<qsizetype> centralOffsets;  // of each entry's directory record
  qsizetype directoryOffset = 0;
  qsizetype endOffset = 0;

 private:
  QList<Entry> entries_;
};

// A GLB of the JSON text (padded with spaces) and the buffer (padded with
// zeros), each in its chunk.
inline QByteArray glbBytes(const QByteArray& jsonText, QByteArray buffer) {
  QByteArray json = jsonText;
  while (json.size() % 4) json += ' ';
  while (buffer.size() % 4) buffer += '\0';
  QByteArray out;
  putU32(out, 0x46546C67);
  putU32(out, 2);
  // 12 bytes of file header and two chunk headers of 8 make the 28. The sizes are those after
  // padding: 21 bytes of JSON become 24, a buffer of 6 becomes 8, and the total is 60.
  putU32(out, quint32(28 + json.size() + buffer.size()));
  putU32(out, quint32(json.size()));
  putU32(out, 0x4E4F534A);
  out += json;
  putU32(out, quint32(buffer.size()));
  putU32(out, 0x004E4942);
  out += buffer;
  return out;
}
inline QByteArray glbBytes(const Json& gltf, const QByteArray& buffer) {
  return glbBytes(QByteArray::fromStdString(gltf.dump()), buffer);
}

// A model of `points` (x, y, z each) and optional indices of `indexWidth`
// bytes (1, 2 or 4), positions first in the buffer, indices after them.
struct GlbModel {
  QList<float> points;  // x0 y0 z0 x1 ...
  QList<quint32> indices;
  // Must be 4 when it is not 1 or 2: buffer() then writes four bytes an index, while indexBytes()
  // multiplies by this value.
  int indexWidth = 2;
  // False leaves the indices out of the JSON and the buffer alike, even if the list is filled.
  bool withIndices = true;

  // The lengths are those before glbBytes pads. Three points and three 2-byte indices give 36 + 6
  // = 42 here, while the binary chunk holds 44.
  Json gltf() const {
    const qsizetype positionBytes = points.size() * 4;
    Json j = {
        {"asset", {{"version", "2.0"}}},
        {"buffers", Json::array({{{"byteLength", positionBytes + indexBytes()}}})},
        {"bufferViews", Json::array({{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", positionBytes}}})},
        {"accessors",
         Json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", points.size() / 3}, {"type", "VEC3"}}})},
        {"meshes", Json::array({{{"primitives", Json::array({{{"attributes", {{"POSITION", 0}}}}})}}})}};
    // The index view and accessor are appended second, so both have number 1, which the accessor's
    // bufferView and the primitive's indices refer to.
    if (withIndices) {
      j["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", positionBytes}, {"byteLength", indexBytes()}});
      j["accessors"].push_back({{"bufferView", 1},
                                {"componentType", indexWidth == 1   ? 5121
                                                  : indexWidth == 2 ? 5123
                                                                    : 5125},
                                {"count", indices.size()},
                                {"type", "SCALAR"}});
      j["meshes"][0]["primitives"][0]["indices"] = 1;
    }
    return j;
  }
  qsizetype indexBytes() const { return withIndices ? indices.size() * indexWidth : 0; }
  QByteArray buffer() const {
    QByteArray out;
    // Passing the float's bits through putU32 fixes their byte order too.
    for (float f : points) putU32(out, std::bit_cast<quint32>(f));
    if (withIndices) {
      for (quint32 i : indices) {
        // An index too large for the width loses its high bits: 300 at width 1 is written as 44.
        if (indexWidth == 1)
          out += char(quint8(i));
        else if (indexWidth == 2)
          putU16(out, quint16(i));
        else
          putU32(out, i);
      }
    }
    return out;
  }
  QByteArray bytes() const { return glbBytes(gltf(), buffer()); }
};

}  // namespace kivora::test
