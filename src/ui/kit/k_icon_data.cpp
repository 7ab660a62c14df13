#include "ui/kit/k_icon_data.h"

#include <QHash>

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
  const std::pair<uint, uint> bySymbol[] = {
      {0xE95D, 0xE95D},  // camera off
      {0xE95E, 0xE95E},  // clips
      {0xE95F, 0xE95F},  // devices
      {0xE960, 0xE960},  // full screen
      {0xE961, 0xE921},  // family
      {0xE962, 0xE962},  // up
      {0xE964, 0xE964},  // list
      {0xE966, 0xE966},  // message
      {0xE967, 0xE924},  // picture
      {0xE968, 0xE968},  // reward
      {0xE969, 0xE969},  // party
      {0xE96A, 0xE96A},  // stop
      {0xE96B, 0xE972},  // sound off
      {0xE96C, 0xE96C},  // link
      {0xE96D, 0xE96D},  // scan QR
      {0xE96E, 0xE935},  // present screen
  };
  for (const auto& [line, fill] : bySymbol) table.insert(line, fill);
  return table;
}

}  // namespace

std::optional<uint> fillTwin(uint lineCodePoint) {
  static const QHash<uint, uint> table = buildFillTable();
  const auto it = table.constFind(lineCodePoint);
  if (it == table.constEnd()) return std::nullopt;
  return *it;
}

}  // namespace kivora
