#pragma once
// The folder that holds this user's instance lock and instance socket.
#include <QString>

namespace kivora {

// "$XDG_RUNTIME_DIR/kivora" when the runtime directory is usable (absolute,
// a real directory owned by this user and closed to everyone else), else
// "<temporary folder>/kivora-<uid>". The folder is created with mode 0700 and
// must be owned by this user, not a symbolic link, and closed to group and
// others (a folder of ours with wider rights is narrowed). Empty when no such
// folder can be had: another user's folder is never used.
QString instanceFolder();

// The same checks on one path: creates it (0700) when missing; true when it
// is now a private folder of this user.
bool makePrivateFolder(const QString& path);

}  // namespace kivora
