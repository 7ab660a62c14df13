/*
 * Builds a dialog card around a body that shows a spinner first and then whatever the file's bytes
 * turned into. openChatFilePreview shows the dialog and detaches fillBody, which awaits
 * loadFilePreview and hands the result to FilePreviewBody::showResult if the body still exists.
 * PDF bytes pass through untouched to the viewer held in a process-wide slot; the other kinds are
 * parsed on a worker into plain values, and widgets are made from them back in showResult. A
 * failed fetch or parse travels as a result like the others and ends as a text in the body.
 */
#include "ui/chat/file_preview_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "model/async/detach.h"
#include "platform/pdf_viewer.h"
#include "ui/chat/chat_model_preview.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_icon_data.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/layout/k_spinner.h"

namespace kivora {

namespace {

// The static inside the function is built on first use, so setting the viewer does not depend on
// the order in which other statics are initialised.
std::shared_ptr<PdfViewer>& viewerSlot() {
  static std::shared_ptr<PdfViewer> viewer;
  return viewer;
}

// Parsing on a worker: only the bytes go in, and plain values come out; a
// refusal comes back as a failed result rather than an exception crossing
// threads.
FilePreviewResult parseOnWorker(QString kind, QByteArray bytes) {
  FilePreviewResult out;
  try {
    if (kind == QLatin1String("glb")) {
      out.model = readChatModel(bytes);
      out.kind = FilePreviewResult::Kind::model;
    } else {
      // Whatever is not "glb" is read as an archive; the flag tells the reader whether to expect a
      // workbook or a plain list of entries.
      out.rows = readChatArchive(ChatArchiveInput{bytes, kind == QLatin1String("xlsx")});
      out.kind = FilePreviewResult::Kind::rows;
    }
  } catch (...) {
    out.kind = FilePreviewResult::Kind::failed;
  }
  return out;
}

QLabel* centredText(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QStringLiteral("file-preview-text"));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurfaceVariant; });
  return label;
}

// The card has one size: the dialog centres it by its size hint, which
// would otherwise be its body's (a spinner's, at first).
class PreviewCard : public QWidget {
 public:
  explicit PreviewCard(QSize size) : size_(size) { setFixedSize(size); }
  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double r = KivoraTheme::of(this).components.dialogRadius;
    path.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(path, KivoraSurfaces::of(this).high);
  }

 private:
  QSize size_;
};

// The colour is looked up at each paint rather than stored, so a changed theme needs no more than
// a repaint.
class RowDivider : public QWidget {
 public:
  explicit RowDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), KivoraSurfaces::of(this).line);
  }
};

// A workbook row: its cells side by side in boxes 92 wide, wrapping.
class CellRow : public QWidget {
 public:
  CellRow(const QStringList& cells, QWidget* parent) : QWidget(parent) {
    for (const QString& c : cells) {
      auto* cell = new QLabel(c, this);
      cell->setObjectName(QStringLiteral("file-preview-cell"));
      // QLabel guesses at rich text by default; a cell that holds "<b>x</b>" has to appear as it
      // was typed.
      cell->setTextFormat(Qt::PlainText);
      cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
      cell->setFixedWidth(int(kFilePreviewMetrics.cellWidth));
      cell->setWordWrap(true);
      setThemedTextColor(cell, [](const KivoraTheme& t) { return t.colors.onSurface; });
      cells_.push_back(cell);
    }
  }
  bool hasHeightForWidth() const override { return true; }
  // Measures with the same walk that resizeEvent uses to place the cells, so the height promised
  // to the layout is the height taken.
  int heightForWidth(int w) const override { return place(w, false); }
  QSize sizeHint() const override { return QSize(400, heightForWidth(400)); }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Fills lines from left to right and returns the height used; cells move only when `apply` is
  // set. At a width of 400, cells start at 0, 108 and 216; a fourth would end at 324 + 92 = 416,
  // so it starts a new line.
  int place(int w, bool apply) const {
    const FilePreviewMetrics& m = kFilePreviewMetrics;
    int x = 0, y = 0, line = 0;
    for (QLabel* c : cells_) {
      const int h = c->heightForWidth(int(m.cellWidth));
      // The test for x > 0 keeps the first cell of a line where it is even when the row is
      // narrower than one cell; otherwise an empty line would open above it.
      if (x > 0 && x + m.cellWidth > w) {
        x = 0;
        y += line + int(m.lineGap);
        line = 0;
      }
      if (apply) c->setGeometry(x, y, int(m.cellWidth), h);
      line = std::max(line, h);
      x += int(m.cellWidth + m.cellGap);
    }
    // A row without cells still takes 16 pixels, so it stays visible between its dividers.
    return std::max(y + line, 16);
  }
  std::vector<QLabel*> cells_;
};

