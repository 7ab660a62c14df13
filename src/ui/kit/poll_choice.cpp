/*
 * Paints a poll option as a result bar and lets it be chosen by mouse, keyboard or assistive
 * technology. The three routes meet in activate(), which runs the callback given to the
 * constructor. Votes and total are fixed at construction; share() turns them into the bar's length
 * and choicePercent into the number in the texts. The first show starts grow_, whose ticks repaint
 * the row while the bar lengthens. The narrow layout is decided in narrowAt for both measuring and
 * painting, so height and content agree.
 */
#include "ui/kit/poll_choice.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/k_text_size.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/community_panel.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_icon_data.h"

namespace kivora {

namespace {

// The app's texts as the widget's context holds them; the key itself
// outside an app.
std::function<QString(const QString&)> contextTexts(const QWidget* w) {
  // Captures the bare widget pointer, so the returned function must not be used after the widget
  // is gone.
  return [w](const QString& key) {
    KivoraContext ctx(w);
    return ctx.hasApp() ? ctx.t(key) : key;
  };
}

int choicePercent(qint64 votes, qint64 total) {
  if (total <= 0 || votes <= 0) return 0;
  // Votes above the total count as the total, so 5 of 3 gives 100. Halves round up: 1 of 8 is 12.5
  // and shows 13. Rows are rounded separately, so three equal shares show 33 each and add up to
  // 99.
  return int(std::lround(100.0 * double(std::min(votes, total)) / double(total)));
}

// Presents the row as a button that can be checked, with the result as its value. The value is the
// accessible description, which PollChoice fills in showEvent. The casts to PollChoice rely on the
// factory being registered for that class alone.
class PollChoiceAccessible : public QAccessibleWidget {
 public:
  explicit PollChoiceAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = static_cast<const PollChoice*>(widget())->selected();
    return s;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return widget()->accessibleDescription();
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // Press is offered only while the row is enabled, and doAction checks again because the state
    // may change in between.
    if (widget()->isEnabled()) names.prepend(pressAction());
    return names;
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && widget()->isEnabled()) {
      static_cast<PollChoice*>(widget())->activate();
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* makePollChoice(QObject* o) { return new PollChoiceAccessible(static_cast<QWidget*>(o)); }

}  // namespace

// Negative counts become 0, which lets share() clamp only the upper end. Below the initialiser
// list only onTap_ may be tested, as the parameter has been moved from.
PollChoice::PollChoice(QString label, qint64 votes, qint64 total, bool selected, std::function<void()> onTap,
                       QWidget* parent)
    : QWidget(parent),
      label_(std::move(label)),
      votes_(std::max<qint64>(0, votes)),
      total_(std::max<qint64>(0, total)),
      selected_(selected),
      onTap_(std::move(onTap)) {
  registerKitAccessible(staticMetaObject.className(), &makePollChoice);
  setObjectName(QStringLiteral("poll-choice"));
  setEnabled(static_cast<bool>(onTap_));
  setFocusPolicy(onTap_ ? Qt::StrongFocus : Qt::NoFocus);
  setCursor(onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAccessibleName(label_);
  grow_ = new ClockAnimation(KivoraContext(this).clock(), this);
  connect(grow_, &ClockAnimation::ticked, this, [this] { update(); });
}

double PollChoice::share() const {
  if (total_ <= 0) return 0;
  return std::min(1.0, double(votes_) / double(total_));
}

QString PollChoice::resultText() const {
  return communityText(contextTexts(this), QStringLiteral("pollOptionResult"),
                       {{QStringLiteral("percent"), QString::number(choicePercent(votes_, total_))},
                        {QStringLiteral("n"), QString::number(votes_)}});
}

// The limit grows with the text: at scale 1 a 200 pixel row is wide, at scale 1.5 the limit is 270
// and the same row is narrow. A width exactly at the limit is wide.
bool PollChoice::narrowAt(int width) const {
  return width < kPollChoiceMetrics.narrowFrom * KTextScaler::of(this).textScaleFactor();
}

bool PollChoice::resultBelow() const { return narrowAt(width()); }

QFont PollChoice::labelFont() const { return KivoraTheme::of(this).text.bodyMedium.font(KTextScaler::of(this)); }

QSize PollChoice::sizeHint() const { return QSize(320, heightForWidth(320)); }

QSize PollChoice::minimumSizeHint() const { return QSize(80, kPollChoiceMetrics.minHeight); }

int PollChoice::heightForWidth(int width) const {
  const QFontMetricsF fm(labelFont());
  const double line = fm.height();
  const double lines = narrowAt(width) ? 2 * line + 2 : line;
  // Vertical padding is 12 * 0.75 = 9 on each side. With a 20 pixel line, a wide row needs 38 and
  // is raised to 44; a narrow one needs 20 + 20 + 2 + 18 = 60.
  return std::max(kPollChoiceMetrics.minHeight, int(std::ceil(lines + 2 * kPollChoiceMetrics.padding * 0.75)));
}

void PollChoice::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  setAccessibleDescription(communityText(contextTexts(this), QStringLiteral("pollOptionAccessibleResult"),
                                         {{QStringLiteral("percent"), QString::number(choicePercent(votes_, total_))},
                                          {QStringLiteral("n"), QString::number(votes_)}}));
  // Only a bar that has not grown yet starts here, so hiding and showing the row later does not
  // replay the motion. Where motion lasts 0 ms the value is set to 1 at once, or the bar would
  // stay empty.
  if (!grow_->running() && grow_->value() == 0) {
    const int ms = KMotion::of(this);
    if (ms > 0)
      grow_->start(ms);
    else
      grow_->setValue(1);
  }
}

void PollChoice::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const KivoraSurfaces surfaces = KivoraSurfaces::of(this);
  const KPollChoiceMetrics& m = kPollChoiceMetrics;
  // The half pixel inset puts a 1 pixel outline on pixel centres, which keeps it sharp.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath frame;
  frame.addRoundedRect(box, m.radius, m.radius);
  p.fillPath(frame, hovered_ && onTap_ ? surfaces.highest : surfaces.container);
  const double filled = box.width() * share() * easeOutCubic(grow_->value());
  if (filled > 0) {
    p.save();
    // The clip gives the bar the frame's rounded corners. It is restored before the outline is
    // drawn, as it would cut off the outer half of that stroke.
    p.setClipPath(frame);
    QColor bar = selected_ ? theme.colors.primary : theme.colors.secondaryContainer;
    bar.setAlphaF(selected_ ? 0.35f : 0.8f);
    p.fillRect(QRectF(box.left(), box.top(), filled, box.height()), bar);
    p.restore();
  }
  const bool focusRing = hasFocus();
  p.setPen(
      QPen(focusRing ? theme.colors.primary : (selected_ ? theme.colors.primary : surfaces.line), focusRing ? 2 : 1));
  p.drawPath(frame);

