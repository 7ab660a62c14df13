/*
 * Shows a call screen's secondary panel as an anchored menu, a bottom sheet or a dialog card, and
 * draws the sheet's body and handle. adaptiveCallDialog picks the form and runs the caller's
 * builder inside the chosen host's builder, handing it a close callback that holds the host
 * weakly. Its phone form goes through showCallSheet, which wraps the CallSheet in the phone frame.
 * Both coroutines finish once the shown layer does; showCallSheet passes the result on,
 * adaptiveCallDialog drops it.
 */
#include "ui/call/call_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/mobile_sheet.h"

namespace kivora {

namespace {

QWidget* callSheetWrap(const QList<QWidget*>& items) {
  auto* box = new QWidget;
  auto* wrap = new KWrapLayout(kCallSheetMetrics.wrapGap, kCallSheetMetrics.wrapGap, box);
  wrap->setContentsMargins(0, 0, 0, 0);
  for (QWidget* item : items) wrap->addWidget(item);
  return box;
}

// Without content this gives an empty scroll area, so the caller has a widget to place either way.
QWidget* callSheetScroll(QWidget* content) {
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // The holder follows the viewport's size; otherwise it would keep its own and the stretch below
  // would have no spare height to take.
  scroll->setWidgetResizable(true);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setAutoFillBackground(false);
  if (content) {
    // A scroll view's content starts at its top, however short it is.
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(content);
    column->addStretch(1);
    scroll->setWidget(holder);
  }
  return scroll;
}

}  // namespace

// ---- handle -------------------------------------------------------------------

SheetHandle::SheetHandle(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("sheet-handle"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Focus, cursor and name are settled here once, from the theme at construction. The press and
  // key handlers ask actionable() again at each event, so an action alone is not enough: the theme
  // must be the phone's at that moment too.
  if (actionable()) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(KivoraContext(this).hasApp() ? KivoraContext(this).t(QStringLiteral("close"))
                                                   : QStringLiteral("close"));
  }
}

bool SheetHandle::phone() const { return KivoraTheme::of(this).mobileMarker; }

QSize SheetHandle::sizeHint() const {
  if (phone()) {
    const KMobileSheetMetrics& m = kMobileSheetMetrics;
    return QSize(m.handleWidth, m.handleTop * 2 + m.handleHeight);
  }
  const CallSheetMetrics& m = kCallSheetMetrics;
  // The margin counts above and below the bar: 4 + 2 * 10 makes a widget 24 high, and paintEvent
  // starts the bar at 10.
  return QSize(qRound(m.handleWidth), qRound(m.handleHeight + 2 * m.handleMargin));
}

QColor SheetHandle::barColor() const {
  const KColorScheme& c = KivoraTheme::of(this).colors;
  // A scheme without a valid variant colour falls back to onSurface. The phone bar keeps the
  // colour's own alpha; elsewhere the alpha is set to 0.5.
  QColor color = c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface;
  if (!phone()) color.setAlphaF(static_cast<float>(kCallSheetMetrics.handleOpacity));
  return color;
}

void SheetHandle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(barColor());
  if (phone()) {
    const KMobileSheetMetrics& m = kMobileSheetMetrics;
    p.drawRoundedRect(QRectF((width() - m.handleWidth) / 2.0, m.handleTop, m.handleWidth, m.handleHeight),
                      m.handleHeight / 2.0, m.handleHeight / 2.0);
    return;
  }
  const CallSheetMetrics& m = kCallSheetMetrics;
  p.drawRoundedRect(QRectF((width() - m.handleWidth) / 2.0, m.handleMargin, m.handleWidth, m.handleHeight),
                    m.handleRadius, m.handleRadius);
}

// The desktop bar ignores presses, whatever action it was given.
void SheetHandle::mouseReleaseEvent(QMouseEvent* e) {
  // Other buttons, and a handle that isn't actionable, go to the base class, which ignores the
  // event so that it can reach the parent.
  if (actionable() && e->button() == Qt::LeftButton) {
    e->accept();
    onClose_();
    return;
  }
  QWidget::mouseReleaseEvent(e);
}