QWidget* archiveView(const ArchiveRows& rows, bool spreadsheet, const std::function<QString(const QString&)>& t,
                     QWidget* parent) {
  if (rows.isEmpty()) return centredText(t(QStringLiteral("chatPreviewEmpty")), parent);
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(QStringLiteral("file-preview-rows"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The list follows the viewport's width, so cells wrap into more lines instead of running off
  // sideways.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Made without a parent because setWidget below hands it to the scroll area, which then owns it.
  auto* list = new QWidget;
  auto* v = new QVBoxLayout(list);
  v->setContentsMargins(16, 8, 16, 8);
  v->setSpacing(6);
  for (qsizetype i = 0; i < rows.size(); ++i) {
    if (i > 0) v->addWidget(new RowDivider(list));
    if (spreadsheet) {
      v->addWidget(new CellRow(rows[i], list));
    } else {
      // An archive entry's name is the row's first cell; value(0) gives an empty string for a row
      // that has none.
      auto* name = new QLabel(rows[i].value(0), list);
      name->setObjectName(QStringLiteral("file-preview-entry"));
      name->setTextFormat(Qt::PlainText);
      setThemedTextColor(name, [](const KivoraTheme& th) { return th.colors.onSurface; });
      v->addWidget(name);
    }
  }
  // Takes up the spare height, so a short list stays at the top instead of being spread over the
  // body.
  v->addStretch(1);
  scroll->setWidget(list);
  return scroll;
}

}  // namespace

void setPdfViewer(std::shared_ptr<PdfViewer> viewer) { viewerSlot() = std::move(viewer); }

// The pointer is borrowed from the slot: don't keep it across a later setPdfViewer, which may
// destroy the viewer.
PdfViewer* pdfViewer() { return viewerSlot().get(); }

// Runs in two stages, the fetch and then the parse, and turns a failure of either into a result.
// The kind decides whether there is a second stage at all.
QCoro::Task<FilePreviewResult> loadFilePreview(QString kind, FilePreviewLoad load) {
  QByteArray bytes;
  try {
    // The call to load() is inside the try together with the await, since it can throw before it
    // has returned a task.
    QCoro::Task<QByteArray> loading = load();
    bytes = co_await std::move(loading);
  } catch (...) {
    // A default result already has Kind::failed.
    co_return FilePreviewResult{};
  }
  if (kind == QLatin1String("pdf")) {
    FilePreviewResult out;
    out.kind = FilePreviewResult::Kind::document;
    out.bytes = std::move(bytes);
    co_return out;
  }
  QFuture<FilePreviewResult> parsing = QtConcurrent::run(parseOnWorker, kind, std::move(bytes));
  FilePreviewResult result = co_await parsing;
  co_return result;
}

FilePreviewBody::FilePreviewBody(QString kind, QString name, std::function<QString(const QString&)> t, QWidget* parent)
    : QWidget(parent), kind_(std::move(kind)), name_(std::move(name)), t_(std::move(t)) {
  setObjectName(QStringLiteral("file-preview-body"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  content_ = new KSpinner(this);
  v->addWidget(content_, 1, Qt::AlignCenter);
}

// Swaps the spinner for a view chosen by the result's kind. Deleting a widget also takes it out of
// its layout, so the new view is left as the body's one item.
void FilePreviewBody::showResult(FilePreviewResult result) {
  settled_ = true;
  delete content_;
  QWidget* view = nullptr;
  switch (result.kind) {
    case FilePreviewResult::Kind::model: {
      auto* model = new ChatModelPreview(std::move(result.model), this);
      model->setAccessibleName(t_(QStringLiteral("chatModelPreview")));
      view = model;
      break;
    }
    case FilePreviewResult::Kind::rows:
      view = archiveView(result.rows, kind_ == QLatin1String("xlsx"), t_, this);
      break;
    case FilePreviewResult::Kind::document: {
      // The viewer reads the document from memory; bytes it cannot open get
      // the same text as any other failure.
      PdfViewer* viewer = pdfViewer();
      // With no viewer set, an empty view takes the same path as a document that could not be
      // opened.
      const PdfDocumentView document = viewer ? viewer->open(result.bytes, name_, this) : PdfDocumentView{};
      if (document.widget) {
        pageCount_ = document.pageCount;
        view = document.widget;
      } else {
        view = centredText(t_(QStringLiteral("chatPreviewUnavailable")), this);
      }
      break;
    }
    default:
      view = centredText(t_(QStringLiteral("chatPreviewUnavailable")), this);
      break;
  }
  content_ = view;
  // Added without an alignment, unlike the spinner, so the view fills the body instead of sitting
  // in its middle.
  static_cast<QVBoxLayout*>(layout())->addWidget(view, 1);
}

namespace {

// Takes its arguments by value because it runs detached and goes on after the caller's statement
// has ended. The QPointer turns null when the dialog destroys the body.
QCoro::Task<void> fillBody(QPointer<FilePreviewBody> body, QString kind, FilePreviewLoad load) {
  QCoro::Task<FilePreviewResult> loading = loadFilePreview(kind, std::move(load));
  FilePreviewResult result = co_await std::move(loading);
  // A closed dialog drops the result.
  if (body) body->showResult(std::move(result));
}

}  // namespace

QCoro::Task<void> openChatFilePreview(QPointer<QWidget> context, QString kind, FilePreviewLoad load, QString name,
                                      std::function<void()> save) {
  if (!context) co_return;
  // The body may ask for a text long after this call, when the load ends; if the context widget is
  // gone by then, the bare key is returned.
  std::function<QString(const QString&)> t = [context](const QString& key) {
    return context ? KivoraContext(context).t(key) : key;
  };
  // The builder fills this in and the code after showKivoraDialog reads it. It is shared so that
  // both reach the same slot, and it does not keep the body alive.
  auto body = std::make_shared<QPointer<FilePreviewBody>>();
  const FilePreviewMetrics& m = kFilePreviewMetrics;
  const QSize room = context->window()->size() - QSize(32, 32);
  // Leaves 16 pixels on each side in small windows. A 700 by 500 window gives a card of 668 by
  // 468; a 1200 by 800 one gives the full 780 by 620.
  const QSize size(int(std::min(m.width, double(room.width()))), int(std::min(m.height, double(room.height()))));
  KDialogBuilder builder = [body, kind, name, save, t, size](KDialogHost& dialog) -> QWidget* {
    auto* card = new PreviewCard(size);
    card->setObjectName(QStringLiteral("file-preview"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* header = new QWidget(card);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(16, 8, 8, 8);
    auto* title = new QLabel(name, header);
    title->setObjectName(QStringLiteral("file-preview-title"));
    title->setTextFormat(Qt::PlainText);
    // An ignored width hint lets a long file name be cut short instead of pushing the buttons out
    // of the fixed card.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setFont(KivoraTheme::of(&dialog).text.titleMedium.font());
    setThemedTextColor(title, [](const KivoraTheme& th) { return th.colors.onSurface; });
    h->addWidget(title, 1);
    if (save) {
      auto* download = new KIcon(lineIcon(KLineGlyph::download), QStringLiteral("download"), save, header);
      download->setObjectName(QStringLiteral("file-preview-download"));
      h->addWidget(download);
    }
    // Closing with no value ends the dialog, which lets the await at the end of
    // openChatFilePreview finish.
    auto* close = new KIcon(
        lineIcon(KLineGlyph::close), QStringLiteral("close"), [&dialog] { dialog.close(std::nullopt); }, header);
    close->setObjectName(QStringLiteral("file-preview-close"));
    h->addWidget(close);
    v->addWidget(header);
    *body = new FilePreviewBody(kind, name, t, card);
    v->addWidget(*body, 1);
    return card;
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  // The builder ran inside the call; the load starts with the dialog shown.
  detach(fillBody(*body, kind, std::move(load)), "file preview");
  co_await std::move(shown);
}

}  // namespace kivora
