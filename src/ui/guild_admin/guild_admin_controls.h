#pragma once
// Small makers of the kit's option structs the server settings use often.
#include <optional>

#include "ui/kit/k_button.h"
#include "ui/layout/layout_controls.h"

namespace kivora {

inline KButton::Options guildButton(bool secondary, std::optional<KIconData> icon = std::nullopt) {
  KButton::Options o;
  o.secondary = secondary;
  o.icon = std::move(icon);
  return o;
}

inline KivoraTile::Options guildTile(QWidget* leading, QWidget* subtitle, QWidget* trailing, bool dense = false) {
  KivoraTile::Options o;
  o.leading = leading;
  o.subtitle = subtitle;
  o.trailing = trailing;
  o.dense = dense;
  return o;
}

}  // namespace kivora
