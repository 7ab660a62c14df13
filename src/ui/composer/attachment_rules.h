#pragma once
// The composer's rules for files, apart from its widgets: which names are
// programs, which files are photos for the photo editor (an animated WebP is
// not), which channels are public enough for it, what the service's policy
// answer allows, and the texts of a refusal by size.
#include <QByteArray>
#include <QString>
#include <optional>

#include "model/json.h"

namespace kivora {

class Channel;
class Guild;

// A program or script by name: the name as given, and its last part after
// "/" or "\", both go through the model's one rule.
bool executableAttachmentName(const QString& path);

// The photo editor takes the name's last extension jpeg, jpg, png, webp or
// bmp, or, without a "." in the name, those MIME types.
bool podeEditarFoto(const QString& name, const QString& mimeType);

// A WebP by name or MIME type.
bool isWebpFile(const QString& name, const QString& mimeType);

// How many bytes of a WebP tell whether it moves.
inline constexpr int kWebpHeaderBytes = 21;

// A WebP's first bytes say it is animated: "VP8X" at 12..15 and the
// animation bit (0x02) in byte 20. Fewer than 21 bytes: a still picture.
bool webpAnimated(const QByteArray& head);

// Everyone may see it: a guild channel of a public, non-adult server that
// is official or discoverable, neither private nor age-restricted, whose
// "@everyone" grants view (or administrator) there.
bool isPublicPhotoChannel(const std::optional<Channel>& channel, const std::optional<Guild>& guild);

enum class PhotoEditorAnswer { allowed, refused, unavailable };

// The policy answer's "photo_editor_public": true allows the editor, false
// refuses it, anything else means the service cannot say.
PhotoEditorAnswer photoEditorAnswer(const Json& policy);

// "<attach label> · <limit in whole MiB> MB".
QString attachmentSizeMessage(const QString& attachLabel, qint64 maxFileBytes);

// The last extension of a name in lower case; empty without a ".".
QString lastExtension(const QString& name);

// The image extension test of an upload: jpg, jpeg, png, webp or gif.
bool uploadImageExtension(const QString& name);

// Whether an oversized file may still be read: the compressor installed is a
// real one, the file is an image it shrinks (not a GIF), and it is at most
// four times the limit. Anything else is refused before a byte is read.
bool oversizedFileMayShrink(const QString& name, qint64 length, qint64 maxFileBytes, bool realCompressor);

// The attachment the chips show: the service's reply with "filename", its
// own or else the name the file was uploaded under.
Json attachmentChip(Json reply, const QString& uploadedName);

}  // namespace kivora
