/*
 * Decides whether a slot counts as seen, whether an answer can be shown and where an open leads,
 * as plain functions that keep no state.
 */
#include "model/destaques/destaque_rules.h"

namespace kivora {

bool destaqueHalfVisible(const QRectF& slot, const QRectF& window, const std::optional<QRectF>& scrollView) {
  // Without this, an empty slot would pass the last test as 0 >= 0.
  if (slot.width() <= 0 || slot.height() <= 0) return false;
  QRectF region = window;
  if (scrollView) region = region.intersected(*scrollView);
  const QRectF seen = slot.intersected(region);
  if (seen.width() <= 0 || seen.height() <= 0) return false;
  // Exactly half counts: a 100 x 50 slot showing 100 x 25 gives 5000 >= 5000.
  return seen.width() * seen.height() * 2 >= slot.width() * slot.height();
}

std::optional<Json> destaqueSelection(const Json& answer) {
  const Json& ok = field(answer, "ok");
  if (!ok.is_boolean() || !ok.get<bool>()) return std::nullopt;
  Json item = object(field(answer, "item"));
  if (!field(item, "eventToken").is_string() || !field(item, "imageUrl").is_string()) return std::nullopt;
  return item;
}

DestaqueTarget destaqueTarget(const Json& target, const QString& channel) {
  DestaqueTarget out;
  const Json& guildId = field(target, "guildId");
  // This returns before the channel test, so a server preview also works on the store channels.
  if (guildId.is_string() && !string(guildId).isEmpty()) {
    out.guildId = string(guildId);
    return out;
  }
  if (channel == QLatin1String("play") || channel == QLatin1String("appstore")) return out;
  const QUrl url(stringAt(target, "url"), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !url.userInfo().isEmpty())
    return out;
  out.url = url;
  return out;
}

}  // namespace kivora