void SheetHandle::keyPressEvent(QKeyEvent* e) {
  // Space, Return and Enter do what a left click does, for users who reach the handle by keyboard.
  if (actionable() && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
    e->accept();
    onClose_();
    return;
  }
  QWidget::keyPressEvent(e);
}

// ---- sheet ------------------------------------------------------------------

CallSheet::CallSheet(Spec spec, std::function<void()> close, QWidget* parent)
    : QWidget(parent), spec_(std::move(spec)), phone_(KivoraTheme::of(parent).mobileMarker) {
  // phone_ was read from the parent's theme and stays fixed for the sheet's life. On the phone
  // handle_, titleLabel_ and close_ remain null, so users of their accessors must check.
  setObjectName(QStringLiteral("call-sheet"));
  auto* column = new QVBoxLayout(this);
  const int side = qRound(kCallSheetMetrics.side);
  // The top margin is 0 because the handle brings its own space of 10 above and below its bar.
  column->setContentsMargins(phone_ ? 0 : side, 0, phone_ ? 0 : side, phone_ ? 0 : side);
  column->setSpacing(0);
  if (!phone_) {
    // Given no action, this handle can't become actionable.
    handle_ = new SheetHandle({}, this);
    column->addWidget(handle_);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    titleLabel_ = new QLabel(spec_.title, this);
    // A QLabel guesses the format by default, so a title holding markup would otherwise show as
    // rich text.
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(KivoraTheme::of(parent).text.titleMedium.font());
    row->addWidget(titleLabel_, 1);
    if (spec_.trailing) row->addWidget(spec_.trailing);
    // The button needs both the flag and a callable close; with either one lacking, close_ stays
    // null.
    if (spec_.showClose && close) {
      auto* button = new KIcon(lineIcon(KLineGlyph::close), QStringLiteral("close"), close,
                               KIcon::Options{false, std::nullopt, kCallSheetMetrics.closeIconSize}, this);
      button->setObjectName(QStringLiteral("call-sheet-close"));
      close_ = button;
      row->addWidget(button);
    }
    column->addLayout(row);
  }
  // The stretch gives the content the spare height, which keeps the actions at the bottom at their
  // own height.
  if (spec_.content) column->addWidget(spec_.content, 1);
  if (spec_.actions) column->addWidget(spec_.actions);
}

