/*
 * Answers the composer's questions about files from names, MIME types, sizes, first bytes and JSON
 * records, without opening a file. The extension tests go through lastExtension and so ignore
 * case. Missing records or an unexpected policy value lead to a refusal or to "unavailable", not
 * to permission.
 */
#include "ui/composer/attachment_rules.h"

#include <algorithm>

#include "data/media_compression.h"
#include "model/attachments.h"
#include "model/permissions.h"
#include "model/records/channel.h"
#include "model/records/guild.h"

namespace kivora {

bool executableAttachmentName(const QString& path) {
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const QString base = cut < 0 ? path : path.mid(cut + 1);
  return executableAttachment(path) || executableAttachment(base);
}

// "Trip.tar.PNG" gives "png", and a name ending in "." gives an empty text, which is in neither
// extension list used here.
QString lastExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return QString();
  return name.mid(dot + 1).toLower();
}

bool podeEditarFoto(const QString& name, const QString& mimeType) {
  static const QStringList extensions = {QStringLiteral("jpeg"), QStringLiteral("jpg"), QStringLiteral("png"),
                                         QStringLiteral("webp"), QStringLiteral("bmp")};
  static const QStringList types = {QStringLiteral("image/jpeg"), QStringLiteral("image/png"),
                                    QStringLiteral("image/webp"), QStringLiteral("image/bmp")};
  // Once the name has a "." the MIME type no longer counts: "photo.gif" sent as image/png is
  // refused, while "photo" with image/png is accepted.
  if (name.contains(QLatin1Char('.'))) return extensions.contains(lastExtension(name));
  return types.contains(mimeType.trimmed().toLower());
}

bool isWebpFile(const QString& name, const QString& mimeType) {
  return name.toLower().endsWith(QLatin1String(".webp")) || mimeType.trimmed().toLower() == QLatin1String("image/webp");
}

bool webpAnimated(const QByteArray& head) {
  // Byte 20 is the last one read, so the size check must come before it. A flag byte of 0x12
  // contains 0x02 and counts as animated; 0x10 does not.
  if (head.size() < kWebpHeaderBytes) return false;
  return head.mid(12, 4) == QByteArrayLiteral("VP8X") && (quint8(head.at(20)) & 0x02) != 0;
}

bool isPublicPhotoChannel(const std::optional<Channel>& channel, const std::optional<Guild>& guild) {
  if (!channel || !guild) return false;
  const Json& c = channel->json();
  const Json& g = guild->json();
  const QString guildId = stringAt(c, "guild_id");
  // The channel must belong to the very guild passed in, or the guild's flags and roles below
  // would be applied to a foreign channel.
  if (guildId.isEmpty() || guild->id() != guildId) return false;
  const QString type = stringAt(c, "type");
  if (type == QLatin1String("dm") || type == QLatin1String("group_dm")) return false;
  if (isTrue(c, "private") || isTrue(c, "age_restricted")) return false;
  if (isTrue(g, "private") || stringAt(g, "age_rating") == QLatin1String("adult")) return false;
  bool discoverable = false;
  const Json& features = field(g, "features");
  if (features.is_array())
    for (const Json& f : features) discoverable = discoverable || isText(f, "discoverable");
  if (!isTrue(g, "official") && !discoverable) return false;
  // The empty second argument stands for a viewer without roles of their own, so the result is
  // what everyone holds after the channel's overwrites. Either bit of the mask is enough.
  const quint64 everyone = Permissions::forChannel(field(g, "roles"), {}, field(c, "overwrites"));
  return (everyone & (Permissions::kAdministrator | Permissions::kView)) != 0;
}

PhotoEditorAnswer photoEditorAnswer(const Json& policy) {
  const Json& value = field(policy, "photo_editor_public");
  if (!value.is_boolean()) return PhotoEditorAnswer::unavailable;
  return value.get<bool>() ? PhotoEditorAnswer::allowed : PhotoEditorAnswer::refused;
}

// The division drops the remainder: 26214400 bytes read "25 MB", and 1572864 bytes read "1 MB".
QString attachmentSizeMessage(const QString& attachLabel, qint64 maxFileBytes) {
  return attachLabel + QStringLiteral(" · ") + QString::number(maxFileBytes / 1'048'576) + QStringLiteral(" MB");
}

bool uploadImageExtension(const QString& name) {
  static const QStringList extensions = {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                         QStringLiteral("webp"), QStringLiteral("gif")};
  return extensions.contains(lastExtension(name));
}

// The bound is inclusive: with a limit of 10 MiB a file of exactly 40 MiB passes and one byte more
// fails.
bool oversizedFileMayShrink(const QString& name, qint64 length, qint64 maxFileBytes, bool realCompressor) {
  if (!realCompressor || !compressibleImage(name)) return false;
  return length <= 4 * maxFileBytes;
}

// A reply that is not an object is replaced by an empty one first, since setting a key on an array
// or a number would throw.
Json attachmentChip(Json reply, const QString& uploadedName) {
  if (!reply.is_object()) reply = Json::object();
  if (stringAt(reply, "filename").isEmpty()) reply["filename"] = uploadedName.toStdString();
  return reply;
}

}  // namespace kivora
