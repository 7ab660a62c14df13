#pragma once
// The GLB files the model reader must accept, shared by its own table and by
// the check against an independent glTF reader.
#include <QByteArray>
#include <QList>
#include <functional>

#include "support/test_archives.h"

namespace kivora::test {

inline GlbModel tetrahedron(int indexWidth = 2) {
  GlbModel m;
  m.points = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1};
  m.indices = {0, 1, 2, 0, 1, 3, 0, 2, 3, 1, 2, 3};
  m.indexWidth = indexWidth;
  return m;
}

// `count` points on a helix and `count` indices over them (count a multiple
// of 3 or not, as given).
inline GlbModel helix(int points, int indices, int indexWidth = 4) {
  GlbModel m;
  for (int i = 0; i < points; ++i) {
    m.points << float(std::cos(i * 0.01)) << float(i) / float(points) << float(std::sin(i * 0.01));
  }
  for (int i = 0; i < indices; ++i) m.indices << quint32(i % points);
  m.indexWidth = indexWidth;
  return m;
}

struct GlbFixture {
  const char* name;
  std::function<QByteArray()> bytes;
};

// Positions interleaved with a fourth float per point (stride 16).
inline QByteArray interleavedGlb(int stride) {
  GlbModel m = tetrahedron();
  Json j = m.gltf();
  QByteArray buffer;
  for (qsizetype i = 0; i < m.points.size(); i += 3) {
    for (int k = 0; k < 3; ++k) putU32(buffer, std::bit_cast<quint32>(m.points[i + k]));
    buffer += QByteArray(stride - 12, '\x7f');
  }
  const qsizetype positionBytes = buffer.size();
  for (quint32 i : m.indices) putU16(buffer, quint16(i));
  j["bufferViews"][0]["byteLength"] = positionBytes;
  j["bufferViews"][0]["byteStride"] = stride;
  j["bufferViews"][1]["byteOffset"] = positionBytes;
  j["buffers"][0]["byteLength"] = buffer.size();
  return glbBytes(j, buffer);
}

inline QByteArray secondPrimitiveGlb() {
  GlbModel m = tetrahedron();
  Json j = m.gltf();
  Json lines = j["meshes"][0]["primitives"][0];
  lines["mode"] = 1;
  lines["indices"] = 0;  // would be refused if it were read: not SCALAR
  j["meshes"][0]["primitives"] = Json::array({lines, j["meshes"][0]["primitives"][0]});
  return glbBytes(j, m.buffer());
}

inline QList<GlbFixture> acceptedGlbFixtures() {
  return {
      {"Tetrahedron", [] { return tetrahedron().bytes(); }},
      {"ByteIndices", [] { return tetrahedron(1).bytes(); }},
      {"IntIndices", [] { return tetrahedron(4).bytes(); }},
      {"NoIndices",
       [] {
         GlbModel m = tetrahedron();
         m.withIndices = false;
         m.points = {0, 0, 0, 1, 0, 0, 0, 2, 0};
         return m.bytes();
       }},
      {"InterleavedStride16", [] { return interleavedGlb(16); }},
      {"SecondPrimitiveWithoutMode", [] { return secondPrimitiveGlb(); }},
      {"ThirtyThousandPoints", [] { return helix(30000, 3).bytes(); }},
      {"FortyFiveThousandIndices", [] { return helix(300, 45000).bytes(); }},
  };
}

}  // namespace kivora::test
