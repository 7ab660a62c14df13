// A PDF document in the file preview: the dialog hands the downloaded bytes
// to the PDF viewer as they came, under the file's name; the system's viewer
// (the module the program opens) shows a one-page document made here with
// its one page, and bytes that are no document give the preview's
// "unavailable" text.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "model/async/detach.h"
#include "platform/linux/module_pdf_viewer.h"
#include "platform/pdf_viewer.h"
#include "support/await.h"
#include "support/fixtures/widget_fixture.h"
#include "ui/chat/file_preview_dialog.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora::test {
namespace {

// A PDF of one empty 200 by 300 point page, with a cross-reference table
// whose offsets are counted here.
QByteArray onePagePdf() {
  // The order is fixed: the objects are numbered from 1 by their place in this list, and the
  // references 2 0 R, 3 0 R and the trailer's 1 0 R rely on it.
  const QList<QByteArray> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Resources << >> >>",
  };
  QByteArray pdf = "%PDF-1.4\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, so it points at the first byte of its "n
    // 0 obj" line.
    offsets << pdf.size();
    pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const qsizetype xref = pdf.size();
  // The table has one entry more than there are objects, four for three, because entry 0 is the
  // head of the free list.
  pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  // A table entry has to be exactly 20 bytes long: ten digits for the offset and ten more for the
  // rest, counting the space before the line break.
  for (qsizetype o : offsets) pdf += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
  pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         QByteArray::number(xref) + "\n%%EOF\n";
  return pdf;
}

// Shows the text's key in brackets, so a test can tell which text was asked for without depending
// on a translation.
QString previewTextOf(const QString& key) { return QStringLiteral("[%1]").arg(key); }

// Stands for a finished download, so the body can be tested without a loader.
FilePreviewResult pdfResult(QByteArray bytes) {
  FilePreviewResult r;
  r.kind = FilePreviewResult::Kind::document;
  r.bytes = std::move(bytes);
  return r;
}

class FilePreviewDocument : public KitTest {
 protected:
  // Made afresh for each test and owned by the fixture. The tests lend it out through setPdfViewer
  // and do not give it away.
  std::unique_ptr<PdfViewer> viewer = systemPdfViewer(QStringLiteral(KIVORA_PDF_VIEW_MODULE));
};

TEST_F(FilePreviewDocument, AOnePageDocumentShowsItsPage) {
  FilePreviewBody body(QStringLiteral("pdf"), QStringLiteral("minutes.pdf"), previewTextOf, window.get());
  // The deleter does nothing because the fixture's unique_ptr still owns the viewer; an ordinary
  // shared_ptr would delete it a second time. The viewer is set before showResult, which needs it
  // to open the bytes, and put back to null before the first assertion that could leave the test
  // early.
  setPdfViewer(std::shared_ptr<PdfViewer>(viewer.get(), [](PdfViewer*) {}));
  body.showResult(pdfResult(onePagePdf()));
  setPdfViewer(nullptr);
  EXPECT_TRUE(body.settled());
  EXPECT_EQ(body.pageCount(), 1);
  ASSERT_TRUE(body.content());
  EXPECT_EQ(body.content()->parentWidget(), &body);
  // Both outcomes fill content(), so its type is what tells a shown page from the fallback label.
  EXPECT_FALSE(qobject_cast<QLabel*>(body.content())) << "a view, not the unavailable text";
  EXPECT_EQ(body.content()->accessibleName(), QStringLiteral("minutes.pdf")) << "the file name is its source name";
  EXPECT_EQ(body.content()->focusPolicy(), Qt::StrongFocus) << "the keyboard scrolls it";
}

TEST_F(FilePreviewDocument, CtrlAndTheWheelZoomTheView) {
  auto body = std::make_unique<FilePreviewBody>(QStringLiteral("pdf"), QStringLiteral("minutes.pdf"), previewTextOf,
                                                window.get());
  setPdfViewer(std::shared_ptr<PdfViewer>(viewer.get(), [](PdfViewer*) {}));
  body->showResult(pdfResult(onePagePdf()));
  setPdfViewer(nullptr);
  // The scroll range depends on the size of the view, so the body is laid out and shown before the
  // range is read. Read earlier, it would not be a fair starting value.
  body->resize(600, 500);
  body->show();
  settle();
  auto* view = qobject_cast<QAbstractScrollArea*>(body->content());
  ASSERT_TRUE(view);
  const int before = view->verticalScrollBar()->maximum();
  // The wheel event goes to the viewport, which is where a scroll area gets its pointer input, not
  // to the area itself.
  QWidget* port = view->viewport();
  const QPointF at(port->width() / 2.0, port->height() / 2.0);
  for (int i = 0; i < 3; ++i) {
    // An angle delta of 120 is one notch of an ordinary wheel, so the loop turns it three notches
    // with Ctrl held.
    QWheelEvent wheel(at, port->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(port, &wheel);
  }
  settle();
  EXPECT_GT(view->verticalScrollBar()->maximum(), before) << "a larger page scrolls further";
}

TEST_F(FilePreviewDocument, BytesThatAreNoDocumentAreUnavailable) {
  // Three kinds of bad input: bytes without a PDF header, a header and end mark with no objects
  // between them, and no bytes at all.
  const QList<QByteArray> cases = {QByteArray(4096, 'x'), QByteArray("%PDF-1.4\n%%EOF\n"), QByteArray()};
  setPdfViewer(std::shared_ptr<PdfViewer>(viewer.get(), [](PdfViewer*) {}));
  for (const QByteArray& bytes : cases) {
    FilePreviewBody body(QStringLiteral("pdf"), QStringLiteral("broken.pdf"), previewTextOf, window.get());
    body.showResult(pdfResult(bytes));
    auto* label = qobject_cast<QLabel*>(body.content());
    // The first 16 bytes in the message tell which of the cases failed.
    ASSERT_TRUE(label) << bytes.left(16).toStdString();
    EXPECT_EQ(label->text(), QStringLiteral("[chatPreviewUnavailable]"));
    EXPECT_EQ(label->alignment() & Qt::AlignCenter, Qt::AlignCenter);
    EXPECT_EQ(body.pageCount(), 0);
  }
  setPdfViewer(nullptr);
}

TEST_F(FilePreviewDocument, WithoutAViewerTheDocumentIsUnavailable) {
  FilePreviewBody body(QStringLiteral("pdf"), QStringLiteral("minutes.pdf"), previewTextOf, window.get());
  // No viewer is set here, and the tests that set one put it back to null. The bytes are a sound
  // document, so the missing viewer is the sole reason for the fallback text.
  body.showResult(pdfResult(onePagePdf()));
  auto* label = qobject_cast<QLabel*>(body.content());
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), QStringLiteral("[chatPreviewUnavailable]"));
}

