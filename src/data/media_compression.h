#pragma once
// What an upload needs of image compression. The photo-processing side plugs
// its real compressor in through MediaCompressor; until then the upload path
// runs with the pass-through, which hands the bytes back unchanged (one of the
// outcomes the real compressor has too, for any image it cannot shrink).
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

// True when the name's last "."-separated part, lower-cased, is "jpg",
// "jpeg", "png" or "webp".
bool compressibleImage(const QString& fileName);

// The upload purpose of an API path: "attachment", "avatar", "banner",
// "guild_icon", "guild_banner", "emoji", "promotion", or none.
std::optional<QString> mediaPurposeForUpload(const QString& path);

struct CompressMediaRequest {
  QByteArray bytes;
  QString fileName;
  QString purpose;
};

struct CompressedMedia {
  QByteArray bytes;
  QString fileName;
};

// Runs off the event loop in the real implementation; never fails (any
// failure gives the unchanged bytes and name back).
using MediaCompressor = std::function<QCoro::Task<CompressedMedia>(CompressMediaRequest)>;

MediaCompressor passThroughCompressor();

}  // namespace kivora
