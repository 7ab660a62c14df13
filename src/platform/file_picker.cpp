/*
 * Describes and reads local files and narrows a pick to one admitted file. readFileHead() blocks
 * its caller, while readFileOffThread() reads on a pool thread and hands bytes or an error text
 * back through a shared ReadResult.
 */
#include "platform/file_picker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QThreadPool>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

#include "model/async/value_signal.h"

namespace kivora {

PickedFile describeLocalFile(const QString& path) {
  const QFileInfo info(path);
  PickedFile file;
  file.name = info.fileName();
  file.path = info.absoluteFilePath();
  file.length = info.size();
  file.mimeType = QMimeDatabase().mimeTypeForFile(info).name();
  return file;
}

// An empty answer can mean an unreadable file as well as an empty one.
QByteArray readFileHead(const QString& path, qint64 limit) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return QByteArray();
  return f.read(limit);
}

namespace {

// Owned by both the worker and the coroutine, so it outlives whichever ends first.
struct ReadResult {
  ValueSignal<int> done;
  QByteArray bytes;
  QString error;
};

}  // namespace

QCoro::Task<QByteArray> readFileOffThread(QString path, qint64 limit) {
  auto result = std::make_shared<ReadResult>();
  QThreadPool::globalInstance()->start([path, limit, result] {
    QByteArray bytes;
    QString error;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      error = QStringLiteral("Cannot read the file");
    } else {
      // One byte more than allowed reveals a file that is too large: with limit 10, an 11-byte
      // file yields 11 bytes and is refused, a 10-byte file passes.
      bytes = f.read(limit + 1);
      if (bytes.size() > limit) {
        bytes.clear();
        error = QStringLiteral("File too large");
      }
    }
    // Back on the interface thread, where the awaiting coroutine lives.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [result, bytes = std::move(bytes), error = std::move(error)]() mutable {
          result->bytes = std::move(bytes);
          result->error = std::move(error);
          result->done.step();
        },
        Qt::QueuedConnection);
  });
  // Called on the interface thread, this connects before the queued step() can run, as that needs
  // the event loop.
  co_await qCoro(&result->done, &ValueSignalBase::changed);
  if (!result->error.isEmpty()) throw std::runtime_error(result->error.toStdString());
  co_return std::move(result->bytes);
}

}  // namespace kivora

namespace kivora {

bool fileTypeAdmits(const FileTypeGroup& group, const QString& name) {
  // Only the part after the last dot counts: "a.tar.GZ" matches "gz" but not "tar.gz" or ".gz".
  const QString suffix = QFileInfo(name).suffix();
  for (const QString& ext : group.extensions)
    if (suffix.compare(ext, Qt::CaseInsensitive) == 0) return true;
  return false;
}

// Takes the first admitted file in picked order; none when nothing was picked or nothing fits.
QCoro::Task<std::optional<PickedFile>> FilePicker::pickFile(FileTypeGroup group) {
  QCoro::Task<QList<PickedFile>> picking = pickFiles();
  const QList<PickedFile> files = co_await std::move(picking);
  for (const PickedFile& f : files)
    if (fileTypeAdmits(group, f.name)) co_return f;
  co_return std::nullopt;
}

}  // namespace kivora
