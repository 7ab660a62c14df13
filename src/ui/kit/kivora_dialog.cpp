#include "ui/kit/kivora_dialog.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_tokens.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"

namespace kivora {

namespace {

struct DialogAwaiter {
  detail::DialogState* state;
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> h) { state->waiter = h; }
  void await_resume() const noexcept {}
};

// The awaiting coroutine resumes on a later turn of the event loop, never
// inside the click or key handler that closed the dialog.
void resumeLater(const std::shared_ptr<detail::DialogState>& state) {
  if (!state->waiter) return;
  auto h = std::exchange(state->waiter, {});
  QMetaObject::invokeMethod(
      qApp, [h] { h.resume(); }, Qt::QueuedConnection);
}

class DialogCard : public QWidget {
 public:
  explicit DialogCard(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, false); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KivoraTheme& theme = KivoraTheme::of(this);
    const double r = theme.components.dialogRadius;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    p.fillPath(path, KivoraSurfaces::ofTheme(theme).high);
    QColor border = theme.colors.outline;
    border.setAlphaF(0.4f);
    p.setPen(QPen(border, 1));
    p.drawPath(path);
  }
};

}  // namespace

KDialogHost::KDialogHost(QWidget* window, bool barrierDismissible, std::shared_ptr<detail::DialogState> state,
                         KDialogPlacement placement)
    : QWidget(window), dismissible_(barrierDismissible), placement_(placement), state_(std::move(state)) {
  setObjectName(QStringLiteral("kivora-dialog"));
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);
  KivoraContext ctx(window);
  setAccessibleName(ctx.hasApp() ? ctx.t(QStringLiteral("dismiss")) : QStringLiteral("dismiss"));
  window->installEventFilter(this);
  transition_ = new ClockAnimation(KivoraContext(window).clock(), this);
  connect(transition_, &ClockAnimation::ticked, this, [this] {
    place();
    update();
  });
  connect(transition_, &ClockAnimation::finished, this, [this] {
    if (closing_) deleteLater();
  });
  setGeometry(window->rect());
  // Taken before the builder runs: a builder that focuses one of its own
  // controls moves the application's focus into the dialog at once.
  if (QWidget* before = QApplication::focusWidget(); before && before->window() == window) focusBefore_ = before;
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { holdFocus(now); });
}

KDialogHost::~KDialogHost() {
  // The children going with this host move the focus; that must not reach
  // a half-destroyed host.
  disconnect(focusWatch_);
  // A dialog torn down with its window still answers its caller.
  if (!state_->done) {
    state_->done = true;
    resumeLater(state_);
  }
}

QList<KDialogHost*> KDialogHost::openIn(const QWidget* window) {
  QList<KDialogHost*> out;
  if (!window) return out;
  for (KDialogHost* h : window->findChildren<KDialogHost*>(QString(), Qt::FindDirectChildrenOnly))
    if (!h->closing()) out << h;
  return out;
}

bool KDialogHost::isTopDialog() const {
  const QList<KDialogHost*> open = openIn(parentWidget());
  return !open.isEmpty() && open.last() == this;
}

QList<QWidget*> KDialogHost::tabStops() const {
  QList<QWidget*> stops;
  if (!content_) return stops;
  // The window's focus chain is one ring; the dialog's controls are the
  // part of it below the card, in the ring's order.
  int guard = 0;
  for (QWidget* w = content_->nextInFocusChain(); w && w != content_.data() && guard < 100000;
       w = w->nextInFocusChain(), ++guard) {
    if (!content_->isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || w->focusProxy()) continue;
    if (w->isEnabled() && w->isVisibleTo(content_)) stops << w;
  }
  return stops;
}

bool KDialogHost::focusNextPrevChild(bool next) {
  if (closing_ || !isTopDialog()) return QWidget::focusNextPrevChild(next);
  const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
  const QList<QWidget*> stops = tabStops();
  if (stops.isEmpty()) {
    setFocus(reason);
    return true;
  }
  QWidget* current = QApplication::focusWidget();
  qsizetype at = stops.indexOf(current);
  for (qsizetype i = 0; at < 0 && current && i < stops.size(); ++i)
    if (stops[i]->isAncestorOf(current)) at = i;
  const qsizetype n = stops.size();
  const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  stops[to]->setFocus(reason);
  return true;
}

void KDialogHost::holdFocus(QWidget* now) {
  if (closing_ || !now || !isTopDialog()) return;
  if (now == this || isAncestorOf(now)) {
    if (now != this) focusInside_ = now;
    return;
  }
  // Popups (a drop-down's list, a menu) are windows of their own.
  if (now->window() != window()) return;
  // A desktop menu opened from the dialog is a layer above it in the same
  // window: the keyboard belongs to the menu while it is open.
  for (const QWidget* w = now; w; w = w->parentWidget())
    if (w->objectName() == QLatin1String("kivora-menu")) return;
  QWidget* back =
      focusInside_ && isAncestorOf(focusInside_) && focusInside_->isVisible() ? focusInside_.data() : nullptr;
  if (!back) {
    const QList<QWidget*> stops = tabStops();
    back = stops.isEmpty() ? this : stops.first();
  }
  back->setFocus(Qt::OtherFocusReason);
}

