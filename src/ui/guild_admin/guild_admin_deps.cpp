#include "ui/guild_admin/guild_admin_deps.h"

#include "ui/kit/dialog_file_picker.h"

namespace kivora {

QString guildText(const GuildAdminDeps& deps, const QString& key) { return deps.texts.t ? deps.texts.t(key) : key; }

FilePicker& guildFilePicker(const GuildAdminDeps& deps) {
  return deps.filePicker ? *deps.filePicker : DialogFilePicker::instance();
}

QCoro::Task<QByteArray> pickedFileBytes(PickedFile file) {
  if (file.bytes) co_return *file.bytes;
  // Emojis and icons are small; the service answers for what is too large.
  QCoro::Task<QByteArray> reading = readFileOffThread(file.path, 26'214'400);
  co_return co_await std::move(reading);
}

}  // namespace kivora
