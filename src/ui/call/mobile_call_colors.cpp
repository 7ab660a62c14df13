/*
 * Works out a card's tint from a user's accent text or, without one, from a hash of a key. The
 * parsed accent is handed to mobileProfileColor, which blends it into the container surface
 * colour.
 */
#include "ui/call/mobile_call_colors.h"

#include <QRegularExpression>

#include "model/json.h"
#include "model/records/user.h"
#include "ui/design/kivora_surfaces.h"

namespace kivora {

std::optional<QColor> callProfileAccentText(QString text) {
  const qsizetype hash = text.indexOf(QLatin1Char('#'));
  if (hash >= 0) text.remove(hash, 1);
  static const QRegularExpression sixHex(QStringLiteral("^[0-9a-fA-F]{6}$"));
  // Exactly six digits must remain, so three-digit and eight-digit forms give none. "#8CE9E0"
  // gives red 140, green 233 and blue 224.
  if (!sixHex.match(text).hasMatch()) return std::nullopt;
  const uint n = text.toUInt(nullptr, 16);
  return QColor::fromRgb((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
}

std::optional<QColor> callProfileAccent(const User* user) {
  if (!user) return std::nullopt;
  return callProfileAccentText(stringAt(user->json(), "accent_color"));
}

// "ab" gives 97 * 31 + 98 = 3105, and 3105 % 5 = 0 picks the first palette colour. Changing the
// formula would recolour existing cards.
quint32 mobileProfileHash(const QString& key) {
  quint32 h = 0;
  for (const QChar c : key) h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
  return h;
}

QColor mobileProfileColor(const KivoraSurfaces& surfaces, const QString& key, std::optional<QColor> accent) {
  const QColor base = accent ? *accent : QColor::fromRgba(kMobileCardPalette[mobileProfileHash(key) % 5]);
  const QColor surface = surfaces.container;
  // A channel at 0.2 on the surface and 0.7 in the base becomes 0.2 + 0.5 * 0.32 = 0.36.
  const auto mix = [](double from, double to) { return from + (to - from) * kMobileCardBlend; };
  QColor out;
  out.setRgbF(static_cast<float>(mix(surface.redF(), base.redF())),
              static_cast<float>(mix(surface.greenF(), base.greenF())),
              static_cast<float>(mix(surface.blueF(), base.blueF())),
              static_cast<float>(mix(surface.alphaF(), base.alphaF())));
  return out;
}

QColor mobileProfileColor(const QWidget* context, const QString& key, std::optional<QColor> accent) {
  return mobileProfileColor(KivoraSurfaces::of(context), key, accent);
}

}  // namespace kivora
