#pragma once
// The XDG user directory "DOWNLOAD": the XDG_DOWNLOAD_DIR line of
// "$XDG_CONFIG_HOME/user-dirs.dirs" (~/.config when unset), read at every
// ask so a change made meanwhile counts; else Qt's standard location.
#include "platform/downloads_folder.h"

namespace kivora {

class XdgDownloadsFolder : public DownloadsFolder {
 public:
  std::optional<QString> path() const override;
};

// The folder a user-dirs.dirs text names for downloads ("$HOME/" expanded
// with `home`); empty when it names none.
QString xdgDownloadDirOf(const QByteArray& userDirs, const QString& home);

}  // namespace kivora
