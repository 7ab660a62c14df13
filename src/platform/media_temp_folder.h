#pragma once
// A private temporary folder for one media file: made owner-only, holding
// the one file written into it, and removed with everything in it when the
// folder object goes or release() runs, whichever comes first.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kivora {

class MediaTempFolder {
 public:
  // `prefix`: the folder name's start ("kivora-chat-media-").
  explicit MediaTempFolder(const QString& prefix);
  ~MediaTempFolder() { release(); }
  MediaTempFolder(const MediaTempFolder&) = delete;
  MediaTempFolder& operator=(const MediaTempFolder&) = delete;

  // Writes `bytes` as `name` (a plain file name); its path, or empty when
  // the folder or the file could not be made (the folder is gone then).
  QString write(const QString& name, const QByteArray& bytes);
  const QString& file() const { return file_; }
  QString folder() const { return dir_ ? dir_->path() : QString(); }
  // Deletes the file and the folder; safe to call twice.
  void release();

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString file_;
};

// The extension a video of `contentType` is written with: "webm", "mov",
// else "mp4".
QString videoFileExtension(const QString& contentType);

}  // namespace kivora
