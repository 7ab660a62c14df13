#pragma once
// An icon of the application's icon fonts: one glyph of one of the two fonts.
// Icons are named only through kivora_icons.h, which is generated from the
// table the fonts are built from, so no code can name a code point the fonts
// lack. Two icons are equal only when glyph and font are.
#include <QString>
#include <optional>
#include "ui/design/kivora_icons.h"

namespace kivora {

inline const QString kLineFont = QStringLiteral("KivoraLine");
inline const QString kFillFont = QStringLiteral("KivoraFill");

class KIconData {
 public:
  // No icon: what a painted call glyph resolves to.
  KIconData() = default;
  explicit KIconData(KLineGlyph glyph) : codePoint_(static_cast<uint>(glyph)), family_(kLineFont) {}
  explicit KIconData(KFillGlyph glyph) : codePoint_(static_cast<uint>(glyph)), family_(kFillFont) {}

  uint codePoint() const { return codePoint_; }
  const QString& family() const { return family_; }
  // The line glyph this icon is, or nothing when it is a fill glyph.
  std::optional<KLineGlyph> lineGlyph() const;
  std::optional<KFillGlyph> fillGlyph() const;

  bool operator==(const KIconData&) const = default;

 private:
  uint codePoint_ = 0;
  QString family_;
};

size_t qHash(const KIconData& icon, size_t seed = 0) noexcept;

inline KIconData lineIcon(KLineGlyph glyph) { return KIconData(glyph); }
inline KIconData fillIcon(KFillGlyph glyph) { return KIconData(glyph); }

// The "KivoraFill" glyph that shows a "KivoraLine" symbol filled, or nothing
// when the line glyph has no filled twin.
std::optional<KFillGlyph> fillTwin(KLineGlyph line);

}  // namespace kivora
