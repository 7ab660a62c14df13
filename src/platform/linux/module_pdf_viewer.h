#pragma once
// The system's PDF viewer, from the PDF module beside the program
// (kivora-pdf-view.so), opened at the first document. Only that fixed path
// is tried, never a search path.
#include <QString>
#include <memory>

#include "platform/pdf_viewer.h"

namespace kivora {

QString pdfViewModulePath();
// The viewer of the module at `modulePath`; its documents open as
// unavailable (a null view) when the module is missing or of another
// version.
std::unique_ptr<PdfViewer> systemPdfViewer(QString modulePath);

}  // namespace kivora
