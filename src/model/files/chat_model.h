#pragma once
// The wireframe a binary glTF model is reduced to for its preview, and the
// strict reader that makes it. Only a small, safe subset of the format is
// taken: one embedded buffer, the first triangle primitive of the first mesh,
// float positions and optional unsigned indices. Pure and thread-safe.
#include <QByteArray>
#include <QList>

namespace kivora {

struct ChatModelPoint {
  double x = 0;
  double y = 0;
  double z = 0;
};

struct ChatModel {
  // Centred on the origin, the bounding box's largest side exactly 1.
  QList<ChatModelPoint> points;
  // Three per triangle, each below points.size().
  QList<quint32> indices;
};

inline constexpr qsizetype kChatModelMaxPoints = 30000;
inline constexpr qsizetype kChatModelMaxIndices = 45000;
inline constexpr qsizetype kChatModelMaxJson = 524288;

// Throws FormatError("Unsupported GLB preview") for anything outside the
// subset, or the JSON reader's own error for text that is not JSON.
ChatModel readChatModel(const QByteArray& bytes);

}  // namespace kivora
