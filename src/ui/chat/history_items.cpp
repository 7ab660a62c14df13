/*
 * The rows of a chat history draw their text and lines with the view's painter and use child
 * widgets of the viewport for avatars, message parts, pictures and buttons. Widgets start out
 * hidden, or come from a keeper; `place` then sets their geometry and visibility, while `paint`
 * draws the rest into the row's rectangle. A message row's animations wait for its first visible
 * placement. Destructors go through guarded pointers because the viewport, as parent, may have
 * deleted the widgets already.
 */
#include "ui/chat/history_items.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ui/chat/chat_metrics.h"
#include "ui/chat/message_part.h"
#include "ui/design/clock_animation.h"
#include "ui/design/k_motion.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/kivora_image.h"
#include "ui/kit/user_avatar.h"

namespace kivora {

namespace {

// Lays the text out ahead of painting. The painter must later use the same font, or QStaticText
// lays it out again. A width of 0 or less means no wrapping.
QStaticText prepared(const QString& text, const QFont& font, double width = -1) {
  QStaticText s(text);
  s.setTextFormat(Qt::PlainText);
  if (width > 0) s.setTextWidth(width);
  s.prepare(QTransform(), font);
  return s;
}

}  // namespace

// Gathers the widgets that the finished layout has room for and prepares the animations without
// starting them.
MessageRow::MessageRow(int index, std::shared_ptr<MessageTileLayout> layout, const TileContext& context,
                       QWidget* viewport, Clock& clock, bool entrance, bool pulse, const RowPaintSource* paint)
    : index_(index), layout_(std::move(layout)), viewport_(viewport), paint_(paint) {
  // The receiver of the connections below. Deleting it in the destructor cuts them, so a tick
  // can't reach a row that is gone.
  owner_ = new QObject(viewport);
  const MessageTileLayout& l = *layout_;
  if (!l.avatarRect().isNull()) {
    avatar_ = new UserAvatar(l.message().author(), l.avatarRect().width(), viewport);
    avatar_->setObjectName(QStringLiteral("message-avatar-") + l.message().id());
    avatar_->hide();
    // Presses reach the history, which opens the profile.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  keeper_ = context.keeper;
  for (const MessageTileLayout::PartSlot& slot : l.parts()) {
    QString key;
    if (keeper_) {
      const QString shows = slot.part->keepKey(l.message(), context);
      // An empty answer means the part can't be kept: it is made anew here and deleted with the
      // row. Otherwise the key also holds the language and the theme, so a change of either leads
      // to a fresh view. The separator character keeps neighbouring fields apart, as "a" with "bc"
      // would otherwise equal "ab" with "c".
      if (!shows.isEmpty())
        key = QStringList{l.message().id(), slot.part->name(), context.language,
                          QString::number(quintptr(context.theme)), shows}
                  .join(QLatin1Char('\x1f'));
    }
    // A view taken over stays as it is until the row places it, in the
    // same turn: it does not flicker and nothing in it sees a hide.
    QWidget* w = key.isEmpty() ? nullptr : keeper_->take(key);
    if (!w) {
      w = slot.part->create(l.message(), context, viewport);
      if (!w) continue;
      w->hide();
    }
    // The two lists grow together, since the destructor pairs a view with its key by index.
    parts_.push_back(w);
    partKeys_.push_back(key);
  }
  if (l.noticePicture()) {
    const Json& a = field(l.message().json(), "attachments")[std::size_t(*l.noticePicture())];
    KivoraImage::Options o;
    o.fit = KImageFit::contain;
    o.thumbnail = !isTrue(a, "animated");
    o.width = l.noticeSymbol().width();
    o.height = l.noticeSymbol().height();
    auto* image = new KivoraImage(stringAt(a, "url"), o, viewport);
    image->setObjectName(QStringLiteral("notice-picture"));
    image->hide();
    picture_ = image;
  }
  auto repaint = [this] {
    if (viewport_) viewport_->update();
  };
  // Made now, started when the row first shows: a row built ahead, screens
  // away, would otherwise play its motion where nobody sees it.
  if (entrance) {
    motion_ = new ClockAnimation(clock, owner_);
    QObject::connect(motion_, &ClockAnimation::ticked, owner_, repaint);
  }
  if (pulse) {
    pulse_ = new ClockAnimation(clock, owner_);
    QObject::connect(pulse_, &ClockAnimation::ticked, owner_, repaint);
  }
  // A notice shows either a picture or a painted glyph, and the entrance animation is for the
  // glyph.
  if (l.form() == MessageTileLayout::Form::notice && !l.noticePicture()) {
    symbol_ = new ClockAnimation(clock, owner_);
    QObject::connect(symbol_, &ClockAnimation::ticked, owner_, repaint);
  }
}

void MessageRow::startMotion() {
  QWidget* view = viewport_;
  if (motion_) motion_->start(KMotion::of(view));
  // A mention pulses and a notice's glyph enters once per conversation,
  // not again whenever the row is built anew.
  const QString id = layout_->message().id();
  // Without a keeper nothing remembers earlier rows of the message, so the pulse plays.
  if (pulse_ && (!keeper_ || keeper_->firstTime(QStringLiteral("pulse|") + id))) {
    const int ms = KMotion::of(view, kSignalPulseMetrics.durationMs);
    if (ms > 0)
      pulse_->start(ms);
    else
      pulse_->setValue(1);
  }
  // paint reads the glyph's value even when nothing runs, so a glyph seen before has to be set to
  // its end. The pulse needs no such step, as paint skips it unless it is running.
  if (symbol_ && keeper_ && !keeper_->firstTime(QStringLiteral("glyph|") + id)) {
    symbol_->setValue(1);
  } else if (symbol_) {
    const int ms = KMotion::of(view, kChatNoticeMetrics.glyphMs);
    if (ms > 0)
      symbol_->start(ms);
    else
      symbol_->setValue(1);
  }
}

// Views with a key go back to the keeper, where a later row with the same key can take them over;
// the others end with the row.
MessageRow::~MessageRow() {
  delete avatar_.data();
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (keeper_ && !partKeys_[i].isEmpty())
      keeper_->shelve(partKeys_[i], parts_[i]);
    else
      delete parts_[i].data();
  }
  delete picture_.data();
  delete owner_;
}

// Tells whether this row still fits what is asked for, so it need not be built again. The message
// is compared by the address of its JSON, not by content: an equal copy counts as a different
// message.
bool MessageRow::shows(const Json* identity, const TileOptions& o, double width) const {
  const TileOptions& mine = layout_->options();
  return &layout_->message().json() == identity && mine.grouped == o.grouped && mine.daySeparator == o.daySeparator &&
         mine.newMarker == o.newMarker && mine.revealSpoilers == o.revealSpoilers && mine.compact == o.compact &&
         layout_->width() == width;
}

UserAvatar* MessageRow::avatar() const { return avatar_; }

bool MessageRow::entering() const { return motion_ && motion_->running(); }

void MessageRow::paint(QPainter& painter, const QRectF& rect) {
  TilePaint state;
  state.hovered = paint_ && paint_->hovered && paint_->hovered(index_);
  if (paint_ && paint_->selection) {
    const auto [from, to] = paint_->selection(index_);
    state.selectionStart = from;
    state.selectionEnd = to;
  }
  // The row fades in while it moves to its place: at t = 0.25 its opacity is 0.25 and three
  // quarters of the rise remain.
  if (motion_) {
    const double t = motion_->value();
    state.opacity = t;
    state.rise = kMessageTileMetrics.entranceRise * (1 - t);
  }
  // The cosine's size is 1 at t = 0, 0.5 and 1 and 0 at 0.25 and 0.75, so the row dims to 0.72
  // twice and ends at full strength. Multiplying keeps the entrance's fade in effect.
  if (pulse_ && pulse_->running()) state.opacity *= 0.72 + 0.28 * std::abs(std::cos(2 * M_PI * pulse_->value()));
  if (symbol_) {
    // Ease out with a slight overshoot, from 0.78 to full size.
    const double t = symbol_->value();
    const double s = 1.70158;
    // This gives 0 at t = 0 and 1 at t = 1 and goes beyond 1 in between: at t = 0.6 it is about
    // 1.10, so the scale reaches 0.78 + 0.22 * 1.10, about 1.02.
    const double back = 1 + (s + 1) * std::pow(t - 1, 3) + s * std::pow(t - 1, 2);
    state.symbolScale = kChatNoticeMetrics.glyphStart + (1 - kChatNoticeMetrics.glyphStart) * back;
  }
  layout_->paint(painter, rect.topLeft(), state);
}

void MessageRow::place(const QRectF& rect, bool visible) {
  // Placements while hidden don't count, and later ones don't start the motion again.
  if (visible && !shownOnce_) {
    shownOnce_ = true;
    startMotion();
  }
  const MessageTileLayout& l = *layout_;
  const QPointF at = rect.topLeft();
  if (avatar_) {
    avatar_->setGeometry(l.avatarRect().translated(at).toRect());
    avatar_->setVisible(visible);
  }
  for (std::size_t i = 0; i < parts_.size() && i < l.parts().size(); ++i) {
    QWidget* w = parts_[i];
    if (!w) continue;
    QRectF r = l.parts()[i].rect.translated(at);
    // Narrows the rectangle to the widget's own maximum; the left edge stays where the layout put
    // it.
    if (w->maximumWidth() < r.width()) r.setWidth(w->maximumWidth());
    w->setGeometry(r.toRect());
    w->setVisible(visible);
  }
  if (picture_) {
    picture_->setGeometry(l.noticeSymbol().translated(at).toRect());
    picture_->setVisible(visible);
  }
}

WelcomeRow::WelcomeRow(const KivoraTheme& theme, const QString& name, const QString& topic, const QString& oldestDate,
                       double width, double sideMargin, bool empty, std::optional<User> person, QWidget* viewport)
    : theme_(theme), side_(sideMargin), empty_(empty) {
  // An empty row prepares no texts, and paint and place return early for it.
  if (empty) return;
  const HistoryMetrics& m = kHistoryMetrics;
  if (person && viewport) {
    // The id is read first because the next line moves the person away.
    const QString id = person->id();
    avatar_ = new UserAvatar(std::move(*person), m.welcomeTile, viewport);
    avatar_->setObjectName(QStringLiteral("history-welcome-avatar-") + id);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    avatar_->hide();
  }
  // Kept at 1 or more because `prepared` takes 0 or less as no wrapping: a width of 20 with
  // margins of 16 would give -12.
  const double inner = std::max(1.0, width - 2 * sideMargin);
  nameFont_ = theme.text.titleLarge.font();
  topicFont_ = theme.text.bodySmall.font();
  name_ = prepared(name, nameFont_, inner);
  topic_ = prepared(topic, topicFont_, inner);
  date_ = prepared(oldestDate, topicFont_);
  // Adds up the same steps that paint walks down: 16, the tile, 10, the name, 4, the topic if
  // there is one, 8 and the separator. Change both together, or the row draws outside its height.
  height_ = 16 + m.welcomeTile + 10 + name_.size().height() + 4 + (topic.isEmpty() ? 0 : topic_.size().height()) + 8 +
            m.separatorHeight;
}

WelcomeRow::~WelcomeRow() { delete avatar_.data(); }

UserAvatar* WelcomeRow::avatar() const { return avatar_; }

void WelcomeRow::place(const QRectF& rect, bool visible) {
  if (!avatar_) return;
  const HistoryMetrics& m = kHistoryMetrics;
  // The same offsets as the tile in paint, so the avatar stands exactly where the glyph would be.
  avatar_->setGeometry(QRectF(rect.left() + side_, rect.top() + 16, m.welcomeTile, m.welcomeTile).toRect());
  avatar_->setVisible(visible);
}

void WelcomeRow::paint(QPainter& p, const QRectF& rect) {
  if (empty_) return;
  const HistoryMetrics& m = kHistoryMetrics;
  const KColorScheme& c = theme_.colors;
  // The painter belongs to the caller, so pen, font and render hint are put back at the end.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  double y = rect.top() + 16;
  const QRectF tile(rect.left() + side_, y, m.welcomeTile, m.welcomeTile);
  // The tinted tile and glyph are drawn only when no avatar widget takes their place.
  if (!avatar_) {
    QPainterPath path;
    path.addRoundedRect(tile, m.welcomeRadius, m.welcomeRadius);
    QColor tint = c.primary;
    tint.setAlphaF(0.16f);
    p.fillPath(path, tint);
    const QRectF glyph(tile.center() - QPointF(m.welcomeGlyph / 2, m.welcomeGlyph / 2),
                       QSizeF(m.welcomeGlyph, m.welcomeGlyph));
    KAdaptiveIcon::paint(p, glyph, lineIcon(static_cast<KLineGlyph>(59681)), c.primary, nullptr);
  }
  y = tile.bottom() + 10;
  p.setPen(c.onSurface);
  p.setFont(nameFont_);
  p.drawStaticText(QPointF(rect.left() + side_, y), name_);
  y += name_.size().height() + 4;
  if (!topic_.text().isEmpty()) {
    p.setPen(c.onSurfaceVariant);
    p.setFont(topicFont_);
    p.drawStaticText(QPointF(rect.left() + side_, y), topic_);
    y += topic_.size().height();
  }
  y += 8;
  const double mid = y + m.separatorHeight / 2;
  const QSizeF ts = date_.size();
  // The date sits in the middle and the line is drawn in two pieces around it: a date 80 wide
  // centred on 300 covers 260 to 340, and the pieces stop separatorGap short of it.
  const double cx = rect.center().x();
  p.setPen(QPen(theme_.dividerColor, 1));
  p.drawLine(QPointF(rect.left() + side_, mid), QPointF(cx - ts.width() / 2 - m.separatorGap, mid));
  p.drawLine(QPointF(cx + ts.width() / 2 + m.separatorGap, mid), QPointF(rect.right() - side_, mid));
  p.setPen(c.onSurfaceVariant);
  p.setFont(topicFont_);
  p.drawStaticText(QPointF(cx - ts.width() / 2, mid - ts.height() / 2), date_);
  p.restore();
}

// text_ is prepared with font_, so the class must declare font_ first; members are initialised in
// the order of declaration.
PendingStartRow::PendingStartRow(const KivoraTheme& theme, const QString& text)
    : theme_(theme), font_(theme.text.bodySmall.font()), text_(prepared(text, font_)) {}

double PendingStartRow::height() const { return kHistoryMetrics.newerRowHeight; }

void PendingStartRow::paint(QPainter& p, const QRectF& rect) {
  p.save();
  p.setPen(theme_.colors.onSurfaceVariant);
  p.setFont(font_);
  const QSizeF ts = text_.size();
  p.drawStaticText(QPointF(rect.center().x() - ts.width() / 2, rect.center().y() - ts.height() / 2), text_);
  p.restore();
}

NewerRow::NewerRow(QWidget* viewport, bool hasNewer, bool loading, std::function<void()> newer,
                   std::function<void()> latest) {
  box_ = new QWidget(viewport);
  box_->setObjectName(QStringLiteral("history-newer"));
  auto* row = new QHBoxLayout(box_);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  if (hasNewer) {
    // While a load is under way the button gets no action, so pressing it can't ask a second time.
    newer_ = new KButton(QStringLiteral("historyNewer"), loading ? std::function<void()>() : std::move(newer),
                         KButton::Options{std::nullopt, true}, box_);
    row->addWidget(newer_);
  }
  latest_ = new KButton(QStringLiteral("historyLatest"), std::move(latest), KButton::Options{std::nullopt, true}, box_);
  row->addWidget(latest_);
  row->addStretch(1);
  box_->hide();
}

NewerRow::~NewerRow() { delete box_.data(); }

KButton* NewerRow::newerButton() const { return newer_; }
KButton* NewerRow::latestButton() const { return latest_; }

double NewerRow::height() const { return kHistoryMetrics.newerRowHeight; }

// Nothing to draw: the buttons are widgets in box_ and paint themselves.
void NewerRow::paint(QPainter&, const QRectF&) {}

void NewerRow::place(const QRectF& rect, bool visible) {
  if (!box_) return;
  // Leaves 4 pixels free above and below, so a row 40 high gives the box 32.
  box_->setGeometry(rect.adjusted(0, 4, 0, -4).toRect());
  box_->setVisible(visible);
}

}  // namespace kivora
