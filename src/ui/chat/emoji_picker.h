#pragma once
// The picker that asks for one emoji for a reaction: the composer's emoji
// grid in an anchored panel above its anchor on desktop, in a dialog in
// narrow windows.
#include <QRectF>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "ui/composer/emoji_grid.h"

class QWidget;

namespace kivora {

// One emoji for a reaction (a server emoji as "<:name:id>"), or none when
// the picker was dismissed. `source`: the open server's emoji, none outside
// a server. `anchor` is in the window's coordinates; the context's
// rectangle when none is given.
QCoro::Task<std::optional<QString>> emojiPicker(QWidget* context, EmojiGridSource source,
                                                std::optional<QRectF> anchor = std::nullopt);

}  // namespace kivora
