/*
 * Looks up the display spelling of a provider key in a table built on the first call and kept
 * afterwards.
 */
#include "model/connection_providers.h"

#include <QHash>

namespace kivora {

QString connectionName(const QString& provider) {
  static const QHash<QString, QString> names = {
      {QStringLiteral("youtube"), QStringLiteral("YouTube")},
      {QStringLiteral("twitch"), QStringLiteral("Twitch")},
      {QStringLiteral("kick"), QStringLiteral("Kick")},
      {QStringLiteral("tiktok"), QStringLiteral("TikTok")},
      {QStringLiteral("instagram"), QStringLiteral("Instagram")},
      {QStringLiteral("steam"), QStringLiteral("Steam")},
      {QStringLiteral("xbox"), QStringLiteral("Xbox")},
      {QStringLiteral("playstation"), QStringLiteral("PlayStation")},
      {QStringLiteral("spotify"), QStringLiteral("Spotify")},
      {QStringLiteral("github"), QStringLiteral("GitHub")},
  };
  // The key is its own fallback: "steam" gives "Steam", and a key that has no row still yields a
  // text to show, not an empty label.
  return names.value(provider, provider);
}

}  // namespace kivora
