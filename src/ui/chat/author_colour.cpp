/*
 * Finds the colour for an author's name from their roles in a guild and makes it legible. The
 * member's role ids select the guild role with the highest position, whose colour is then mixed
 * toward the text colour until it contrasts enough with the background. When no role colour
 * applies, the plain text colour is used.
 */
#include "ui/chat/author_colour.h"

#include <algorithm>
#include <cmath>

#include "ui/chat/chat_metrics.h"
#include "ui/design/colour_helpers.h"

namespace kivora {

namespace {

double positionOf(const Json& role) {
  const Json& p = field(role, "position");
  return p.is_number() ? p.get<double>() : 0;
}

// Accepts a number or a hexadecimal string with or without "#": "#ff8800" gives 16746496. Text
// that does not parse gives no value.
std::optional<qint64> colourValue(const Json& value) {
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_unsigned()) return qint64(value.get<quint64>() & 0xFFFFFFFFu);
  if (!value.is_string()) return std::nullopt;
  QString text = string(value);
  if (const qsizetype hash = text.indexOf(QLatin1Char('#')); hash >= 0) text.remove(hash, 1);
  bool ok = false;
  const qint64 v = text.toLongLong(&ok, 16);
  if (!ok) return std::nullopt;
  return v;
}

}  // namespace

std::optional<QColor> highestRoleColour(const std::vector<Json>& members, const Json& guild, const QString& userId) {
  if (userId.isEmpty()) return std::nullopt;
  QStringList roleIds;
  for (const Json& m : members) {
    // Only the first member entry for the user counts; an unknown user ends up with no roles.
    if (stringAt(field(m, "user"), "id") != userId) continue;
    const Json& roles = field(m, "roles");
    if (roles.is_array())
      for (const Json& r : roles) roleIds << string(r);
    break;
  }
  const Json* best = nullptr;
  const Json& roles = field(guild, "roles");
  if (roles.is_array())
    for (const Json& role : roles) {
      if (!role.is_object() || !roleIds.contains(stringAt(role, "id"))) continue;
      // The first of equal positions stays: a stable pick among ties.
      if (!best || positionOf(role) > positionOf(*best)) best = &role;
    }
  if (!best) return std::nullopt;
  const std::optional<qint64> value = colourValue(field(*best, "color"));
  // No colour on the highest role: the text colour, even when a lower role
  // has one. A number 0 is the service's "no colour".
  if (!value || (field(*best, "color").is_number() && *value == 0)) return std::nullopt;
  // Drops any bits above the 24 of the colour and then makes it opaque.
  const quint32 rgb = quint32(*value) & 0xFFFFFFu;
  return QColor(QRgb(0xFF000000u | rgb));
}

// Each round moves the colour a quarter of the remaining way to the text colour: a channel at 0
// heading for 1 goes to 0.25, then 0.4375. The rounds are limited, so the result can still fall
// short of the minimum contrast.
QColor readableColour(QColor colour, const QColor& background, const QColor& text, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    if (contrastRatio(colour, background) >= kMessageTileMetrics.minimumContrast) return colour;
    const QColor a = colour.toRgb();
    const QColor b = text.toRgb();
    colour = QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * 0.25),
                              float(a.greenF() + (b.greenF() - a.greenF()) * 0.25),
                              float(a.blueF() + (b.blueF() - a.blueF()) * 0.25));
  }
  return colour;
}

QColor authorRoleColor(const std::vector<Json>& members, const Json& guild, const QString& userId, const QColor& text,
                       const QColor& background) {
  const std::optional<QColor> role = highestRoleColour(members, guild, userId);
  if (!role) return text;
  return readableColour(*role, background, text, kMessageTileMetrics.roleColourRounds);
}

}  // namespace kivora
