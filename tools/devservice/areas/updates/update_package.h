#pragma once
// The Linux client package the service offers as its newer release: a real
// gzip-compressed tar archive of about 24 MiB, made once per run from a fixed
// seed, so its size and SHA-256 are the same every time.
#include <QByteArray>
#include <QString>

namespace kivora::devservice {

// "Kivora-0.3.89.tar.gz".
QString linuxPackageName();
const QByteArray& linuxPackage();
// Lower-case hexadecimal SHA-256 of linuxPackage().
const QByteArray& linuxPackageSha256();

}  // namespace kivora::devservice
