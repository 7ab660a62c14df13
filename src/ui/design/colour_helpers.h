#pragma once
// Colour, label and route-icon helpers shared by many screens.
#include <QColor>
#include <QString>
#include <optional>
#include "model/json.h"

class QWidget;
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

// WCAG 2 relative luminance of an opaque colour (alpha ignored).
double relativeLuminance(const QColor& c);
// WCAG 2 contrast ratio, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// `fg` drawn over `bg` with source-over blending.
QColor blendOver(const QColor& fg, const QColor& bg);

// A text colour legible (ratio 4.5) on `background`: the ink itself when it
// is, else the first of twenty steps towards black or white that is.
QColor readableLabelInk(const QColor& ink, const QColor& background);

// The user's "name_style" applied to a text style: "strong" weight 900,
// "italic" italic; anything else returns the style unchanged.
std::optional<KTextStyle> profileNameStyle(const Json& user, std::optional<KTextStyle> style);

// The art of a user's avatar effect that must be drawn on top of the main
// decoration layer `shownDecoration`: empty when the user has no effect, when
// the effect is that layer already, or when no art is known for it.
QString profileExtraEffectArt(const QWidget* context, const Json& user, const QString& shownDecoration);

// The banner art of a user's profile theme ("decorations"."theme"): a
// built-in decoration, painted and animated all the time, or an image that
// covers the banner. Nothing when there is no theme or no art for it.
struct ProfileThemeBanner {
  QString address;
  // Set when the art is a built-in decoration: its id.
  std::optional<QString> builtInDecoration;
};
std::optional<ProfileThemeBanner> profileThemeBanner(const QWidget* context, const Json& decorations);

// The built-in decoration an art address names: "decor:" + id, or an address
// whose path ends in "/static/decor/" + id + ".png", for an id of the
// built-in table; nothing for anything else.
std::optional<QString> builtInDecorationId(const QString& address);

// The icon of a page or settings-section name (exact, case-sensitive).
KIconData routeIcon(const QString& name);

}  // namespace kivora
