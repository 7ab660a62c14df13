/*
 * Shows PDF documents through a module loaded with dlopen, so that loading waits until the first
 * document is opened. The viewer remembers whether it has tried and what it got; each later
 * document reuses that table or gets the same empty result. The module builds the widget from the
 * bytes and reports the page count beside it.
 */
#include "platform/linux/module_pdf_viewer.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include "platform/linux/pdf_view_abi.h"

namespace kivora {

namespace {

const KivoraPdfViewModule* openPdfModule(const QString& path) {
  auto refuse = [&path](const QString& why) -> const KivoraPdfViewModule* {
    qDebug().noquote() << "Kivora: PDF viewer unavailable:" << path << why;
    return nullptr;
  };
  if (!QFileInfo(path).isAbsolute()) return refuse(QStringLiteral("is not an absolute path"));
  if (!QFileInfo(path).isFile()) return refuse(QStringLiteral("is missing"));
  // Kept loaded for the rest of the run: its views may outlive any one
  // preview's code path, and the engine's state is process-wide.
  void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return refuse(QString::fromLocal8Bit(dlerror()));
  auto entry = reinterpret_cast<KivoraPdfViewEntry>(dlsym(handle, KIVORA_PDF_VIEW_ENTRY));
  const KivoraPdfViewModule* module = entry ? entry() : nullptr;
  // The version is compared before createView is touched, as the table's layout depends on it.
  // Only a refused module is closed again.
  if (!module || module->version != kKivoraPdfViewVersion) {
    dlclose(handle);
    return refuse(QStringLiteral("is not a PDF module of this version"));
  }
  return module;
}

class ModulePdfViewer final : public PdfViewer {
 public:
  explicit ModulePdfViewer(QString path) : path_(std::move(path)) {}

  PdfDocumentView open(QByteArray bytes, QString sourceName, QWidget* parent) override {
    // Set before the attempt, so a module that is missing or refused is looked for once, not at
    // each document.
    if (!opened_) {
      opened_ = true;
      module_ = openPdfModule(path_);
    }
    PdfDocumentView out;
    // Without a module, or for an empty document, the caller gets the default view, with no
    // widget.
    if (!module_ || bytes.isEmpty()) return out;
    const QByteArray name = sourceName.toUtf8();
    int pages = 0;
    void* view = module_->createView(bytes.constData(), bytes.size(), name.constData(), parent, &pages);
    out.widget = static_cast<QWidget*>(view);
    // The count is passed on only with a widget; a document that failed to open reports 0 pages.
    out.pageCount = out.widget ? pages : 0;
    return out;
  }

 private:
  QString path_;
  bool opened_ = false;
  const KivoraPdfViewModule* module_ = nullptr;
};

}  // namespace

QString pdfViewModulePath() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("kivora-pdf-view.so"));
}

std::unique_ptr<PdfViewer> systemPdfViewer(QString modulePath) {
  return std::make_unique<ModulePdfViewer>(std::move(modulePath));
}

}  // namespace kivora
