/*
 * Holds a black layer over its parent window for one tile, and the coroutines that switch the
 * window manager in and out of full screen. The layer keeps a shared tile list: a change of that
 * list runs follow(), which finds the tile by id, builds or deletes its content, and ends in
 * place() for the geometry. close() hides the layer and emits closed() before the deferred
 * deletion, so code awaiting that signal resumes while the object still exists.
 */
#include "ui/call/call_fullscreen.h"

#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include "platform/window_manager.h"
#include "ui/call/call_overlay_button.h"
#include "ui/design/kivora_theme.h"

namespace kivora {

MosaicFullscreen::MosaicFullscreen(QString tileId, std::shared_ptr<MosaicTileList> tiles, MosaicLabels labels,
                                   QWidget* window)
    : QWidget(window), tileId_(std::move(tileId)), tiles_(std::move(tiles)), labels_(std::move(labels)) {
  setObjectName(QStringLiteral("call-mosaic-fullscreen"));
  // Holds as long as paintEvent() fills the whole rect, since Qt no longer clears the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(labels_.exitFullscreen);
  ended_ = new QLabel(labels_.ended, this);
  ended_->setAlignment(Qt::AlignCenter);
  QPalette pal = ended_->palette();
  pal.setColor(QPalette::WindowText, Qt::white);
  ended_->setPalette(pal);
  ended_->setFont(KivoraTheme::of(window).text.bodyLarge.font());
  exit_ = new CallOverlayButton(lineIcon(KLineGlyph::close), labels_.exitFullscreen, [this] { close(); },
                                {kMosaicMetrics.overlayButton, 24, kMosaicMetrics.overlayRadius,
                                 kMosaicMetrics.overlayOpacity},
                                this);
  exit_->setObjectName(QStringLiteral("mosaic-exit-fullscreen"));
  connect(tiles_.get(), &MosaicTileList::changed, this, [this] { follow(); });
  // No layout ties the layer to its parent, so the parent's resizes are watched to keep it
  // covered.
  if (window) window->installEventFilter(this);
  follow();
  place();
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
}

bool MosaicFullscreen::ended() const { return !showing_; }

void MosaicFullscreen::close() {
  // The object lives on until deferred deletion, so a repeated Escape can come back here; closed()
  // must still go out once.
  if (closing_) return;
  closing_ = true;
  hide();
  emit closed();
  deleteLater();
}

void MosaicFullscreen::follow() {
  const MosaicTile* found = nullptr;
  for (const MosaicTile& t : tiles_->value())
    if (t.id == tileId_) {
      found = &t;
      break;
    }
  // The tile's content is built once and kept while it stays listed.
  if (found && !showing_ && found->builder) {
    // Runs only when the tile goes from absent to listed. A builder that returns null is not asked
    // again until the tile has left and come back.
    content_ = found->builder(MosaicSlot::fullscreen);
    if (content_) {
      content_->setParent(this);
      content_->show();
    }
  } else if (!found && content_) {
    delete content_;
    content_ = nullptr;
  }
  showing_ = found != nullptr;
  ended_->setVisible(!showing_);
  place();
}

void MosaicFullscreen::place() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
  if (content_) content_->setGeometry(rect());
  ended_->setGeometry(rect());
  const int inset = qRound(kMosaicMetrics.exitInset);
  exit_->move(width() - inset - exit_->width(), inset);
  // Content built later is stacked above its older siblings and would cover the button.
  exit_->raise();
}

void MosaicFullscreen::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
}

void MosaicFullscreen::resizeEvent(QResizeEvent*) { place(); }

// Escape alone closes the view, held down too (its repeats).
void MosaicFullscreen::keyPressEvent(QKeyEvent* e) {
  // The keypad flag is masked out; Escape with Shift or Ctrl goes to the base class.
  if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    close();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool MosaicFullscreen::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget() && e->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, e);
}

QCoro::Task<void> mediaSystemFullscreen(QPointer<WindowManager> window, bool enter) {
  // Nothing of the window manager reaches the caller: a window that cannot
  // go full screen simply stays as it is.
  try {
    if (window) window->setFullScreen(enter);
  } catch (const std::exception&) {
    qDebug() << "Kivora full screen unavailable";
  }
  co_return;
}

QCoro::Task<void> callSystemFullscreen(QPointer<WindowManager> window, bool enter, MosaicTile) {
  QCoro::Task<void> switching = mediaSystemFullscreen(std::move(window), enter);
  co_await std::move(switching);
}

}  // namespace kivora
