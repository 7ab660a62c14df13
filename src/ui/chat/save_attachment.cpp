/*
 * Checks an attachment's address against the allowed sources, asks for a path and downloads the
 * file there. The check comes first, so a refused address throws before a dialog opens. A chooser
 * that was set replaces the platform's dialog for the whole process.
 */
#include "ui/chat/save_attachment.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "data/http_api.h"
#include "model/format_error.h"
#include "ui/chat/attachment_rules.h"

namespace kivora {

namespace {

// Starts as an empty function, which saveAttachment takes as "use the platform's dialog"; setting
// an empty one brings that dialog back.
SaveLocationChooser& chooser() {
  static SaveLocationChooser c;
  return c;
}

QString platformChoice(QWidget* context, const QString& suggestedName) {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) folder = QDir::homePath();
  return QFileDialog::getSaveFileName(context, QString(), QDir(folder).filePath(suggestedName));
}

}  // namespace

void setSaveLocationChooser(SaveLocationChooser c) { chooser() = std::move(c); }

QString attachmentDownloadAddress(const QString& url, const ImageSources& sources) {
  const std::optional<QUrl> allowed = allowedImageAddress(url, sources);
  return allowed ? allowed->toString(QUrl::FullyEncoded) : QString();
}

QCoro::Task<void> saveAttachment(QPointer<QWidget> context, QPointer<HttpApi> api, ImageSources sources, QString url,
                                 QString suggestedName) {
  const QString address = attachmentDownloadAddress(url, sources);
  if (address.isEmpty()) throw FormatError("Unsafe file URL");
  // The name only suggests: the dialog's answer is the user's own choice.
  const QString name = safeAttachmentName(suggestedName);
  const QString path = chooser() ? chooser()(context, name) : platformChoice(context, name);
  // The client is tested after the dialog, because a modal dialog runs its own event loop and the
  // client may be destroyed meanwhile.
  if (path.isEmpty() || !api) co_return;
  QCoro::Task<void> saving = api->downloadTo(address, path);
  co_await std::move(saving);
}

}  // namespace kivora
