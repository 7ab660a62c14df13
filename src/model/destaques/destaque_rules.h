#pragma once
// The rules of a highlight slot that need no view: whether the slot is
// seen enough to count, whether a selection answer holds a highlight to
// show, and which external address an accepted open may hand to the
// browser.
#include <QRectF>
#include <QString>
#include <QUrl>
#include <optional>

#include "model/json.h"

namespace kivora {

// The slot's rectangle against the window's, narrowed to the nearest scroll
// view's when there is one: half visible when they meet in a rectangle of
// positive size whose area is at least half of the slot's. A slot of no
// size is never visible.
bool destaqueHalfVisible(const QRectF& slot, const QRectF& window, const std::optional<QRectF>& scrollView);

// The highlight of a selection answer: "item" when "ok" is exactly true and
// the item's "eventToken" and "imageUrl" are both texts; else none.
std::optional<Json> destaqueSelection(const Json& answer);

// What an accepted open leads to: a server to preview ("guildId", which
// wins over "url"), an https address with a host and no user part (never
// for the "play" and "appstore" channels), or nothing.
struct DestaqueTarget {
  QString guildId;
  QUrl url;
  bool empty() const { return guildId.isEmpty() && url.isEmpty(); }
};
DestaqueTarget destaqueTarget(const Json& target, const QString& channel);

}  // namespace kivora