void KDialogHost::setContent(QWidget* content) {
  content_ = content;
  if (!content) return;
  content->setParent(this);
  // A card whose content grows or shrinks (a result arrives) is placed again.
  content->installEventFilter(this);
  content->setGraphicsEffect(new QGraphicsOpacityEffect(content));
  content->show();
  place();
  show();
  raise();
  // The field a dialog asked to focus while it was built (a search box),
  // else its first control that takes keyboard focus, else the host, so
  // typing never goes to the page behind the barrier.
  if (QWidget* before = QApplication::focusWidget(); !focusBefore_ && before && !isAncestorOf(before))
    focusBefore_ = before;
  QWidget* wanted = content->focusWidget();
  if (!wanted || !content->isAncestorOf(wanted) || wanted->focusPolicy() == Qt::NoFocus) {
    wanted = nullptr;
    for (QWidget* w = content->nextInFocusChain(); w && w != content && content->isAncestorOf(w);
         w = w->nextInFocusChain()) {
      if (w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(content)) {
        wanted = w;
        break;
      }
    }
  }
  if (wanted) {
    wanted->setFocus(Qt::OtherFocusReason);
  } else {
    setFocus();
  }
  transition_->start(KMotion::of(parentWidget(), transitionDuration()));
}

void KDialogHost::close(std::optional<std::any> value) {
  if (closing_) return;
  closing_ = true;
  if (!state_->done) {
    state_->done = true;
    state_->result = std::move(value);
    resumeLater(state_);
  }
  setAttribute(Qt::WA_TransparentForMouseEvents);
  QWidget* focused = QApplication::focusWidget();
  if (focusBefore_ && focusBefore_->isVisible() && (!focused || focused == this || isAncestorOf(focused)))
    focusBefore_->setFocus(Qt::OtherFocusReason);
  const int ms = KMotion::of(parentWidget(), transitionDuration());
  if (ms == 0) {
    hide();
    deleteLater();
  } else {
    transition_->reverse(ms);
  }
}

int KDialogHost::transitionDuration() const {
  return placement_ == KDialogPlacement::bottomSheet ? kDialogMetrics.sheetTransitionMs : transitionMs;
}

void KDialogHost::setSheetShare(std::optional<double> share) {
  sheetShare_ = share;
  place();
}

void KDialogHost::setSheetPull(int pixels) {
  sheetPull_ = std::max(0, pixels);
  place();
}

void KDialogHost::place() {
  if (QWidget* w = parentWidget()) setGeometry(w->rect());
  if (!content_) return;
  const KDialogMetrics& m = kDialogMetrics;
  if (placement_ == KDialogPlacement::bottomSheet) {
    // Along the bottom edge, as tall as the content up to the share of the
    // window, sliding up from below the edge as the barrier darkens.
    const int w = std::min(width(), m.sheetMaxWidth);
    int h = 0;
    if (sheetShare_) {
      h = std::clamp(int(std::lround(height() * *sheetShare_)), 1, std::max(1, height()));
    } else {
      const int tallest = std::max(1, int(height() * m.sheetMaxHeightShare));
      const int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(w) : content_->sizeHint().height();
      h = std::clamp(std::max(wanted, content_->minimumSizeHint().height()), 1, tallest);
    }
    const int shown = int(std::lround(h * easeOutCubic(transition_->value()))) - sheetPull_;
    content_->setGeometry(QRect((width() - w) / 2, height() - shown, w, h));
    if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect())) fade->setOpacity(1);
    return;
  }
  const QSize room = size() - QSize(2 * m.windowMargin, 2 * m.windowMargin);
  const QSize hint = content_->sizeHint().boundedTo(room).expandedTo(content_->minimumSizeHint());
  const double t = transition_->value();
  // The card grows from a little smaller to its size as it fades in.
  const double scale = m.enterScale + (1 - m.enterScale) * easeOutCubic(t);
  const QSizeF scaled = QSizeF(hint) * scale;
  const QPointF topLeft((width() - scaled.width()) / 2, (height() - scaled.height()) / 2);
  content_->setGeometry(QRectF(topLeft, scaled).toRect());
  // The card fades in linearly with the barrier.
  if (auto* fade = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect())) fade->setOpacity(t);
}

void KDialogHost::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor barrier(0, 0, 0);
  barrier.setAlphaF(static_cast<float>(kDialogMetrics.barrierOpacity * transition_->value()));
  p.fillRect(rect(), barrier);
}

void KDialogHost::mousePressEvent(QMouseEvent* e) {
  if (content_ && content_->geometry().contains(e->position().toPoint())) return;
  if (dismissible_) close(std::nullopt);
}

void KDialogHost::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) close(std::nullopt);
  // A key the dialog's controls leave alone ends here, not on the page
  // behind the barrier.
  e->accept();
}

