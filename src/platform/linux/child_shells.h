#pragma once
// The PowerShell processes ("pwsh", "powershell", with or without ".exe", in
// any letter case) that this process started, found through /proc.
#include <QList>
#include <sys/types.h>

namespace kivora {

// Child processes of this one with a shell's name that started at or after
// this process (a recycled parent id of an older process is not ours).
QList<pid_t> childShells();
// Sends SIGKILL to each of childShells(); those that cannot be signalled are
// left running.
void terminateChildShells();

}  // namespace kivora
