#include "ui/kit/k_icon_data.h"

#include <QHash>
#include <QHashFunctions>

namespace kivora {

namespace {

// The fill font holds the twins of the line glyphs in line order from
// U+E900, leaving out the three line-only glyphs (U+E904 menu, U+E919 report
// flag, U+E923 headphones off); each of those moves the rest one lower. The
// line glyphs from U+E95D on have twins among the fill-only glyphs, found by
// symbol. tools/fonts/kivora_icons.py builds the fonts from the same table.
QHash<uint, uint> buildFillTable() {
  QHash<uint, uint> table;
  for (uint cp = 0xE900; cp <= 0xE903; ++cp) table.insert(cp, cp);
  for (uint cp = 0xE905; cp <= 0xE918; ++cp) table.insert(cp, cp - 1);
  for (uint cp = 0xE91A; cp <= 0xE922; ++cp) table.insert(cp, cp - 2);
  for (uint cp = 0xE924; cp <= 0xE95C; ++cp) table.insert(cp, cp - 3);
  using L = KLineGlyph;
  using F = KFillGlyph;
  const std::pair<KLineGlyph, KFillGlyph> bySymbol[] = {
      {L::cameraOff, F::cameraOff}, {L::clips, F::clips},   {L::devices, F::devices}, {L::fullscreen, F::fullscreen},
      {L::familyCentre, F::family}, {L::up, F::up},         {L::list, F::list},       {L::message, F::message},
      {L::picture, F::image},       {L::reward, F::reward}, {L::party, F::party},     {L::stop, F::stop},
      {L::soundOff, F::speakerOff}, {L::link, F::link},     {L::scanQr, F::scanQr},   {L::present, F::screen},
  };
  for (const auto& [line, fill] : bySymbol) table.insert(static_cast<uint>(line), static_cast<uint>(fill));
  return table;
}

}  // namespace

std::optional<KLineGlyph> KIconData::lineGlyph() const {
  if (family_ != kLineFont) return std::nullopt;
  return static_cast<KLineGlyph>(codePoint_);
}

std::optional<KFillGlyph> KIconData::fillGlyph() const {
  if (family_ != kFillFont) return std::nullopt;
  return static_cast<KFillGlyph>(codePoint_);
}

size_t qHash(const KIconData& icon, size_t seed) noexcept { return qHashMulti(seed, icon.codePoint(), icon.family()); }

std::optional<KFillGlyph> fillTwin(KLineGlyph line) {
  static const QHash<uint, uint> table = buildFillTable();
  const auto it = table.constFind(static_cast<uint>(line));
  if (it == table.constEnd()) return std::nullopt;
  // The icon test holds every row against the built fonts.
  return static_cast<KFillGlyph>(*it);
}

}  // namespace kivora
