#pragma once
// Whether a downloaded update is the one the manifest announced.
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivora {

// True when the SHA-256 of the file at `path` equals `digest` (64 hexadecimal
// digits, either case). The file is read in 1 MiB pieces on a worker thread,
// so a large package never stalls the window; a missing or unreadable file,
// or a malformed digest, is false.
QCoro::Task<bool> verifyDownload(QString path, QString digest);

// The same on the calling thread, for the worker and the tests.
bool fileMatchesDigest(const QString& path, const QString& digest);

}  // namespace kivora