void KDialogHost::keyReleaseEvent(QKeyEvent* e) { e->accept(); }

bool KDialogHost::event(QEvent* e) {
  // A key the controls did not claim would next be offered to the window as
  // a shortcut of the page behind; the dialog takes it as a plain key.
  if (e->type() == QEvent::ShortcutOverride) {
    e->accept();
    return true;
  }
  return QWidget::event(e);
}

bool KDialogHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  if (watched == content_ && event->type() == QEvent::LayoutRequest) place();
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<std::optional<std::any>> showKivoraDialog(KDialogBuilder builder, QWidget* context, bool barrierDismissible,
                                                      KDialogPlacement placement) {
  if (!context || !context->window()) co_return std::nullopt;
  auto state = std::make_shared<detail::DialogState>();
  auto* host = new KDialogHost(context->window(), barrierDismissible, state, placement);
  host->setContent(builder(*host));
  co_await DialogAwaiter{state.get()};
  co_return std::move(state->result);
}

QWidget* kDialogCard(KDialogHost& dialog, const QString& title, bool centredTitle, QWidget* body,
                     const QList<QWidget*>& buttons) {
  auto* card = new DialogCard(&dialog);
  const KivoraTheme& theme = KivoraTheme::of(&dialog);
  auto* column = new QVBoxLayout(card);
  const KDialogMetrics& m = kDialogMetrics;
  column->setContentsMargins(m.padding);
  column->setSpacing(m.spacing);
  auto* heading = new QLabel(title, card);
  heading->setObjectName(QStringLiteral("kivora-dialog-title"));
  heading->setTextFormat(Qt::PlainText);
  heading->setWordWrap(true);
  KTextStyle titleStyle = theme.text.titleLarge.withSize(theme.components.dialogTitleSize);
  heading->setFont(titleStyle.font(KTextScaler::of(&dialog)));
  setThemedTextColor(heading, [](const KivoraTheme& t) { return t.colors.onSurface; });
  heading->setAlignment(centredTitle ? Qt::AlignHCenter : Qt::AlignLeft);
  // A body that carries its own title leaves no empty line above it.
  heading->setVisible(!title.isEmpty());
  column->addWidget(heading);
  if (body) column->addWidget(body);
  auto* row = new QHBoxLayout;
  row->setSpacing(m.buttonSpacing);
  row->addStretch(1);
  for (QWidget* b : buttons) row->addWidget(b);
  column->addLayout(row);
  card->setMinimumWidth(m.minWidth);
  card->setMaximumWidth(m.maxWidth);
  return card;
}

QCoro::Task<bool> confirmAction(QWidget* context, QString key) {
  if (!context) co_return false;
  KivoraContext ctx(context);
  const QString question = ctx.t(key);
  KDialogBuilder builder = [question](KDialogHost& d) {
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [&d] { d.close(std::any(false)); }, KButton::Options{std::nullopt, true});
    auto* confirm = new KButton(QStringLiteral("confirm"), [&d] { d.close(std::any(true)); });
    return kDialogCard(d, question, true, nullptr, {cancel, confirm});
  };
  QCoro::Task<std::optional<bool>> shown = kivoraDialog<bool>(std::move(builder), context);
  const std::optional<bool> answer = co_await std::move(shown);
  co_return answer.value_or(false);
}

QCoro::Task<std::optional<QString>> prompt(QWidget* context, QString titleKey, PromptOptions options) {
  if (!context) co_return std::nullopt;
  const QString title = KivoraContext(context).t(titleKey);
  KDialogBuilder builder = [title, titleKey, options](KDialogHost& d) {
    // The dialog owns the text: the field still shows it while the card
    // fades out, and both go with the dialog.
    auto* controller = new KTextController(options.initial, &d);
    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    KField::Options fo;
    fo.password = options.password;
    fo.lines = options.lines;
    fo.inputFormatters = options.inputFormatters;
    auto* field = new KField(options.password ? QStringLiteral("password") : titleKey, controller, fo, body);
    field->setFixedWidth(kDialogMetrics.promptFieldWidth);
    v->addWidget(field);
    auto* cancel = new KButton(
        QStringLiteral("cancel"), [&d] { d.close(std::nullopt); }, KButton::Options{std::nullopt, true});
    auto* confirm = new KButton(QStringLiteral("confirm"), [&d, controller] { d.close(std::any(controller->text())); });
    // Enter in a one-line answer confirms it, as the confirm button does.
    if (auto* line = qobject_cast<QLineEdit*>(field->input()))
      QObject::connect(line, &QLineEdit::returnPressed, &d, [&d, controller] {
        if (!d.closing()) d.close(std::any(controller->text()));
      });
    return kDialogCard(d, title, false, body, {cancel, confirm});
  };
  QCoro::Task<std::optional<QString>> shown = kivoraDialog<QString>(std::move(builder), context);
  std::optional<QString> answer = co_await std::move(shown);
  co_return answer;
}

}  // namespace kivora
