/*
 * Builds the bottom sheet card and lets a drag resize or dismiss it. showMobileSheet() hands a
 * builder to the dialog code, which supplies the KDialogHost that becomes the card's parent. The
 * mouse handlers turn the pointer's position into a share of the host's height and a downward pull
 * through dragTo(), and pass these to the host, which the card relies on for its own placement.
 */
#include "ui/kit/mobile_sheet.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/design/k_text_size.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/kivora_dialog.h"

namespace kivora {

namespace {

QAccessibleInterface* makeSheet(QObject* object) {
  return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
}

// The height a body asks for: a scrolling body the whole of its content,
// which the sheet then bounds.
int bodyHeight(const QWidget* body, int width) {
  // QScrollArea limits its own size hint, so the content is measured instead. The content gets the
  // width inside the frame: with a frame of 1 pixel it is measured at width - 2, and 2 is added to
  // its height.
  if (const auto* scroll = qobject_cast<const QScrollArea*>(body); scroll && scroll->widget()) {
    const QWidget* inner = scroll->widget();
    const int frame = 2 * scroll->frameWidth();
    return (inner->hasHeightForWidth() ? inner->heightForWidth(width - frame) : inner->sizeHint().height()) + frame;
  }
  return std::max(body->minimumHeight(),
                  body->hasHeightForWidth() ? body->heightForWidth(width) : body->sizeHint().height());
}

}  // namespace

KMobileSheet::KMobileSheet(const QString& title, QWidget* body, QWidget* parent) : QWidget(parent), body_(body) {
  // The static local makes the registration run once, with the first sheet.
  static const bool registered = [] {
    registerKitAccessible(staticMetaObject.className(), &makeSheet);
    return true;
  }();
  Q_UNUSED(registered);
  setObjectName(QStringLiteral("kivora-sheet"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAccessibleName(title);
  const KMobileSheetMetrics& m = kMobileSheetMetrics;
  auto* column = new QVBoxLayout(this);
  // The handle is painted, not a child widget, so the layout keeps the top 8 + 4 = 12 pixels free
  // for it.
  column->setContentsMargins(0, m.handleTop + m.handleHeight, 0, 0);
  column->setSpacing(0);
  title_ = new QLabel(title, this);
  title_->setObjectName(QStringLiteral("kivora-sheet-title"));
  // A title that contains markup is shown literally.
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  title_->setContentsMargins(m.titleSide, m.titleTop, m.titleSide, m.titleBottom);
  title_->setFont(KivoraTheme::of(this).text.titleMedium.font(KTextScaler::of(this)));
  setThemedTextColor(title_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  title_->setVisible(!title.isEmpty());
  column->addWidget(title_);
  if (body_) column->addWidget(body_, 1);
}

QSize KMobileSheet::sizeHint() const {
  const KMobileSheetMetrics& m = kMobileSheetMetrics;
  // Before the first layout there is no width yet, so the widest sheet stands in for measuring the
  // wrapped title and the body.
  const int w = width() > 0 ? width() : kDialogMetrics.sheetMaxWidth;
  int h = m.handleTop + m.handleHeight;
  // isVisibleTo() also answers correctly while the sheet itself is still hidden, as it is when
  // first measured.
  if (title_->isVisibleTo(this)) h += title_->heightForWidth(w);
  if (body_) h += bodyHeight(body_, w);
  return QSize(w, h);
}

// Leaves the body out, so that a drag can make the sheet lower than its content.
QSize KMobileSheet::minimumSizeHint() const {
  const KMobileSheetMetrics& m = kMobileSheetMetrics;
  int h = m.handleTop + m.handleHeight;
  if (title_->isVisibleTo(this)) h += title_->sizeHint().height();
  return QSize(0, h);
}

void KMobileSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::ofTheme(theme);
  const KMobileSheetMetrics& m = kMobileSheetMetrics;
  // Rounded at the top only: the bottom runs off the window's edge.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, m.radius);
  // The rectangle reaches a full radius below the widget, so the lower corners are clipped away.
  // The half pixel at the other edges centres the 1 pixel outline on whole pixels.
  QPainterPath shape;
  shape.addRoundedRect(r, m.radius, m.radius);
  p.fillPath(shape, surfaces.high);
  p.setPen(QPen(surfaces.line, 1));
  p.drawPath(shape);
  QColor handle = theme.colors.onSurfaceVariant;
  handle.setAlphaF(0.4f);
  p.setPen(Qt::NoPen);
  p.setBrush(handle);
  p.drawRoundedRect(QRectF((width() - m.handleWidth) / 2.0, m.handleTop, m.handleWidth, m.handleHeight),
                    m.handleHeight / 2.0, m.handleHeight / 2.0);
}

void KMobileSheet::mousePressEvent(QMouseEvent* e) {
  // Only a KDialogHost can take a share and a pull; under another parent the press is left to the
  // default handling.
  if (e->button() != Qt::LeftButton || !qobject_cast<KDialogHost*>(parentWidget())) {
    QWidget::mousePressEvent(e);
    return;
  }
  dragging_ = true;
  // Global coordinates, because the sheet moves and grows under the pointer and its local y would
  // shift with it.
  dragStartY_ = e->globalPosition().y();
  dragStartHeight_ = height();
  e->accept();
}

void KMobileSheet::mouseMoveEvent(QMouseEvent* e) {
  auto* host = qobject_cast<KDialogHost*>(parentWidget());
  if (!dragging_ || !host || host->closing()) return;
  const Drag d = dragTo(e->globalPosition().y());
  host->setSheetShare(d.share);
  host->setSheetPull(d.pull);
  e->accept();
}

void KMobileSheet::mouseReleaseEvent(QMouseEvent* e) {
  auto* host = qobject_cast<KDialogHost*>(parentWidget());
  if (!dragging_ || !host) return;
  // Cleared before the check for closing, so a drag ends even if the host started to close
  // meanwhile.
  dragging_ = false;
  e->accept();
  if (host->closing()) return;
  // Worked out again from the release point, which may lie beyond the last move event.
  if (dragTo(e->globalPosition().y()).dismiss) {
    host->close(std::nullopt);
    return;
  }
  // Not pulled far enough: the sheet springs back to the share that the drag last set.
  host->setSheetPull(0);
}

// Needs a parent; the handlers check for the host before they call it.
KMobileSheet::Drag KMobileSheet::dragTo(double globalY) const {
  const KDialogMetrics& m = kDialogMetrics;
  // At least 1, because the shares below divide by it.
  const int room = std::max(1, parentWidget()->height());
  const double wanted = dragStartHeight_ + (dragStartY_ - globalY);
  // A sheet that opened lower than the smallest share keeps its own height
  // as the floor, so a small drag does not dismiss it.
  const double lowest = std::min(room * m.sheetDragMinShare, double(dragStartHeight_));
  // In a host 800 high with shares from 30 % to 95 %, a sheet opened at 400 may go from 240 to
  // 760. Dragging from y 500 to 300 wants 600, a share of 0.75. Dragging to 700 wants 200: the
  // share stays at 0.3, the pull is 40, and letting go dismisses the sheet if that exceeds Qt's
  // drag distance.
  const double highest = std::max(room * m.sheetDragMaxShare, lowest);
  Drag d;
  if (wanted >= lowest) {
    d.share = std::min(wanted, highest) / room;
    return d;
  }
  d.share = lowest / room;
  d.pull = int(std::lround(lowest - wanted));
  d.dismiss = d.pull > QApplication::startDragDistance();
  return d;
}

QCoro::Task<std::optional<std::any>> showMobileSheet(QWidget* context, QString title, KMobileSheetBuilder body,
                                                     std::optional<double> initialSize) {
  if (!context || !context->window()) co_return std::nullopt;
  // Captures copies, so the builder does not depend on this coroutine's parameters. An empty body
  // function gives a sheet with its title alone.
  KDialogBuilder builder = [title, body, initialSize](KDialogHost& host) -> QWidget* {
    // Without an initial size no share is set, and the host decides the height.
    if (initialSize) host.setSheetShare(std::clamp(*initialSize, 0.0, 1.0));
    return new KMobileSheet(title, body ? body(host) : nullptr, &host);
  };
  QCoro::Task<std::optional<std::any>> shown =
      showKivoraDialog(std::move(builder), context, true, KDialogPlacement::bottomSheet);
  std::optional<std::any> result = co_await std::move(shown);
  co_return result;
}

}  // namespace kivora
