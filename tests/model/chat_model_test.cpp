/*
 * Checks which GLB files readChatModel accepts, what it makes of them, and how it refuses the
 * others. Accepted files come from the shared fixture list and must come out centred, with a
 * largest side of one. Refused files start mostly from the small tetrahedron, are damaged in one
 * place through raw bytes, JSON or geometry, and must all end in the same message. The tables hold
 * functions, so a file's bytes are built only when its test runs. Single tests pin down exact
 * coordinates, the stride, the choice of primitive and the error for broken JSON.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "model/files/chat_model.h"
#include "model/format_error.h"
#include "model/chat_model_fixtures.h"

using namespace kivora;
using namespace kivora::test;

namespace {

// An empty string means the reader accepted the bytes. Only FormatError is turned into text;
// another exception type escapes and fails the test by itself.
QString modelFailure(const QByteArray& bytes) {
  try {
    readChatModel(bytes);
  } catch (const FormatError& e) {
    return QString::fromStdString(e.what());
  }
  return QString();
}

// The tetrahedron with one change made to its glTF JSON.
QByteArray changedGlb(const std::function<void(Json&)>& change, GlbModel m = tetrahedron()) {
  // The edit touches the JSON alone. The binary part is still the one the model wrote, so the two
  // disagree just where the change makes them.
  Json j = m.gltf();
  change(j);
  return glbBytes(j, m.buffer());
}

}  // namespace

// Runs over the same list as the comparison with the independent reader, so a fixture added there
// is checked in both places.
class ChatModelAccepts : public ::testing::TestWithParam<GlbFixture> {};

TEST_P(ChatModelAccepts, ReadsANormalisedWireframe) {
  const ChatModel model = readChatModel(GetParam().bytes());
  // Needed before the centring check, which would pass on no points at all: the starting bounds
  // 1e9 and -1e9 also add up to zero.
  ASSERT_FALSE(model.points.isEmpty());
  ASSERT_EQ(model.indices.size() % 3, 0);
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  for (const ChatModelPoint& p : model.points) {
    const double v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
  }
  double largest = 0;
  for (int k = 0; k < 3; ++k) {
    // The sum of the bounds is twice the centre, so zero means the box lies evenly around the
    // origin. For the tetrahedron the bounds are -0.25 and 0.25 in x, and -0.5 and 0.5 in y.
    EXPECT_NEAR(lo[k] + hi[k], 0, 1e-9) << "centred on axis " << k;
    largest = std::max(largest, hi[k] - lo[k]);
  }
  EXPECT_NEAR(largest, 1, 1e-9);
  // An index equal to the point count is already out of range, hence strictly less.
  for (quint32 i : model.indices) EXPECT_LT(qsizetype(i), model.points.size());
}

INSTANTIATE_TEST_SUITE_P(Tables, ChatModelAccepts, ::testing::ValuesIn(acceptedGlbFixtures().toVector()),
                         [](const auto& info) { return std::string(info.param.name); });

// The box centre is (10.5, 21, 5) and the largest side is 2, so x = 10 gives (10 - 10.5) / 2 =
// -0.25 and y = 22 gives 0.5. The model is flat in z, which is allowed because the division is by
// the largest side, not by each axis's own. Without indices the reader must number the points
// itself.
TEST(ChatModel, NormalisesATwoTallOneWideModelToHeightOneWidthHalf) {
  GlbModel m;
  m.withIndices = false;
  m.points = {10, 20, 5, 11, 20, 5, 10, 22, 5};  // 1 wide, 2 tall, in any units
  const ChatModel model = readChatModel(m.bytes());
  ASSERT_EQ(model.points.size(), 3);
  EXPECT_DOUBLE_EQ(model.points[0].x, -0.25);
  EXPECT_DOUBLE_EQ(model.points[1].x, 0.25);
  EXPECT_DOUBLE_EQ(model.points[0].y, -0.5);
  EXPECT_DOUBLE_EQ(model.points[2].y, 0.5);
  EXPECT_DOUBLE_EQ(model.points[0].z, 0);
  EXPECT_EQ(model.indices, (QList<quint32>{0, 1, 2}));
}

// The filler after each point reads as a float of about 3.4e38. Taking it for a coordinate would
// ruin the extent and thus every result. Exact equality is fair here, since both files hold the
// same floats.
TEST(ChatModel, ReadsInterleavedPositionsWithTheirStride) {
  const ChatModel plain = readChatModel(tetrahedron().bytes());
  const ChatModel interleaved = readChatModel(interleavedGlb(16));
  ASSERT_EQ(plain.points.size(), interleaved.points.size());
  for (qsizetype i = 0; i < plain.points.size(); ++i) {
    EXPECT_EQ(plain.points[i].x, interleaved.points[i].x);
    EXPECT_EQ(plain.points[i].y, interleaved.points[i].y);
    EXPECT_EQ(plain.points[i].z, interleaved.points[i].z);
  }
}

// The lines come first in that file, so a reader that just took primitive 0 would fail. Twelve
// indices are the tetrahedron's four triangles.
TEST(ChatModel, TakesTheFirstTrianglePrimitive) { EXPECT_EQ(readChatModel(secondPrimitiveGlb()).indices.size(), 12); }

struct GlbRefusal {
  const char* name;
  std::function<QByteArray()> bytes;
};

class ChatModelRefuses : public ::testing::TestWithParam<GlbRefusal> {};

// A file that is wrongly accepted yields an empty string and so fails here as well.
TEST_P(ChatModelRefuses, WithTheOneFormatError) {
  EXPECT_EQ(modelFailure(GetParam().bytes()), QStringLiteral("Unsupported GLB preview"));
}

// The byte patches below rely on the GLB layout: magic at 0, version at 4, total length at 8, JSON
// chunk length at 12, its type at 16 and its text from 20. The 27-byte case is one short of the
// file header and two chunk headers, 12 + 8 + 8. The 30001-point case is the other side of the
// limit from the 30000 points in the accepted list.
INSTANTIATE_TEST_SUITE_P(
    Tables, ChatModelRefuses,
    ::testing::Values(
        GlbRefusal{"Empty", [] { return QByteArray(); }},
        GlbRefusal{"ShorterThanTheHeaders", [] { return tetrahedron().bytes().left(27); }},
        GlbRefusal{"BadMagic",
                   [] {
                     QByteArray b = tetrahedron().bytes();
                     b[0] = 'x';
                     return b;
                   }},
        GlbRefusal{"VersionOne",
                   [] {
                     QByteArray b = tetrahedron().bytes();
                     setU32(b, 4, 1);
                     return b;
                   }},
        GlbRefusal{"TotalLengthDiffers",
                   [] {
                     QByteArray b = tetrahedron().bytes();
                     // The header claims four bytes more than there are.
                     setU32(b, 8, quint32(b.size() + 4));
                     return b;
                   }},
        GlbRefusal{"TrailingByte",
                   [] {
                     QByteArray b = tetrahedron().bytes() + '\0';
                     // The total length is corrected to include the extra byte; otherwise this
                     // would only repeat the case above.
                     setU32(b, 8, quint32(b.size()));
                     return b;
                   }},
        GlbRefusal{"ThirdChunk",
                   [] {
                     QByteArray b = tetrahedron().bytes();
                     // Appends a chunk of length 4 with an unknown type and four zero bytes, then
                     // corrects the total, so that the chunk's presence is what gets refused.
                     putU32(b, 4);
                     putU32(b, 0x12345678);
                     putU32(b, 0);
                     setU32(b, 8, quint32(b.size()));
                     return b;
                   }},
        GlbRefusal{"JsonLengthNotMultipleOfFour",
                   [] {
                     QByteArray b = tetrahedron().bytes();
                     setU32(b, 12, 5);
                     return b;
                   }},
        GlbRefusal{"JsonLengthPastTheFile",
                   [] {
                     QByteArray b = tetrahedron().bytes();
                     // The JSON starts at byte 20, so a chunk as long as the whole file must run
                     // past its end.
                     setU32(b, 12, quint32(b.size()));
                     return b;
                   }},
        GlbRefusal{"JsonChunkTooLarge",
                   [] {
                     // Leading spaces are valid JSON, so the text still parses and only its size
                     // is at fault.
                     return glbBytes(QByteArray(kChatModelMaxJson + 4, ' ') + tetrahedron().gltf().dump().c_str(),
                                     tetrahedron().buffer());
                   }},
        GlbRefusal{"WrongBinaryChunkType",
                   [] {
                     QByteArray b = tetrahedron().bytes();
                     // The binary chunk's header follows the JSON at 20 + j, and its type sits
                     // four bytes into that header, at 24 + j. The value written differs from the
                     // right type in its lowest byte.
                     const quint32 j = qFromLittleEndian<quint32>(b.constData() + 12);
                     setU32(b, 24 + j, 0x004E4943);
                     return b;
                   }},
        GlbRefusal{"VersionNotText", [] { return changedGlb([](Json& j) { j["asset"]["version"] = 2.0; }); }},
        GlbRefusal{"BufferWithUri", [] { return changedGlb([](Json& j) { j["buffers"][0]["uri"] = "model.bin"; }); }},
        GlbRefusal{"TwoBuffers",
                   [] { return changedGlb([](Json& j) {
                          // The double braces make an object with one member; single ones would
                          // not.
                          j["buffers"].push_back({{"byteLength", 4}});
                        }); }},
        GlbRefusal{"NoTrianglePrimitive",
                   [] { return changedGlb([](Json& j) { j["meshes"][0]["primitives"][0]["mode"] = 1; }); }},
        GlbRefusal{"PositionIndexWrittenAsFloat",
                   [] {
                     // 0.0 equals the right accessor number, so this shows that an index must be
                     // written as a JSON integer.
                     return changedGlb(
                         [](Json& j) { j["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 0.0; });
                   }},
        GlbRefusal{
            "PositionIndexPastTheList",
            [] { return changedGlb([](Json& j) { j["meshes"][0]["primitives"][0]["attributes"]["POSITION"] = 9; }); }},
        GlbRefusal{"Sparse", [] { return changedGlb([](Json& j) { j["accessors"][0]["sparse"] = Json::object(); }); }},
        GlbRefusal{"SecondBufferIndex", [] { return changedGlb([](Json& j) { j["bufferViews"][0]["buffer"] = 1; }); }},
        GlbRefusal{"Stride256", [] { return interleavedGlb(256); }},
        GlbRefusal{"StrideBelowTheElement",
                   [] { return changedGlb([](Json& j) { j["bufferViews"][0]["byteStride"] = 8; }); }},
        GlbRefusal{"ViewPastTheBuffer",
                   [] { return changedGlb([](Json& j) { j["bufferViews"][1]["byteLength"] = 10000; }); }},
        GlbRefusal{"NegativeViewOffset",
                   [] { return changedGlb([](Json& j) { j["bufferViews"][0]["byteOffset"] = -4; }); }},
        GlbRefusal{
            "HugeViewOffset",
            [] { return changedGlb([](Json& j) { j["bufferViews"][0]["byteOffset"] = 18446744073709551615ull; }); }},
        GlbRefusal{"AccessorPastItsView",
                   [] { return changedGlb([](Json& j) { j["accessors"][0]["byteOffset"] = 4; }); }},
        GlbRefusal{"ZeroCount", [] { return changedGlb([](Json& j) { j["accessors"][0]["count"] = 0; }); }},
        GlbRefusal{"PositionsNotVec3", [] { return changedGlb([](Json& j) { j["accessors"][0]["type"] = "VEC4"; }); }},
        GlbRefusal{"PositionsNotFloat",
                   [] { return changedGlb([](Json& j) { j["accessors"][0]["componentType"] = 5125; }); }},
        GlbRefusal{"IndicesSigned",
                   [] { return changedGlb([](Json& j) { j["accessors"][1]["componentType"] = 5122; }); }},
        GlbRefusal{"IndicesNotScalar", [] { return changedGlb([](Json& j) { j["accessors"][1]["type"] = "VEC2"; }); }},
        GlbRefusal{"NotANumberPosition",
                   [] {
                     GlbModel m = tetrahedron();
                     // Element 4 is the y of the second point, so the check must reach past the
                     // first point and the first axis.
                     m.points[4] = std::numeric_limits<float>::quiet_NaN();
                     return m.bytes();
                   }},
        GlbRefusal{"InfinitePosition",
                   [] {
                     GlbModel m = tetrahedron();
                     m.points[0] = std::numeric_limits<float>::infinity();
                     return m.bytes();
                   }},
        GlbRefusal{"AllPointsCoincide",
                   [] {
                     GlbModel m = tetrahedron();
                     // All three sides become zero, which leaves no extent to divide by.
                     for (float& f : m.points) f = 3;
                     return m.bytes();
                   }},
        GlbRefusal{"ThirtyThousandOnePoints", [] { return helix(30001, 3).bytes(); }},
        GlbRefusal{"FortyFiveThousandOneIndices", [] { return helix(300, 45001).bytes(); }},
        GlbRefusal{"IndexEqualToThePointCount",
                   [] {
                     GlbModel m = tetrahedron(4);
                     // Four points allow the indices 0 to 3, so 4 is the first bad one.
                     m.indices[5] = 4;
                     return m.bytes();
                   }},
        GlbRefusal{"SevenPointsWithoutIndices",
                   [] {
                     // Without indices each three points make a triangle, and seven leave one
                     // over.
                     GlbModel m = helix(7, 0);
                     m.withIndices = false;
                     return m.bytes();
                   }},
        GlbRefusal{"IndicesNotMultipleOfThree", [] { return helix(30, 31).bytes(); }},
        GlbRefusal{"NoMeshes", [] { return changedGlb([](Json& j) { j.erase("meshes"); }); }},
        GlbRefusal{"JsonNotAnObject", [] { return glbBytes(QByteArray("[1, 2]"), tetrahedron().buffer()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A non-empty message shows that a FormatError was thrown, since nothing else is caught. Its text
// must differ from the fixed one, so a syntax error can be told from a model that is merely
// unsupported.
TEST(ChatModel, TextThatIsNotJsonFailsWithTheJsonReadersError) {
  const QString message = modelFailure(glbBytes(QByteArray("{\"asset\":"), tetrahedron().buffer()));
  EXPECT_FALSE(message.isEmpty());
  EXPECT_NE(message, QStringLiteral("Unsupported GLB preview"));
}
