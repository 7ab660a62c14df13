#pragma once
// Looking at a file without saving it: a PDF document's pages, an archive as
// the names of its first entries, a workbook's first sheet as a small table,
// a 3D model as a wireframe. The file is fetched at once and parsed on a worker within the
// readers' bounds; the dialog shows a spinner meanwhile, and closing it
// drops whatever arrives later.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "model/files/chat_archive.h"
#include "model/files/chat_model.h"

namespace kivora {

class PdfViewer;

// The viewer PDF documents show in (set once by the program's composition);
// null: a document's preview is unavailable.
void setPdfViewer(std::shared_ptr<PdfViewer> viewer);
PdfViewer* pdfViewer();

using FilePreviewLoad = std::function<QCoro::Task<QByteArray>()>;

struct FilePreviewMetrics {
  double width = 780;
  double height = 620;
  double cellWidth = 92;
  double cellGap = 16;
  double lineGap = 4;
};
inline constexpr FilePreviewMetrics kFilePreviewMetrics;

// What the body shows once the parsing ended.
struct FilePreviewResult {
  enum class Kind { failed, document, model, rows };
  Kind kind = Kind::failed;
  QByteArray bytes;
  ChatModel model;
  ArchiveRows rows;
};

// Fetches and parses on a worker; never throws (a failure is Kind::failed).
// A document's bytes are handed on as they came, for the PDF viewer.
QCoro::Task<FilePreviewResult> loadFilePreview(QString kind, FilePreviewLoad load);

// The dialog's body: a spinner, then the result.
class FilePreviewBody : public QWidget {
  Q_OBJECT
 public:
  // `name`: the file's name, the source name of a document's view.
  FilePreviewBody(QString kind, QString name, std::function<QString(const QString&)> t, QWidget* parent = nullptr);
  void showResult(FilePreviewResult result);
  bool settled() const { return settled_; }
  QWidget* content() const { return content_; }
  // The pages of the document shown; 0 for anything else.
  int pageCount() const { return pageCount_; }

 private:
  QString kind_;
  QString name_;
  int pageCount_ = 0;
  std::function<QString(const QString&)> t_;
  QWidget* content_ = nullptr;
  bool settled_ = false;
};

// Opens the preview of a file of `kind` ("pdf", "zip", "xlsx", "glb");
// completes when the dialog closes. `save`, when given, is behind the
// dialog's download button.
QCoro::Task<void> openChatFilePreview(QPointer<QWidget> context, QString kind, FilePreviewLoad load, QString name,
                                      std::function<void()> save = {});

}  // namespace kivora
