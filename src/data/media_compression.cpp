/*
 * Decides from strings alone whether an upload's image may be compressed and which purpose its API
 * path has; the bytes are not looked at. It also supplies a compressor that returns its input.
 */
#include "data/media_compression.h"

#include <QRegularExpression>

namespace kivora {

namespace {
QString lastExtension(const QString& name) {
  // Without a dot the whole name counts as the extension, so a file called just "png" passes as an
  // image.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}
}  // namespace

bool compressibleImage(const QString& fileName) {
  const QString ext = lastExtension(fileName);
  return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("png") ||
         ext == QLatin1String("webp");
}

std::optional<QString> mediaPurposeForUpload(const QString& path) {
  // Each [^/]+ takes exactly one non-empty segment: "/channels/7/attachments" matches,
  // "/channels/7/8/attachments" does not.
  static const QRegularExpression attachment(QStringLiteral("^/channels/[^/]+/attachments$"));
  static const QRegularExpression guildIcon(QStringLiteral("^/guilds/[^/]+/icon$"));
  static const QRegularExpression guildBanner(QStringLiteral("^/guilds/[^/]+/banner$"));
  static const QRegularExpression emoji(QStringLiteral("^/guilds/[^/]+/emojis$"));
  // "$" would also match before a final newline; the paths never hold one.
  if (path.contains(QLatin1Char('\n'))) return std::nullopt;
  if (attachment.match(path).hasMatch()) return QStringLiteral("attachment");
  if (path == QLatin1String("/users/@me/avatar")) return QStringLiteral("avatar");
  if (path == QLatin1String("/users/@me/banner")) return QStringLiteral("banner");
  if (guildIcon.match(path).hasMatch()) return QStringLiteral("guild_icon");
  if (guildBanner.match(path).hasMatch()) return QStringLiteral("guild_banner");
  if (emoji.match(path).hasMatch()) return QStringLiteral("emoji");
  if (path == QLatin1String("/promotions/image")) return QStringLiteral("promotion");
  return std::nullopt;
}

MediaCompressor passThroughCompressor() {
  return [](CompressMediaRequest request) -> QCoro::Task<CompressedMedia> {
    // The request is the coroutine's own by-value parameter, so bytes and name can be moved out
    // without a copy; the purpose is ignored.
    co_return CompressedMedia{std::move(request.bytes), std::move(request.fileName)};
  };
}

}  // namespace kivora
