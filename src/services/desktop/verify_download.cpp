#include "services/desktop/verify_download.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <memory>
#include <qcoro/qcorofuture.h>

#include "services/desktop/update_artifact_rules.h"

namespace kivora {

bool fileMatchesDigest(const QString& path, const QString& digest) {
  if (!updateDigestWellFormed(digest)) return false;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  constexpr qint64 kPiece = 1 << 20;
  QByteArray piece(kPiece, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(piece.data(), kPiece);
    if (n < 0) return false;
    if (n == 0) break;
    hash.addData(QByteArrayView(piece.constData(), n));
  }
  return hash.result().toHex() == digest.toLower().toLatin1();
}

QCoro::Task<bool> verifyDownload(QString path, QString digest) {
  if (!updateDigestWellFormed(digest)) co_return false;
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
