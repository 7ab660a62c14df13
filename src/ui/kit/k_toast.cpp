/*
 * Puts a short message on screen through one of two presenters, each a child of the window, looked
 * up by object name and made on first use. On the desktop path the toast list is the state:
 * showing and dismissing replace the list, then the stack view matches its cards to it and lays
 * them out. A card's close button, action and timer go back to the list's dismiss. The snack bar
 * path holds one bar and its text, and closes the old bar before building another. Widgets leave
 * through deleteLater, since the request can come from a handler inside them.
 */
#include "ui/kit/k_toast.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_tokens.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_live_text.h"

namespace kivora {

namespace {

// Both strings serve as object names: they are the keys by which findChild meets a window's
// presenter again.
constexpr const char* kToastsProperty = "kivoraToasts";
constexpr const char* kSnacksProperty = "kivoraSnackBars";

}  // namespace

void showKToast(QWidget* context, const QString& text, const QString& actionLabel, bool error,
                std::function<void()> onAction) {
  // Text of nothing but spaces counts as empty and shows nothing.
  if (!context || text.trimmed().isEmpty()) return;
  QWidget* window = context->window();
  if (!window) return;
  if (desktopPopovers(context)) {
    KToasts::of(window)->show(text, actionLabel, error, std::move(onAction));
    return;
  }
  // The snack bar has no error look, so the error flag is not passed on.
  KSnackBars::of(window)->show(text, actionLabel, std::move(onAction));
}

// ---------------------------------------------------------------------------

KToasts::KToasts(QWidget* overlay, Clock& clock) : QObject(overlay), overlay_(overlay), clock_(clock) {}

KToasts* KToasts::of(QWidget* overlay) {
  // The stack is the window's child, so it goes with the window.
  if (auto* existing = overlay->findChild<KToasts*>(QString::fromLatin1(kToastsProperty), Qt::FindDirectChildrenOnly))
    return existing;
  auto* toasts = new KToasts(overlay, KivoraContext(overlay).clock());
  // The next lookup matches this name; without it each call would make another stack on the same
  // window.
  toasts->setObjectName(QString::fromLatin1(kToastsProperty));
  return toasts;
}

QWidget* KToasts::entry() const { return stack_; }

// Repeats are matched by text alone, so a message with the same text but another action or error
// flag joins the toast already up. With a limit of three and A, B, C showing, a second B gives A,
// C, B with B at count 2, while a new D drops A and gives B, C, D.
void KToasts::show(const QString& text, const QString& actionLabel, bool error, std::function<void()> onAction) {
  QList<std::shared_ptr<KToast>> next = toasts_;
  auto same = std::find_if(next.begin(), next.end(), [&](const auto& t) { return t->text == text; });
  if (same != next.end()) {
    // A repeat keeps its own action and look; only its count and place move.
    auto toast = *same;
    toast->count += 1;
    next.erase(same);
    next.append(toast);
  } else {
    next.append(std::make_shared<KToast>(KToast{text, actionLabel, std::move(onAction), error, 1}));
  }
  while (next.size() > maxToasts) next.removeFirst();
  // The list must be in place before rebuild, which reads it back through toasts().
  toasts_ = next;
  if (!stack_ && overlay_) {
    stack_ = new KToastStack(this, overlay_);
    stack_->show();
  }
  if (stack_) stack_->rebuild();
  emit changed();
}

// Removes by pointer, not by text, so a toast that has already left the list takes nothing else
// with it; changed() is emitted even then.
void KToasts::dismiss(const std::shared_ptr<KToast>& toast) {
  QList<std::shared_ptr<KToast>> next = toasts_;
  next.removeAll(toast);
  toasts_ = next;
  if (toasts_.isEmpty()) {
    // A card inside this stack may still be running its click or timer handler, so deletion waits.
    // Clearing the pointer at once lets a show() before that deletion build a fresh stack.
    if (stack_) stack_->deleteLater();
    stack_ = nullptr;
  } else if (stack_) {
    stack_->rebuild();
  }
  emit changed();
}

// ---------------------------------------------------------------------------

KToastCard::KToastCard(std::shared_ptr<KToast> toast, KToasts* owner, QWidget* parent)
    : QWidget(parent), toast_(std::move(toast)), owner_(owner), timer_(owner->clock()) {
  setObjectName(QStringLiteral("kivora-toast"));
  setAttribute(Qt::WA_TranslucentBackground);
  const KivoraTheme& theme = KivoraTheme::of(this);

  const KToastMetrics& m = kToastMetrics;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(m.padding);
  row->setSpacing(0);
  auto* icon = new KAdaptiveIcon(toast_->error ? lineIcon(KLineGlyph::info) : lineIcon(KLineGlyph::check), m.iconSize,
                                 std::nullopt, {}, this);
  icon->setObjectName(QStringLiteral("kivora-toast-icon"));
  icon->setColorRole(
      [error = toast_->error](const KivoraTheme& t) { return error ? t.colors.error : t.colors.secondary; });
  row->addWidget(icon, 0, Qt::AlignVCenter);
  row->addSpacing(m.iconGap);

  // Announced as it appears and again at every repeat, as a live region.
  text_ = new KLiveText(toast_->text, this);
  text_->setWordWrap(true);
  QFont f = theme.text.bodyMedium.font();
  f.setPixelSize(qRound(KTextScaler::of(this).scale(m.textSize)));
  text_->setFont(f);
  setThemedTextColor(text_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  // Caps a long message at its allowed lines: with a line spacing of 20 and two lines the label
  // gets at most 42 pixels.
  text_->setMaximumHeight(QFontMetrics(f).lineSpacing() * m.textLines + 2);
  row->addWidget(text_, 1, Qt::AlignVCenter);

  counter_ = new QLabel(this);
  counter_->setObjectName(QStringLiteral("kivora-toast-count"));
  QFont cf = f;
  cf.setPixelSize(qRound(KTextScaler::of(this).scale(m.countSize)));
  cf.setWeight(QFont::Bold);
  counter_->setFont(cf);
  setThemedStyleSheet(counter_, [](const KivoraTheme& t) {
    const KToastMetrics& m = kToastMetrics;
    return QStringLiteral("background: %1; color: %2; border-radius: %3px; padding: %4px %5px;")
        .arg(cssColor(KivoraSurfaces::ofTheme(t).selected), cssColor(t.colors.onSurface))
        .arg(m.countRadius)
        .arg(m.countPadding.height())
        .arg(m.countPadding.width());
  });
  row->addSpacing(m.countGap);
  row->addWidget(counter_, 0, Qt::AlignVCenter);

  // A label without a callback, or a callback without a label, gives no button; schedule() uses
  // the same test to pick the lifetime.
  if (!toast_->actionLabel.isEmpty() && toast_->action) {
    action_ = new QPushButton(toast_->actionLabel, this);
    action_->setProperty("kivoraRole", QStringLiteral("text"));
    // The handler shares ownership of the toast, so the action is still there to run after dismiss
    // has taken the toast off the list.
    connect(action_, &QPushButton::clicked, this, [t = toast_, owner = QPointer<KToasts>(owner_)] {
      // The card goes first, then the action runs.
      if (owner) owner->dismiss(t);
      if (t->action) t->action();
    });
    row->addWidget(action_, 0, Qt::AlignVCenter);
  }

  auto* close = new KIcon(
      lineIcon(KLineGlyph::close), QStringLiteral("close"),
      [this] {
        if (owner_) owner_->dismiss(toast_);
      },
      KIcon::Options{false, std::nullopt, m.closeSize}, this);
  row->addWidget(close, 0, Qt::AlignVCenter);

  entrance_ = new ClockAnimation(owner->clock(), this);
  auto* effect = new QGraphicsOpacityEffect(this);
  setGraphicsEffect(effect);
  // Each tick fades the card and has the stack lay out again, because the slide is worked out
  // there from entrance().
  connect(entrance_, &ClockAnimation::ticked, this, [this, effect](double v) {
    effect->setOpacity(v);
    if (auto* stack = qobject_cast<KToastStack*>(parentWidget())) stack->relayout();
  });
  const int ms = KMotion::of(this, m.entranceMs);
  if (ms == 0) {
    // With no motion the value must still reach 1, or relayout would keep the card at its raised
    // starting place.
    entrance_->setValue(1);
    effect->setOpacity(1);
  } else {
    effect->setOpacity(0);
    entrance_->start(ms);
  }
  // Last, since sync uses the counter, the text and the timer.
  sync();
}

double KToastCard::entrance() const { return entrance_->value(); }

// Runs for each surviving card at every rebuild. Comparing the count with scheduledFor_ leaves the
// timers of unrelated cards alone. A new card has count 1 against 0, so it starts its timer
// without an extra announcement; a repeat moves 1 to 2, announces and starts the timer anew.
void KToastCard::sync() {
  counter_->setVisible(toast_->count > 1);
  counter_->setText(QStringLiteral("×%1").arg(toast_->count));
  if (toast_->count != scheduledFor_) {
    // The first showing announces itself; a repeat says it again.
    if (scheduledFor_ != 0) text_->announce();
    schedule();
  }
}

void KToastCard::schedule() {
  scheduledFor_ = toast_->count;
  const bool hasAction = !toast_->actionLabel.isEmpty() && toast_->action;
  timer_.start(hasAction ? KToasts::actionLifetimeMs : KToasts::plainLifetimeMs, [this] {
    if (owner_) owner_->dismiss(toast_);
  });
}

QSize KToastCard::sizeHint() const {
  QSize s = QWidget::sizeHint();
  s.setWidth(qMin(s.width(), kToastMetrics.maxWidth));
  s.setHeight(qMax(s.height(), kToastMetrics.minHeight));
  return s;
}

int KToastCard::heightForWidth(int w) const { return qMax(kToastMetrics.minHeight, layout()->totalHeightForWidth(w)); }

void KToastCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces s = KivoraSurfaces::ofTheme(theme);
  // Half a pixel in on each side puts the one-pixel border on pixel centres and inside the widget:
  // a width of 100 is drawn from 0.5 to 99.5.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  const double radius = theme.components.snackRadius;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, s.high);
  p.setPen(QPen(toast_->error ? theme.colors.error : s.line, 1));
  p.drawPath(path);
}

// ---------------------------------------------------------------------------

KToastStack::KToastStack(KToasts* toasts, QWidget* overlay) : QWidget(overlay), toasts_(toasts) {
  setObjectName(QStringLiteral("kivora-toast-stack"));
  setAttribute(Qt::WA_TranslucentBackground);
  overlay->installEventFilter(this);
}

// Follows the toast list, as the hash has no order of its own; a toast without a card yet is
// passed over.
QList<KToastCard*> KToastStack::cards() const {
  QList<KToastCard*> out;
  for (const auto& t : toasts_->toasts())
    if (auto* card = cards_.value(t.get())) out << card;
  return out;
}

// Brings the cards in line with the list: going from A, B, C to B, C, D syncs two cards, makes one
// and drops A's. The raw pointer works as a key because each card shares ownership of its toast,
// so the address cannot be reused while the card lives.
void KToastStack::rebuild() {
  QSet<KToast*> live;
  for (const auto& t : toasts_->toasts()) {
    live.insert(t.get());
    KToastCard* card = cards_.value(t.get());
    if (!card) {
      card = new KToastCard(t, toasts_, this);
      cards_.insert(t.get(), card);
      card->show();
    } else {
      card->sync();
    }
  }
  for (auto it = cards_.begin(); it != cards_.end();) {
    if (!live.contains(it.key())) {
      // Hidden at once, since the deletion happens on a later turn of the event loop.
      it.value()->hide();
      it.value()->deleteLater();
      it = cards_.erase(it);
    } else {
      ++it;
    }
  }
  relayout();
}

// Measures first and places second, because centring needs the widest card. Heights come from the
// width each card really gets, so wrapped text is counted.
void KToastStack::relayout() {
  QWidget* overlay = parentWidget();
  if (!overlay) return;
  const KToastMetrics& m = kToastMetrics;
  const int avail = qMax(0, overlay->width() - 2 * m.edge);
  int y = 0;
  int widest = 0;
  struct Placed {
    KToastCard* card;
    int w, h, y;
  };
  QList<Placed> placed;
  for (KToastCard* card : cards()) {
    const int w = qMin(qMin(card->sizeHint().width(), m.maxWidth), avail);
    const int h = card->heightForWidth(w);
    placed.append({card, w, h, y});
    widest = qMax(widest, w);
    y += h + m.gap;
  }
  // The loop leaves one gap after the last card, and the height keeps it: cards of 40 and 60 with
  // a gap of 8 give 116.
  const int height = qMax(0, y - m.gap) + m.gap;
  setGeometry((overlay->width() - widest) / 2, m.edge, widest, height);
  for (const Placed& p : placed) {
    // Entering cards slide down into place.
    const int shift = qRound(-m.entranceSlide * (1 - p.card->entrance()));
    p.card->setGeometry((widest - p.w) / 2, p.y + shift, p.w, p.h);
  }
  raise();
}

bool KToastStack::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

KSnackBars::KSnackBars(QWidget* window, Clock& clock) : QObject(window), window_(window), clock_(clock), timer_(clock) {
  window->installEventFilter(this);
}

KSnackBars* KSnackBars::of(QWidget* window) {
  if (auto* existing = window->findChild<KSnackBars*>(QString::fromLatin1(kSnacksProperty), Qt::FindDirectChildrenOnly))
    return existing;
  auto* bars = new KSnackBars(window, KivoraContext(window).clock());
  bars->setObjectName(QString::fromLatin1(kSnacksProperty));
  return bars;
}

void KSnackBars::show(const QString& text, const QString& actionLabel, std::function<void()> onAction) {
  // A repeat of the text on screen changes nothing: the bar keeps its action and its remaining
  // time.
  if (!window_ || text == shown_) return;
  // Also clears shown_, so the new text is stored after it.
  close();
  shown_ = text;
  auto* bar = new QWidget(window_);
  bar->setObjectName(QStringLiteral("kivora-snack-bar"));
  bar->setAttribute(Qt::WA_StyledBackground);
  setThemedStyleSheet(bar, [](const KivoraTheme& theme) {
    return QStringLiteral(
               "#kivora-snack-bar { background: %1; border-radius: %3px; }"
               "#kivora-snack-bar QLabel { color: %2; }")
        .arg(cssColor(KivoraSurfaces::ofTheme(theme).high), cssColor(theme.colors.onSurface))
        .arg(qRound(theme.components.snackRadius));
  });
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(kSnackBarMetrics.padding);
  auto* label = new QLabel(text, bar);
  // Markup in a message is shown literally.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  row->addWidget(label, 1);
  const bool hasAction = !actionLabel.isEmpty() && onAction;
  if (hasAction) {
    auto* action = new QPushButton(actionLabel, bar);
    action->setProperty("kivoraRole", QStringLiteral("text"));
    QObject::connect(action, &QPushButton::clicked, this, [this, onAction] {
      // Closing first matters when the action shows a message itself: closing afterwards would
      // take that new bar away.
      close();
      onAction();
    });
    row->addWidget(action);
  }
  // Set before place(), which does nothing without a bar.
  bar_ = bar;
  place();
  bar->show();
  bar->raise();
  // With an action the bar waits for the user; otherwise it leaves after
  // the standard display time.
  if (!hasAction) timer_.start(lifetimeMs, [this] { close(); });
}

// Does nothing harmful when no bar shows. Cancelling the timer keeps an old bar's time from
// closing the next one, and clearing the text lets the same message show again.
void KSnackBars::close() {
  timer_.cancel();
  if (bar_) {
    bar_->hide();
    bar_->deleteLater();
  }
  bar_ = nullptr;
  shown_.clear();
}

void KSnackBars::place() {
  if (!bar_ || !window_) return;
  const KSnackBarMetrics& m = kSnackBarMetrics;
  const int w = qMin(window_->width() - 2 * m.edge, m.maxWidth);
  // heightForWidth is negative when the layout's height does not depend on its width; the size
  // hint then decides.
  const int h = bar_->heightForWidth(w) > 0 ? bar_->heightForWidth(w) : bar_->sizeHint().height();
  bar_->setGeometry((window_->width() - w) / 2, window_->height() - h - m.edge, w, h);
}

bool KSnackBars::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) place();
  return QObject::eventFilter(watched, event);
}

}  // namespace kivora
