// The model reader against an independent glTF reader: on every GLB our
// reader accepts, both must find the same points (before normalising, which
// is ours alone) and the same triangles.
#include <gtest/gtest.h>

#include "model/files/chat_model.h"
#include "model/chat_model_fixtures.h"

#ifdef KIVORA_HAVE_TINYGLTF
#include <tiny_gltf.h>

using namespace kivora;
using namespace kivora::test;

namespace {

// Points lie flat as x, y, z, so point i starts at element 3 * i. Indices are written out even
// when the file carries none.
struct OracleModel {
  std::vector<double> points;
  std::vector<quint32> indices;
};

// Any failure is recorded as a test failure and gives back an empty model, so the caller's size
// check then stops the test before it compares points.
OracleModel readWithOracle(const QByteArray& bytes) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string error, warning;
  const bool ok = loader.LoadBinaryFromMemory(
      &model, &error, &warning, reinterpret_cast<const unsigned char*>(bytes.constData()), unsigned(bytes.size()));
  EXPECT_TRUE(ok) << error;
  OracleModel raw;
  if (!ok) return raw;
  const tinygltf::Primitive* primitive = nullptr;
  // tinygltf gives a primitive without a mode the triangle mode, so this loop finds the second
  // primitive of the fixture that starts with lines.
  for (const auto& p : model.meshes.at(0).primitives)
    if (p.mode == TINYGLTF_MODE_TRIANGLES) {
      primitive = &p;
      break;
    }
  if (!primitive) {
    ADD_FAILURE() << "no triangle primitive";
    return raw;
  }
  const auto& positions = model.accessors.at(std::size_t(primitive->attributes.at("POSITION")));
  const auto& view = model.bufferViews.at(std::size_t(positions.bufferView));
  const auto& buffer = model.buffers.at(std::size_t(view.buffer)).data;
  // For a view without byteStride this is the packed element size, 12 here. At stride 16 the loop
  // steps over the filler, so point 2 starts 32 bytes in.
  const int stride = positions.ByteStride(view);
  for (std::size_t i = 0; i < positions.count; ++i) {
    float v[3];
    std::memcpy(v, buffer.data() + view.byteOffset + positions.byteOffset + i * std::size_t(stride), sizeof v);
    raw.points.insert(raw.points.end(), {v[0], v[1], v[2]});
  }
  // tinygltf marks absent indices with a negative number. The points then form triangles in file
  // order: 0, 1, 2.
  if (primitive->indices < 0) {
    for (std::size_t i = 0; i < positions.count; ++i) raw.indices.push_back(quint32(i));
    return raw;
  }
  const auto& indices = model.accessors.at(std::size_t(primitive->indices));
  const auto& indexView = model.bufferViews.at(std::size_t(indices.bufferView));
  const auto& indexBuffer = model.buffers.at(std::size_t(indexView.buffer)).data;
  const int width = tinygltf::GetComponentSizeInBytes(std::uint32_t(indices.componentType));
  const int indexStride = indices.ByteStride(indexView);
  for (std::size_t i = 0; i < indices.count; ++i) {
    const unsigned char* p =
        indexBuffer.data() + indexView.byteOffset + indices.byteOffset + i * std::size_t(indexStride);
    // The copy fills just the low bytes, so the value must start at zero for one- and two-byte
    // indices to come out right.
    quint32 value = 0;
    std::memcpy(&value, p, std::size_t(width));  // little-endian host
    raw.indices.push_back(value);
  }
  return raw;
}

}  // namespace

class ChatModelOracle : public ::testing::TestWithParam<GlbFixture> {};

TEST_P(ChatModelOracle, AgreesWithAnIndependentReader) {
  const QByteArray bytes = GetParam().bytes();
  const ChatModel ours = readChatModel(bytes);
  const OracleModel theirs = readWithOracle(bytes);
  // This has to be an assertion that stops the test: the loop below reads the oracle's array by
  // our point numbers. Four points stand against twelve numbers.
  ASSERT_EQ(qsizetype(theirs.points.size()), ours.points.size() * 3);
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (std::size_t i = 0; i < theirs.points.size(); ++i) {
    lo[i % 3] = std::min(lo[i % 3], theirs.points[i]);
    hi[i % 3] = std::max(hi[i % 3], theirs.points[i]);
  }
  // One extent serves all three axes, which keeps the proportions. The tetrahedron spans 1, 2 and
  // 1, so the extent is 2 and its point (1, 0, 0) becomes (0.25, -0.5, -0.25).
  const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  for (qsizetype i = 0; i < ours.points.size(); ++i) {
    const double* v = &theirs.points[std::size_t(i) * 3];
    EXPECT_DOUBLE_EQ(ours.points[i].x, (v[0] - (lo[0] + hi[0]) / 2) / extent);
    EXPECT_DOUBLE_EQ(ours.points[i].y, (v[1] - (lo[1] + hi[1]) / 2) / extent);
    EXPECT_DOUBLE_EQ(ours.points[i].z, (v[2] - (lo[2] + hi[2]) / 2) / extent);
  }
  // Compared in order, so a changed winding or a reordered triangle fails too.
  EXPECT_EQ(std::vector<quint32>(ours.indices.begin(), ours.indices.end()), theirs.indices);
}

INSTANTIATE_TEST_SUITE_P(Tables, ChatModelOracle, ::testing::ValuesIn(acceptedGlbFixtures().toVector()),
                         [](const auto& info) { return std::string(info.param.name); });

#else

// Keeps the suite visible as skipped in builds without tinygltf.
TEST(ChatModelOracle, NeedsTheIndependentReader) {
  GTEST_SKIP() << "libtinygltf-dev is not installed (scripts/install-deps installs it)";
}

#endif
