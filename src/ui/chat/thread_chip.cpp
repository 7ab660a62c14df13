/*
 * Builds the button under a thread's root message: a few avatars of recent repliers and a summary
 * label. The free functions decide whether it shows, which users stand behind the avatars and
 * where the pieces go, and both the widget and ThreadChipPart go through them. The part's height()
 * therefore predicts, before a widget exists, what the chip later lays out in resizeEvent and
 * paints in paintEvent. Font, label or author rules must change in the shared helpers, or the
 * reserved height and the painted chip drift apart.
 */
#include "ui/chat/thread_chip.h"

#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "model/async/clock.h"
#include "model/records/thread_summary.h"
#include "ui/chat/message_tile_layout.h"
#include "ui/chat/thread_pane.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/user_avatar.h"

namespace kivora {

namespace {

// The pixel size comes from the chip's metrics, not the theme, so the theme gives only the face
// and weight. Without a theme the default font is used.
QFont chipFont(const KivoraTheme* theme) {
  QFont f = theme ? theme->text.bodyMedium.font() : QFont();
  f.setPixelSize(int(kThreadChipMetrics.textSize));
  return f;
}

// A live clock wins over the fixed time in the context. A message without a summary gives an empty
// label, so height() can be asked about it without a check.
QString chipLabel(const Message& message, const TileContext& context) {
  const std::optional<ThreadSummary> summary = message.thread();
  if (!summary) return QString();
  const QDateTime now = context.clock ? context.clock->now() : context.now;
  return threadLabel(*summary, now, context.t);
}

// The label's size within `maxWidth`, wrapped at word boundaries.
std::function<QSizeF(double)> measureWith(const QFont& font, const QString& text) {
  // Font and text are captured by value, so the returned function may outlive the arguments.
  return [font, text](double maxWidth) {
    const QFontMetricsF fm(font);
    const QRectF r = fm.boundingRect(QRectF(0, 0, std::max(1.0, maxWidth), 1e6), Qt::TextWordWrap, text);
    // A single word longer than the line measures wider than `maxWidth`, so the width is cut back
    // to the limit. Rounding up keeps a fraction of a pixel from wrapping the text again when it
    // is painted.
    return QSizeF(std::ceil(std::min(r.width(), std::max(1.0, maxWidth))), std::ceil(r.height()));
  };
}

}  // namespace

bool threadChipShows(const Message& message, const TileContext& context) {
  if (!context.threadChips || !context.threadsAvailable) return false;
  const std::optional<ThreadSummary> summary = message.thread();
  return summary && summary->count != 0;
}

QList<User> threadChipAuthors(const Message& message, const std::vector<Json>* members,
                              const std::optional<User>& viewer, int limit) {
  QList<User> out;
  const std::optional<ThreadSummary> summary = message.thread();
  if (!summary || limit <= 0) return out;
  QHash<QString, User> byId;
  const User author = message.author();
  if (!author.id().isEmpty()) byId.insert(author.id(), author);
  if (members)
    for (const Json& member : *members) {
      const Json& user = field(member, "user");
      if (!user.is_object()) continue;
      const User u(user);
      if (!u.id().isEmpty()) byId.insert(u.id(), u);
    }
  if (viewer && !viewer->id().isEmpty()) byId.insert(viewer->id(), *viewer);
  // The order of the ids is kept, and an id listed twice gives two avatars.
  for (const QString& id : summary->lastAuthors) {
    if (out.size() >= limit) break;
    const auto it = byId.constFind(id);
    out << (it != byId.cend() ? *it : User(Json{{"id", id.toStdString()}}));
  }
  return out;
}

ThreadChipGeometry threadChipGeometry(int avatars, const std::function<QSizeF(double)>& measure, double width) {
  const ThreadChipMetrics& m = kThreadChipMetrics;
  ThreadChipGeometry g;
  const double inner = std::max(1.0, width - 2 * m.paddingX);
  double x = m.paddingX;
  const double rowTop = m.paddingY;
  for (int i = 0; i < avatars; ++i) {
    g.avatars << QRectF(x, rowTop, m.avatar, m.avatar);
    x += m.avatar + m.spacing;
  }
  // What is left for the label on the avatars' line. With width 200 and two avatars, x is 8 + 2 *
  // 20 = 48 and inner is 184, so 8 + 184 - 48 = 144 remains.
  const double beside = m.paddingX + inner - x;
  // The width on one line decides the layout: beside avatars the label must fit unwrapped, while
  // without avatars it may wrap in place.
  const QSizeF whole = measure(1e6);
  double right = 0;
  double bottom = 0;
  if (avatars == 0 || whole.width() <= beside) {
    // On the avatars' line, centred on it.
    const QSizeF s = measure(avatars == 0 ? inner : beside);
    // The taller of avatar and label sets the line. A label 20 high beside 16 high avatars moves
    // them down by 2.
    const double lineHeight = std::max(avatars ? m.avatar : 0.0, s.height());
    for (QRectF& a : g.avatars) a.moveTop(rowTop + (lineHeight - m.avatar) / 2);
    g.label = QRectF(x, rowTop + (lineHeight - s.height()) / 2, s.width(), s.height());
    right = g.label.right();
    bottom = rowTop + lineHeight;
  } else {
    // The row wraps: the label starts the next line.
    const QSizeF s = measure(inner);
    const double top = rowTop + m.avatar + m.spacing;
    g.label = QRectF(m.paddingX, top, s.width(), s.height());
    // x already includes the gap after the last avatar, so that gap is taken off before comparing
    // with the label's right edge.
    right = std::max(x - m.spacing, g.label.right());
    bottom = g.label.bottom();
  }
  // The width never exceeds what was offered, but the height grows as needed. Two avatars and a
  // label of 100 by 15 end at 148 and 20, which gives a chip of 156 by 24.
  g.size = QSizeF(std::ceil(std::min(width, right + m.paddingX)), std::ceil(bottom + m.paddingY));
  return g;
}

// ---- the chip --------------------------------------------------------------------

ThreadChip::ThreadChip(Message message, const TileContext& context, QWidget* parent)
    : QAbstractButton(parent), message_(std::move(message)), open_(context.openThread) {
  setObjectName(QStringLiteral("thread-chip"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  font_ = chipFont(context.theme);
  label_ = chipLabel(message_, context);
  setText(label_);
  setAccessibleName(label_);
  setToolTip(label_);
  for (const User& u : threadChipAuthors(message_, context.members, context.viewer)) {
    auto* avatar = new UserAvatar(u, kThreadChipMetrics.avatar, this);
    // Clicks on an avatar must reach the button beneath it.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatars_ << avatar;
  }
  QPointer<ThreadChip> self(this);
  connect(this, &QAbstractButton::clicked, this, [self] {
    if (self && self->open_) self->open_(self, self->message_);
  });
}

ThreadChipGeometry ThreadChip::geometryAt(double width) const {
  return threadChipGeometry(int(avatars_.size()), measureWith(font_, label_), width);
}

// The practically unlimited width gives the size with the label on one line.
QSize ThreadChip::sizeHint() const { return geometryAt(1e6).size.toSize(); }

void ThreadChip::resizeEvent(QResizeEvent* e) {
  QAbstractButton::resizeEvent(e);
  const ThreadChipGeometry g = geometryAt(width());
  for (qsizetype i = 0; i < avatars_.size() && i < g.avatars.size(); ++i)
    avatars_[i]->setGeometry(g.avatars[i].toRect());
}

void ThreadChip::keyPressEvent(QKeyEvent* e) {
  // Return and Enter press the chip as Space does.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}

void ThreadChip::paintEvent(QPaintEvent*) {
  const KivoraTheme& theme = KivoraTheme::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor text = theme.colors.onSurface;
  QColor outline = text;
  outline.setAlphaF(isDown() ? 0.9f : (underMouse() || hasFocus() ? 0.7f : 0.45f));
  QPainterPath shape;
  // The half pixel inset puts the centre of a one pixel pen inside the widget, so the outline is
  // not cut off at the edges.
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kThreadChipMetrics.radius,
                       kThreadChipMetrics.radius);
  if (underMouse() || isDown()) {
    QColor wash = text;
    wash.setAlphaF(isDown() ? 0.12f : 0.06f);
    p.fillPath(shape, wash);
  }
  p.setPen(QPen(outline, hasFocus() ? 2 : 1));
  p.drawPath(shape);
  const ThreadChipGeometry g = geometryAt(width());
  p.setPen(text);
  p.setFont(font_);
  p.drawText(g.label, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignVCenter, label_);
}

// ---- the part --------------------------------------------------------------------

bool ThreadChipPart::applies(const Message& message, const TileContext& context) const {
  return threadChipShows(message, context);
}

// Runs the same author, label and geometry steps as the widget, so the slot is as high as the chip
// needs at this width.
double ThreadChipPart::height(const Message& message, double width, const TileContext& context) const {
  const int avatars = int(threadChipAuthors(message, context.members, context.viewer).size());
  return threadChipGeometry(avatars, measureWith(chipFont(context.theme), chipLabel(message, context)), width)
      .size.height();
}

QWidget* ThreadChipPart::create(const Message& message, const TileContext& context, QWidget* parent) const {
  auto* chip = new ThreadChip(message, context, parent);
  // As wide as its content on one line: the tile narrows the part's slot
  // to this, and a narrower slot wraps the label.
  chip->setMaximumWidth(std::max(1, chip->sizeHint().width()));
  return chip;
}

}  // namespace kivora
