#pragma once
// The rules behind avatars and live marks that need no widget.
#include <QColor>
#include <QString>
#include "model/json.h"

namespace kivora {

// The first user-perceived character of the first two words of `name`,
// upper-cased; empty for an empty name.
QString avatarInitials(const QString& name);
// The fill behind initials for a colour index; any integer, negative ones
// included, picks one of the four.
QColor avatarInitialsColor(int colorIndex);
// The ink of initials on that fill.
QColor avatarInitialsInk();
// The side of the presence mark of an avatar of `size`.
double presenceSymbolSize(double avatarSize);
// The viewer count of a live record's value: a number truncated, a text
// parsed, else 0.
qint64 liveViewerCount(const Json& value);
// The sum of the character codes of a cosmetic reference: the seed of its
// painted fallback frame.
int cosmeticSeed(const QString& reference);

}  // namespace kivora
