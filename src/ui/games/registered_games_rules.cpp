/*
 * Turns plain values such as a width, a game's fields or its name into what a page of game tiles
 * shows, with no widget involved. Sizes and limits come from kGamesMetrics. The cover of a game
 * without art follows from the name alone: gamePlaceholderHash gives the number that
 * gamePlaceholderLook turns into colours, so one name keeps one look.
 */
#include "ui/games/registered_games_rules.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "model/files/chat_archive.h"
#include "services/desktop/game_library_interface.h"
#include "ui/games/games_metrics.h"

namespace kivora {

namespace {

// The colour at `t` of the way from `a` to `b`, channel by channel.
QColor lerpColour(const QColor& a, const QColor& b, double t) {
  // Rounds to the nearest step before clamping: from 26 to 243 at 0.14 is 56.38, so 56.
  auto mix = [t](int x, int y) { return std::clamp(static_cast<int>(std::lround(x + (y - x) * t)), 0, 255); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

}  // namespace

int registeredGameColumns(double width, bool phone) {
  const GamesMetrics& m = kGamesMetrics;
  // The last column has no gap after it, so one spacing is added before dividing: four columns fit
  // from 676 on, as (676 + 12) / 172 is 4. A width that is not finite counts as 0 and ends at the
  // minimum, since casting it to int would be undefined.
  const int columns = std::isfinite(width) ? static_cast<int>(std::floor((width + m.gridSpacing) / m.columnPitch)) : 0;
  return phone ? std::clamp(columns, m.phoneColumnsMin, m.phoneColumnsMax)
               : std::clamp(columns, m.desktopColumnsMin, m.desktopColumnsMax);
}

double registeredGameCardHeight(double columnWidth, double titleLine, double bodyLine) {
  return columnWidth * 4 / 3 + 2 * titleLine + kGamesMetrics.cardTextGap + bodyLine;
}

double gameTextLineHeight(double scaledSize, std::optional<double> factor) {
  return scaledSize * factor.value_or(kGamesMetrics.defaultLineHeight);
}

std::vector<GameMenuEntry> gameMenuEntries(bool manual, bool teen, bool activityEnabled) {
  std::vector<GameMenuEntry> entries;
  if (!teen && activityEnabled) entries.push_back(GameMenuEntry::playActivity);
  if (manual) entries.push_back(GameMenuEntry::remove);
  return entries;
}

bool manualGame(const InstalledGame& game) { return game.source == QLatin1String("manual"); }

QString gameSourceLabel(const InstalledGame& game, const QString& manualText) {
  return manualGame(game) ? manualText : game.source;
}

bool registeredGamesShowList(const std::optional<QString>& stored) {
  return stored && *stored == QLatin1String("list");
}

int gameCoverDecodePixels(double logical, double devicePixelRatio) {
  const double pixels = logical * devicePixelRatio;
  if (!std::isfinite(pixels) || pixels < 1) return 1;
  // The cap is applied while the value is still a double, so a huge length cannot overflow the
  // int.
  return static_cast<int>(std::min<double>(std::ceil(pixels), kGamesMetrics.decodeMaxPx));
}

quint32 gamePlaceholderHash(const QString& name) {
  quint32 h = 0;
  for (const char32_t c : name.trimmed().toLower().toUcs4()) h = (h * 31 + c) & 0x7FFFFFFFu;
  return h;
}

QString gamePlaceholderInitials(const QString& name) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  const QStringList parts = name.trimmed().split(blanks, Qt::SkipEmptyParts);
  if (parts.isEmpty()) return QStringLiteral("?");
  if (parts.size() == 1) return firstGraphemes(parts[0], 2).toUpper();
  return (firstGraphemes(parts[0], 1) + firstGraphemes(parts[1], 1)).toUpper();
}

GamePlaceholderLook gamePlaceholderLook(quint32 hash) {
  GamePlaceholderLook look;
  // The brand's two light accents over its deep navy.
  look.accent = QColor::fromRgba(hash % 2 == 1 ? 0xFFF3C969u : 0xFFEFFF91u);
  look.fromTopRight = hash % 3 == 0;
  look.start = QColor::fromRgba(0xFF10152Bu);
  // hash % 5 moves the share of accent in five steps from 0.14 to 0.24. The name "ab" hashes to 97
  // × 31 + 98 = 3105, which is odd and divisible by 3 and 5: first accent, start at the top right,
  // share 0.14.
  look.end = lerpColour(QColor::fromRgba(0xFF1A2241u), look.accent, 0.14 + 0.025 * (hash % 5));
  return look;
}

}  // namespace kivora
