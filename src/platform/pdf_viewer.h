#pragma once
// The system's viewer of PDF documents, for the file preview. It shows a
// document from memory, scrolling and zooming as such a viewer does. The
// system's viewer lives in a module opened at the first document
// (platform/linux/module_pdf_viewer.cpp), so that a start maps no PDF
// library; tests may use the real module or a fake of their own.
#include <QByteArray>
#include <QString>

class QWidget;

namespace kivora {

struct PdfDocumentView {
  // Null when the bytes are no document the viewer can open (or there is no
  // viewer); the caller then says the preview is unavailable.
  QWidget* widget = nullptr;
  int pageCount = 0;
};

class PdfViewer {
 public:
  virtual ~PdfViewer() = default;
  // A view of the document in `bytes` under `parent`, named `sourceName` for
  // screen readers and the window's title.
  virtual PdfDocumentView open(QByteArray bytes, QString sourceName, QWidget* parent) = 0;
};

}  // namespace kivora
