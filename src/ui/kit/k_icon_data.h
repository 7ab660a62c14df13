#pragma once
// An icon of the application's icon fonts: a code point together with its
// font family. Two icons are equal only when both are equal.
#include <QString>
#include <optional>

namespace kivora {

inline const QString kLineFont = QStringLiteral("KivoraLine");
inline const QString kFillFont = QStringLiteral("KivoraFill");

struct KIconData {
  uint codePoint = 0;
  QString family;
  bool operator==(const KIconData&) const = default;
};

inline KIconData lineIcon(uint codePoint) { return KIconData{codePoint, kLineFont}; }
inline KIconData fillIcon(uint codePoint) { return KIconData{codePoint, kFillFont}; }

// The "KivoraFill" code point that shows a "KivoraLine" symbol filled, or
// nothing when the line glyph has no filled twin.
std::optional<uint> fillTwin(uint lineCodePoint);

}  // namespace kivora