  const QColor ink = isEnabled() ? theme.colors.onSurface : theme.colors.onSurfaceVariant;
  double x = m.padding;
  if (selected_) {
    const QRectF check(x, (height() - m.checkSize) / 2, m.checkSize, m.checkSize);
    KAdaptiveIcon::paint(p, check, lineIcon(KLineGlyph::check), theme.colors.primary, this);
    x += m.checkSize + m.gap;
  }
  p.setFont(labelFont());
  const QFontMetricsF fm(p.font());
  const QString result = resultText();
  const double resultWidth = fm.horizontalAdvance(result);
  if (resultBelow()) {
    // Centres two lines and the 2 pixel gap that heightForWidth allowed for: a 60 pixel row with
    // 20 pixel lines starts at 9.
    const double top = (height() - 2 * fm.height() - 2) / 2;
    p.setPen(ink);
    p.drawText(QRectF(x, top, width() - x - m.padding, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(label_, Qt::ElideRight, width() - x - m.padding));
    p.setPen(theme.colors.onSurfaceVariant);
    p.drawText(QRectF(x, top + fm.height() + 2, width() - x - m.padding, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               result);
    return;
  }
  // Two paddings are taken off, one right of the result and one between it and the label. At 320
  // wide with a 60 pixel result the label gets 320 - 12 - 24 - 60 = 224, or 200 when the check has
  // moved x to 36.
  const double room = width() - x - 2 * m.padding - resultWidth;
  p.setPen(ink);
  p.drawText(QRectF(x, 0, std::max(0.0, room), height()), Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(label_, Qt::ElideRight, std::max(0.0, room)));
  p.setPen(theme.colors.onSurfaceVariant);
  p.drawText(QRectF(0, 0, width() - m.padding, height()), Qt::AlignRight | Qt::AlignVCenter, result);
}

void PollChoice::activate() {
  if (onTap_) onTap_();
}

void PollChoice::mouseReleaseEvent(QMouseEvent* e) {
  // A release outside the row cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) activate();
}

void PollChoice::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
    activate();
    return;
  }
  QWidget::keyPressEvent(e);
}

void PollChoice::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void PollChoice::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace kivora
