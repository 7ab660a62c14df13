#pragma once
// Files uploaded to a channel and not yet (or already) sent in a message.
// A send names them by id; only the uploader's files of the same channel
// become the message's attachments.
#include "core/json_value.h"

#include <QByteArray>
#include <QString>
#include <map>

namespace kivora::devservice {

class Store;

struct UploadedFile {
  Json record;  // {"id", "filename", "size", "content_type", "url", ...}
  QString channelId;
  QString uploaderId;
  QByteArray bytes;
};

struct AttachmentsState {
  static constexpr const char* kName = "attachments";
  std::map<QString, UploadedFile> files;
  Json toJson() const;
};

// The attachment objects of `ids` that `userId` uploaded to `channelId`, in
// the order asked; unknown or foreign ids are left out.
Json attachmentsForSend(Store& store, const QString& channelId, const QString& userId, const Json& ids);

}  // namespace kivora::devservice
