/*
 * Turns the bytes of a GLB file into points and triangle indices, refusing whatever lies outside
 * the accepted subset. readChatModel checks the container's fixed fields, parses the JSON chunk,
 * picks a primitive, then reads its positions and indices from the binary chunk. Both reads go
 * through layout, which resolves an accessor and its buffer view to an offset, stride and count
 * inside that chunk; the raw reads rely on it having run first. Points are rescaled last, once the
 * bounding box is complete.
 */
#include "model/files/chat_model.h"

#include <QtEndian>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "model/format_error.h"
#include "model/json.h"

namespace kivora {
namespace {

constexpr quint32 kMagic = 0x46546C67;        // "glTF"
constexpr quint32 kJsonChunk = 0x4E4F534A;    // "JSON"
constexpr quint32 kBinaryChunk = 0x004E4942;  // "BIN\0"
constexpr qint64 kMaxStride = 252;

[[noreturn]] void unsupported() { throw FormatError("Unsupported GLB preview"); }
void require(bool condition) {
  if (!condition) unsupported();
}

quint32 glbU32(const char* p) { return qFromLittleEndian<quint32>(p); }

// A JSON integer number (not 2.0, not "2") that fits a signed 64-bit value.
std::optional<qint64> integer(const Json& value) {
  // Unsigned values are tested first because is_number_integer() is true for them too, and one
  // above the signed maximum would otherwise wrap to a negative number.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

qint64 requireInteger(const Json& value) {
  const auto v = integer(value);
  if (!v) unsupported();
  return *v;
}

// An integer member, or `fallback` when the key is absent.
qint64 integerOr(const Json& object, const char* key, qint64 fallback) {
  // A key that is present with the wrong type, such as "byteStride": "12", does not get the
  // fallback; requireInteger refuses it.
  if (!object.is_object() || !object.contains(key)) return fallback;
  return requireInteger(object[key]);
}

// Element i starts at first + i * stride. The accessor pointer refers into the parsed JSON and is
// valid only while that lives.
struct Layout {
  const Json* accessor = nullptr;
  qint64 count = 0;
  qint64 first = 0;  // from the start of the file
  qint64 stride = 0;
};

// The binary data follows the 12-byte file header, two 8-byte chunk headers and the JSON: with J =
// 100 it starts at byte 128.
struct Document {
  const Json& json;
  qint64 binaryStart;   // 28 + J
  qint64 binaryLength;  // B
};

Layout layout(const Document& doc, const Json& indexValue, qint64 elementSize, qint64 maxCount) {
  const Json& accessors = field(doc.json, "accessors");
  const Json& views = field(doc.json, "bufferViews");
  require(accessors.is_array() && views.is_array());
  const qint64 index = requireInteger(indexValue);
  require(index >= 0 && index < qint64(accessors.size()));
  const Json& accessor = accessors[std::size_t(index)];
  require(accessor.is_object() && !accessor.contains("sparse"));
  const qint64 viewIndex = requireInteger(field(accessor, "bufferView"));
  require(viewIndex >= 0 && viewIndex < qint64(views.size()));
  const Json& view = views[std::size_t(viewIndex)];
  require(view.is_object());
  const auto buffer = integer(field(view, "buffer"));
  require(buffer == 0);
  const qint64 stride = integerOr(view, "byteStride", elementSize);
  require(stride >= elementSize && stride <= kMaxStride);
  const qint64 viewOffset = integerOr(view, "byteOffset", 0);
  const qint64 viewLength = requireInteger(field(view, "byteLength"));
  // The offset is compared with the chunk length first, so the subtraction cannot go negative and
  // no unchecked numbers from the file are added together.
  require(viewOffset >= 0 && viewLength >= 0 && viewOffset <= doc.binaryLength &&
          viewLength <= doc.binaryLength - viewOffset);
  const qint64 accessorOffset = integerOr(accessor, "byteOffset", 0);
  require(accessorOffset >= 0 && accessorOffset <= viewLength);
  const qint64 count = requireInteger(field(accessor, "count"));
  // The last element needs only its own size, not a full stride: 3 positions at stride 16 take 16
  // * 2 + 12 = 44 bytes. Refusing a zero count keeps count - 1 from going negative.
  require(count > 0 && count <= maxCount);
  // All factors are bounded above, so none of these sums can overflow.
  require(accessorOffset + stride * (count - 1) + elementSize <= viewLength);
  return {&accessor, count, doc.binaryStart + viewOffset + accessorOffset, stride};
}

float readFloat(const char* p) { return std::bit_cast<float>(glbU32(p)); }

}  // namespace

ChatModel readChatModel(const QByteArray& bytes) {
  const char* data = bytes.constData();
  const qint64 size = bytes.size();
  require(size >= 28);
  require(glbU32(data) == kMagic && glbU32(data + 4) == 2 && qint64(glbU32(data + 8)) == size);
  const qint64 jsonLength = glbU32(data + 12);
  // These bounds must hold before the second chunk header is read at 20 + jsonLength.
  require(jsonLength <= kChatModelMaxJson && jsonLength % 4 == 0 && size >= jsonLength + 28);
  require(glbU32(data + 16) == kJsonChunk);
  const qint64 binaryLength = glbU32(data + 20 + jsonLength);
  // Exact equality leaves no room for trailing bytes or a third chunk.
  require(size == jsonLength + binaryLength + 28);
  require(glbU32(data + 24 + jsonLength) == kBinaryChunk);

  const Json parsed = parseJson(QByteArray::fromRawData(data + 20, jsonLength));
  if (parsed.is_discarded()) throw FormatError("GLB JSON chunk is not valid JSON");
  // A root that is not an object becomes an empty one, which the version check then refuses. doc
  // refers to this local, so it has to stay alive until the last layout call.
  const Json json = parsed.is_object() ? parsed : Json::object();
  const Document doc{json, 28 + jsonLength, binaryLength};

  require(isText(field(field(json, "asset"), "version"), "2.0"));
  const Json& buffers = field(json, "buffers");
  require(buffers.is_array() && buffers.size() == 1);
  require(!(buffers[0].is_object() && buffers[0].contains("uri")));

  const Json& meshes = field(json, "meshes");
  require(meshes.is_array() && !meshes.empty());
  const Json& primitives = field(meshes[0], "primitives");
  require(primitives.is_array());
  const Json* primitive = nullptr;
  for (const Json& candidate : primitives) {
    // In glTF a missing mode means 4, triangles, so such a primitive qualifies; other modes are
    // passed over.
    const bool noMode = !candidate.is_object() || !candidate.contains("mode");
    if (noMode || integer(candidate["mode"]) == 4) {
      primitive = &candidate;
      break;
    }
  }
  require(primitive != nullptr);

  ChatModel model;
  const Layout positions = layout(doc, field(field(*primitive, "attributes"), "POSITION"), 12, kChatModelMaxPoints);
  require(isText(field(*positions.accessor, "type"), "VEC3"));
  require(integer(field(*positions.accessor, "componentType")) == 5126);
  model.points.reserve(positions.count);
  double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  double hi[3] = {-lo[0], -lo[1], -lo[2]};
  for (qint64 i = 0; i < positions.count; ++i) {
    const char* p = data + positions.first + i * positions.stride;
    const double v[3] = {readFloat(p), readFloat(p + 4), readFloat(p + 8)};
    for (int k = 0; k < 3; ++k) {
      // A NaN has to be stopped here: it would leave both bounds unchanged and still be stored as
      // a point.
      require(std::isfinite(v[k]));
      lo[k] = std::min(lo[k], v[k]);
      hi[k] = std::max(hi[k], v[k]);
    }
    model.points.push_back({v[0], v[1], v[2]});
  }
  const qint64 pointCount = positions.count;

  if (primitive->is_object() && primitive->contains("indices")) {
    const Json& indexValue = (*primitive)["indices"];
    const Json& accessors = field(json, "accessors");
    const qint64 index = requireInteger(indexValue);
    require(accessors.is_array() && index >= 0 && index < qint64(accessors.size()));
    // layout needs the element width, which depends on the component type, so the accessor is
    // looked up here before layout resolves it again.
    const auto componentType = integer(field(accessors[std::size_t(index)], "componentType"));
    qint64 width = 0;
    if (componentType == 5121)
      width = 1;
    else if (componentType == 5123)
      width = 2;
    else if (componentType == 5125)
      width = 4;
    require(width != 0);
    const Layout indices = layout(doc, indexValue, width, kChatModelMaxIndices);
    require(isText(field(*indices.accessor, "type"), "SCALAR"));
    model.indices.reserve(indices.count);
    for (qint64 i = 0; i < indices.count; ++i) {
      const char* p = data + indices.first + i * indices.stride;
      const quint32 value = width == 1   ? quint8(*p)
                            : width == 2 ? qFromLittleEndian<quint16>(p)
                                         : qFromLittleEndian<quint32>(p);
      require(qint64(value) < pointCount);
      model.indices.push_back(value);
    }
  } else {
    model.indices.reserve(pointCount);
    for (qint64 i = 0; i < pointCount; ++i) model.indices.push_back(quint32(i));
  }
  require(model.indices.size() % 3 == 0);

  const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  // Points that all coincide would cause a division by zero below. A flat model passes, since its
  // other sides still have length.
  require(extent > 0 && std::isfinite(extent));
  const double cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2, cz = (lo[2] + hi[2]) / 2;
  // One divisor for all axes keeps the proportions: x from 2 to 6 and y from 0 to 2 give extent 4,
  // so x becomes -0.5 to 0.5 and y -0.25 to 0.25.
  for (ChatModelPoint& p : model.points) {
    p.x = (p.x - cx) / extent;
    p.y = (p.y - cy) / extent;
    p.z = (p.z - cz) / extent;
  }
  return model;
}

}  // namespace kivora