void CallSheet::paintEvent(QPaintEvent*) {
  // The phone frame paints the phone sheet; elsewhere the sheet's own
  // surface with its rounded top corners.
  if (phone_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double r = kCallSheetMetrics.radius;
  QPainterPath path;
  const QRectF box(rect());
  // Runs from the bottom left up and around to the bottom right. Each top corner is a curve with
  // the box's corner as its control point, starting and ending 28 away from it; the bottom corners
  // stay square.
  path.moveTo(box.bottomLeft());
  path.lineTo(box.left(), box.top() + r);
  path.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
  path.lineTo(box.right() - r, box.top());
  path.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
  path.lineTo(box.bottomRight());
  path.closeSubpath();
  p.fillPath(path, KivoraSurfaces::of(this).high);
}

QCoro::Task<std::optional<std::any>> showCallSheet(QWidget* context, CallSheetBuilder builder) {
  if (!context || !context->window()) co_return std::nullopt;
  // Read now and captured by value, so the builder below needs no access to context.
  const bool phone = KivoraTheme::of(context).mobileMarker;
  KDialogBuilder dialog = [builder, phone](KDialogHost& host) -> QWidget* {
    CallSheet* sheet = builder ? builder(host) : nullptr;
    if (!sheet) return nullptr;
    // The factor is kept within 0 and 1: 0.85 passes unchanged, 1.2 becomes 1.
    host.setSheetShare(std::clamp(sheet->heightFactor(), 0.0, 1.0));
    if (!phone) return sheet;
    // The phone frame draws the handle (a tap closes) and the title.
    return new KMobileSheet(sheet->title(), sheet, &host);
  };
  QCoro::Task<std::optional<std::any>> shown =
      showKivoraDialog(std::move(dialog), context, true, KDialogPlacement::bottomSheet);
  std::optional<std::any> result = co_await std::move(shown);
  co_return result;
}

QCoro::Task<void> adaptiveCallDialog(QWidget* context, CallDialogBuilder builder) {
  if (!context || !builder) co_return;
  // Tested before the phone theme, so the popover wins if both conditions hold. The choice is made
  // once per call.
  if (desktopPopovers(context)) {
    AnchoredMenuOptions options;
    options.dismissCurrent = false;
    KMenuBuilder menu = [builder](KMenuHost& host) -> QWidget* {
      // The caller may keep the close callback longer than the host lives. The QPointer turns null
      // when the host is destroyed, and a late call then does nothing; the other two forms guard
      // their hosts the same way.
      QPointer<KMenuHost> guard(&host);
      CallDialogSpec spec = builder([guard] {
        if (guard) guard->dismiss();
      });
      QList<QWidget*> children;
      // A title view wins over the text when the spec carries both.
      if (spec.title)
        children.push_back(spec.title);
      else if (spec.titleText) {
        auto* title = new QLabel(*spec.titleText);
        title->setTextFormat(Qt::PlainText);
        children.push_back(title);
      }
      if (spec.content) children.push_back(spec.content);
      // The divider comes only with actions, so a menu without them doesn't end in a bare line.
      if (!spec.actions.isEmpty()) {
        children.push_back(new KMenuDivider);
        children.push_back(callSheetWrap(spec.actions));
      }
      return new KMenuPanel(children, kCallSheetMetrics.popoverWidth);
    };
    QCoro::Task<std::optional<std::any>> shown =
        showAnchoredMenuAny(context, anchorRectOf(context), std::move(menu), options);
    co_await std::move(shown);
    co_return;
  }
  if (KivoraTheme::of(context).mobileMarker) {
    CallSheetBuilder sheet = [builder](KDialogHost& host) -> CallSheet* {
      QPointer<KDialogHost> guard(&host);
      std::function<void()> close = [guard] {
        if (guard) guard->close(std::nullopt);
      };
      CallDialogSpec spec = builder(close);
      // Only a plain text title reaches the sheet; a view of another kind
      // is dropped.
      delete spec.title;
      CallSheet::Spec s;
      // A missing title becomes an empty string, which is what showCallSheet then hands to the
      // phone frame.
      s.title = spec.titleText.value_or(QString());
      s.content = callSheetScroll(spec.content);
      s.actions = callSheetWrap(spec.actions);
      s.heightFactor = kCallSheetMetrics.dialogHeightFactor;
      s.showClose = false;
      // The host must be passed as the parent here, because the CallSheet constructor looks up the
      // theme through it.
      return new CallSheet(std::move(s), close, &host);
    };
    QCoro::Task<std::optional<std::any>> shown = showCallSheet(context, std::move(sheet));
    co_await std::move(shown);
    co_return;
  }
  KDialogBuilder dialog = [builder](KDialogHost& host) -> QWidget* {
    QPointer<KDialogHost> guard(&host);
    CallDialogSpec spec = builder([guard] {
      if (guard) guard->close(std::nullopt);
    });
    // The card takes its title as a string, so a title view is stacked above the content in one
    // body and the string is left empty. A text title goes to the card directly, with the content
    // as the body.
    if (spec.title) {
      auto* body = new QWidget;
      auto* column = new QVBoxLayout(body);
      column->addWidget(spec.title);
      if (spec.content) column->addWidget(spec.content);
      return kDialogCard(host, QString(), false, body, spec.actions);
    }
    return kDialogCard(host, spec.titleText.value_or(QString()), false, spec.content, spec.actions);
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(dialog), context);
  co_await std::move(shown);
}

}  // namespace kivora