// Records what the dialog hands over and shows a plain widget.
class RecordingPdfViewer final : public PdfViewer {
 public:
  PdfDocumentView open(QByteArray bytes, QString sourceName, QWidget* parent) override {
    opened.push_back({std::move(bytes), std::move(sourceName)});
    // The count of 3 differs from the document's real single page. When the body reports 3, the
    // number must have come from the viewer. The widget belongs to the parent it is given.
    return {new QWidget(parent), 3};
  }
  std::vector<std::pair<QByteArray, QString>> opened;
};

// Takes the bytes by value, so the coroutine holds its own copy and does not depend on the
// caller's variable.
QCoro::Task<QByteArray> pdfBytesNow(QByteArray bytes) { co_return bytes; }

TEST_F(FilePreviewDocument, TheDialogHandsTheBytesOnAsTheyCame) {
  KMotion::setUserReduceMotion(true);
  auto recording = std::make_shared<RecordingPdfViewer>();
  setPdfViewer(recording);
  // Bytes a parser would choke on: the dialog must not read them itself.
  QByteArray bytes = onePagePdf();
  // The length of 11 is given by hand: two raw bytes and the nine of " trailing". With the zero
  // byte before them, any step that treated the data as a C string or as text would change it and
  // fail the comparison below.
  bytes.append('\0').append("\xff\xfe trailing", 11);
  FilePreviewLoad load = [bytes] { return pdfBytesNow(bytes); };
  // Started without being awaited, so the test can look at the dialog while it is open.
  detach(openChatFilePreview(QPointer<QWidget>(window.get()), QStringLiteral("pdf"), std::move(load),
                             QStringLiteral("minutes.pdf")),
         "preview");
  settle();
  setPdfViewer(nullptr);
  ASSERT_EQ(recording->opened.size(), 1u);
  EXPECT_EQ(recording->opened[0].first, bytes);
  EXPECT_EQ(recording->opened[0].second, QStringLiteral("minutes.pdf"));
  auto* body = window->findChild<FilePreviewBody*>();
  ASSERT_TRUE(body);
  EXPECT_TRUE(body->settled());
  EXPECT_EQ(body->pageCount(), 3);
  QWidget* card = window->findChild<QWidget*>(QStringLiteral("file-preview"));
  ASSERT_TRUE(card);
  const QRect shown(card->mapTo(window.get(), QPoint()), card->size());
  // The card's corner is mapped into the window's coordinates first, so that its centre can be
  // compared with the window's own.
  EXPECT_EQ(shown.size(), QSize(780, 620));
  EXPECT_EQ(shown.center(), window->rect().center()) << "the dialog stands in the middle of the window";
  // Closes the dialog with no result and lets that finish before the motion setting is put back
  // for the tests that follow.
  for (KDialogHost* d : KDialogHost::openIn(window.get())) d->close(std::nullopt);
  settle();
  KMotion::setUserReduceMotion(false);
}

TEST_F(FilePreviewDocument, AFailedDownloadIsUnavailableWithoutTheViewer) {
  auto recording = std::make_shared<RecordingPdfViewer>();
  setPdfViewer(recording);
  // The co_return after the throw is out of reach but makes the lambda a coroutine. The error is
  // then carried in the task, as with a real failed download, instead of leaving the call itself.
  FilePreviewLoad load = []() -> QCoro::Task<QByteArray> {
    throw std::runtime_error("refused");
    co_return QByteArray();
  };
  const FilePreviewResult result = await(loadFilePreview(QStringLiteral("pdf"), std::move(load)));
  setPdfViewer(nullptr);
  // The error ends up as a kind of result and does not pass through await, so a caller has one
  // value to show for success and failure alike.
  EXPECT_EQ(result.kind, FilePreviewResult::Kind::failed);
  EXPECT_TRUE(recording->opened.empty());
}

}  // namespace
}  // namespace kivora::test
