#pragma once
// The tint of a person's card in the phone call view: the accent colour the
// user chose, else one of five fixed colours picked by a hash of the id,
// blended over the card surface.
#include <QColor>
#include <QString>
#include <array>
#include <optional>

class QWidget;

namespace kivora {

class User;
struct KivoraSurfaces;

inline constexpr std::array<quint32, 5> kMobileCardPalette = {0xFF8CE9E0, 0xFFF3C969, 0xFFEFFF91, 0xFF21646F,
                                                              0xFF785600};
inline constexpr double kMobileCardBlend = 0.32;

// The opaque colour of the user's "accent_color" ("#" and six hex digits;
// the first "#" is dropped wherever it stands), none for anything else.
std::optional<QColor> callProfileAccent(const User* user);
std::optional<QColor> callProfileAccentText(QString text);
// h = h * 31 + code unit, kept to 31 bits after each step.
quint32 mobileProfileHash(const QString& key);
// Blends the accent (else the palette colour of the key's hash) over the
// card surface at 0.32, every channel alpha included.
QColor mobileProfileColor(const KivoraSurfaces& surfaces, const QString& key, std::optional<QColor> accent);
QColor mobileProfileColor(const QWidget* context, const QString& key, std::optional<QColor> accent);

}  // namespace kivora
