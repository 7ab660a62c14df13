#pragma once
// The system's file chooser, behind an interface so that tests pick files
// without a dialog. A file is described, not read: the composer reads it
// later, off the interface thread, once it knows it wants it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivora {

struct PickedFile {
  // The name shown and uploaded (no folders).
  QString name;
  // Where the file lies; empty for one held in memory (the clipboard).
  QString path;
  QString mimeType;
  qint64 length = 0;
  // The bytes of a file held in memory.
  std::optional<QByteArray> bytes;
};

// One group of file types the chooser offers: its label (already
// translated) and the extensions it admits, without dots.
struct FileTypeGroup {
  QString label;
  QStringList extensions;
};

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Several files of any type; empty when the user cancels.
  virtual QCoro::Task<QList<PickedFile>> pickFiles() = 0;
  // One file of the group's types; none when the user cancels. By default
  // the first file of pickFiles() whose extension the group admits.
  virtual QCoro::Task<std::optional<PickedFile>> pickFile(FileTypeGroup group);
};

// Whether a file name ends in one of the group's extensions (any case).
bool fileTypeAdmits(const FileTypeGroup& group, const QString& name);

// A file on disk described for the composer: name, MIME type by content and
// name, length.
PickedFile describeLocalFile(const QString& path);

// The first `limit` bytes of a file (fewer when it is shorter).
QByteArray readFileHead(const QString& path, qint64 limit);

// The whole file read on a worker thread; at most `limit` bytes (a longer
// file fails with std::runtime_error "File too large"), an unreadable one
// fails with std::runtime_error.
QCoro::Task<QByteArray> readFileOffThread(QString path, qint64 limit);

}  // namespace kivora
