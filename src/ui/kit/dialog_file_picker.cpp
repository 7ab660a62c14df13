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
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  QList<PickedFile> files;
  if (!dialog) co_return files;
  if (result == QDialog::Accepted)
    for (const QString& path : dialog->selectedFiles()) files.append(describeLocalFile(path));
  dialog->deleteLater();
  co_return files;
}

FilePicker& DialogFilePicker::instance() {
  static DialogFilePicker picker;
  return picker;
}

}  // namespace kivora
