/*
 * Asks the user for files with Qt's dialog and returns them as descriptions of local files. Both
 * methods open the dialog, suspend until it finishes, read the selection and then delete the
 * dialog themselves. Cancelling gives an empty result.
 */
#include "ui/kit/dialog_file_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace kivora {

QCoro::Task<QList<PickedFile>> DialogFilePicker::pickFiles() {
  // Opened without blocking: the window keeps painting and the gateway keeps
  // running while the user looks for files.
  QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
  // The dialog has to survive its closing, as the selection is read from it afterwards.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  QList<PickedFile> files;
  // The parent window may have been destroyed during the wait and have taken the dialog with it.
  if (!dialog) co_return files;
  if (result == QDialog::Accepted)
    for (const QString& path : dialog->selectedFiles()) files.append(describeLocalFile(path));
  // Deferred, because the coroutine can resume from within the dialog's own signal.
  dialog->deleteLater();
  co_return files;
}

// The group is taken by value, so it lives in the coroutine and can still be read after the wait.
QCoro::Task<std::optional<PickedFile>> DialogFilePicker::pickFile(FileTypeGroup group) {
  QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setWindowModality(Qt::WindowModal);
  QStringList patterns;
  for (const QString& ext : group.extensions) patterns.append(QStringLiteral("*.") + ext);
  // A label "Images" with the extensions png and jpg gives "Images (*.png *.jpg)".
  dialog->setNameFilter(group.label + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  std::optional<PickedFile> picked;
  if (!dialog) co_return picked;
  if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
    PickedFile file = describeLocalFile(dialog->selectedFiles().first());
    // The filter only narrows what the dialog lists, so the chosen name is tested again; a file
    // that fails gives an empty result.
    if (fileTypeAdmits(group, file.name)) picked = std::move(file);
  }
  dialog->deleteLater();
  co_return picked;
}

FilePicker& DialogFilePicker::instance() {
  static DialogFilePicker picker;
  return picker;
}

}  // namespace kivora
