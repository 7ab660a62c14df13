// The PDF module: Qt PDF's document and view behind the plain table of
// pdf_view_abi.h, for the file preview. The document reads from a buffer of
// its own, so nothing is written to disk.
#include <QBuffer>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QPdfDocument>
#include <QPdfView>
#include <QWheelEvent>
#include <algorithm>

#include "platform/linux/pdf_view_abi.h"

namespace {

// Zoom steps as document viewers have them: a wheel notch or Ctrl and a
// plus or minus key multiplies the scale by 1.25, between a quarter and
// eight times the page's size.
constexpr double kZoomStep = 1.25;
constexpr double kZoomMin = 0.25;
constexpr double kZoomMax = 8.0;

// Ctrl with the wheel, Ctrl with +, - and 0 zoom the view; everything else
// scrolls as the view does.
class ZoomKeys final : public QObject {
 public:
  explicit ZoomKeys(QPdfView* view) : QObject(view), view_(view) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Wheel) {
      auto* wheel = static_cast<QWheelEvent*>(event);
      if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
      const int notches = wheel->angleDelta().y() / 120;
      if (notches != 0) zoomBy(notches);
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (!(key->modifiers() & Qt::ControlModifier)) return false;
      switch (key->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
          zoomBy(1);
          return true;
        case Qt::Key_Minus:
          zoomBy(-1);
          return true;
        case Qt::Key_0:
          view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
          return true;
        default:
          return false;
      }
    }
    return false;
  }

 private:
  void zoomBy(int steps) {
    double factor = view_->zoomFactor();
    if (view_->zoomMode() != QPdfView::ZoomMode::Custom) {
      // A fitted view reports 1; start from the scale it shows the first
      // page at, so the first step does not jump.
      const QSizeF page = view_->document()->pagePointSize(0);
      const double shown =
          page.width() > 0 ? view_->viewport()->width() / (page.width() * view_->logicalDpiX() / 72.0) : 1.0;
      factor = shown > 0 ? shown : 1.0;
      view_->setZoomMode(QPdfView::ZoomMode::Custom);
    }
    for (int i = 0; i < std::abs(steps); ++i) factor = steps > 0 ? factor * kZoomStep : factor / kZoomStep;
    view_->setZoomFactor(std::clamp(factor, kZoomMin, kZoomMax));
  }

  QPdfView* view_;
};

// The view owns its document and lets go of it while it is still whole: a
// document closing as a child of the view would report its status to a view
// already half destroyed.
class DocumentView final : public QPdfView {
 public:
  DocumentView(QPdfDocument* document, QWidget* parent) : QPdfView(parent), document_(document) {
    setDocument(document);
  }
  ~DocumentView() override {
    setDocument(nullptr);
    delete document_;
  }
  DocumentView(const DocumentView&) = delete;
  DocumentView& operator=(const DocumentView&) = delete;

 private:
  QPdfDocument* document_;
};

void* createView(const char* bytes, long long size, const char* sourceName, void* parent, int* pageCount) {
  if (pageCount) *pageCount = 0;
  if (!bytes || size <= 0) return nullptr;
  auto* document = new QPdfDocument;
  auto* buffer = new QBuffer(document);
  buffer->setData(bytes, qsizetype(size));
  buffer->open(QIODevice::ReadOnly);
  // A buffer is read at once: the document is ready or failed on return.
  document->load(buffer);
  if (document->status() != QPdfDocument::Status::Ready || document->pageCount() < 1) {
    delete document;
    return nullptr;
  }
  auto* view = new DocumentView(document, static_cast<QWidget*>(parent));
  const QString name = QString::fromUtf8(sourceName ? sourceName : "");
  view->setObjectName(QStringLiteral("pdf-view"));
  view->setWindowTitle(name);
  view->setAccessibleName(name);
  view->setFocusPolicy(Qt::StrongFocus);
  view->setPageMode(QPdfView::PageMode::MultiPage);
  view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  auto* zoom = new ZoomKeys(view);
  view->installEventFilter(zoom);
  view->viewport()->installEventFilter(zoom);
  if (pageCount) *pageCount = document->pageCount();
  return view;
}

constexpr KivoraPdfViewModule kModule{kKivoraPdfViewVersion, createView};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KivoraPdfViewModule* kivora_pdf_view_module() {
  return &kModule;
}
