#pragma once
// The colour of an author's name: the colour of the member's highest role
// in the open guild, lightened (or darkened) towards the text colour in
// quarter steps until it reads on the background, at most eight steps.
#include <QColor>
#include <QString>
#include <optional>
#include <vector>

#include "model/json.h"

namespace kivora {

// The highest role's colour of `userId` among `members` (objects with
// "user"."id" and "roles") in `guild` (its "roles" with "id", "position" and
// "color"); none when that role has no colour, or there is none. A colour
// is "#rrggbb" text (the first "#" removed, then hexadecimal) or a number.
std::optional<QColor> highestRoleColour(const std::vector<Json>& members, const Json& guild, const QString& userId);

// A role colour made readable on `background`: unchanged when the contrast
// is at least 4.5, else moved a quarter of the way to `text` and checked
// again, at most `rounds` times.
QColor readableColour(QColor colour, const QColor& background, const QColor& text, int rounds = 8);

// The name colour of an author; `text` without a role colour.
QColor authorRoleColor(const std::vector<Json>& members, const Json& guild, const QString& userId, const QColor& text,
                       const QColor& background);

}  // namespace kivora
