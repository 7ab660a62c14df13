/*
 * Hashes a file with SHA-256 and compares the result with an expected hex digest. The coroutine
 * hands the blocking check to the global thread pool and awaits its future. A malformed digest, a
 * failed open and a read error all come out as false.
 */
#include "services/desktop/verify_download.h"

#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <qcoro/qcorofuture.h>
#include <sodium.h>

#include "services/desktop/update_artifact_rules.h"

namespace kivora {

bool fileMatchesDigest(const QString& path, const QString& digest) {
  if (!updateDigestWellFormed(digest)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // libsodium's SHA-256 (FIPS 180-4), the library that already checks the
  // language list's signature: about twice as fast here as Qt's own.
  if (sodium_init() < 0) return false;
  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  constexpr qint64 kPiece = 1 << 20;
  QByteArray piece(kPiece, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(piece.data(), kPiece);
    // A negative count is a read error and must not pass for the end of the file, or the hash of a
    // mere prefix would be compared.
    if (n < 0) return false;
    if (n == 0) break;
    crypto_hash_sha256_update(&hash, reinterpret_cast<const unsigned char*>(piece.constData()),
                              static_cast<unsigned long long>(n));
  }
  unsigned char result[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, result);
  const QByteArray hex = QByteArray(reinterpret_cast<const char*>(result), sizeof result).toHex();
  // toHex gives lower case, so the digest is lowered to match.
  return hex == digest.toLower().toLatin1();
}

QCoro::Task<bool> verifyDownload(QString path, QString digest) {
  if (!updateDigestWellFormed(digest)) co_return false;
  // Shared because QPromise cannot be copied, and the pool's task must keep it alive until
  // finish().
  auto promise = std::make_shared<QPromise<bool>>();
  QFuture<bool> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, path, digest] {
    promise->addResult(fileMatchesDigest(path, digest));
    promise->finish();
  });
  const bool matches = co_await future;
  co_return matches;
}

}  // namespace kivora
