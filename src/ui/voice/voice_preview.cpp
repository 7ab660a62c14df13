/*
 * Shows who is in a voice room as a grid of cards, with optional watch and join buttons below.
 * setStates matches cards to people by user id, so a person who stays keeps the same widget, and
 * layoutCards then places the cards by hand in order_. While the widget is shown, a timer calls
 * tick, which runs the stored states through the cards again with the current time; that is how
 * rings go out and times advance without new data. The clock is held by reference and must outlive
 * the widget.
 */
#include "ui/voice/voice_preview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "model/records/user.h"
#include "ui/call/mobile_call_colors.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon_data.h"
#include "ui/kit/presence_symbol.h"
#include "ui/voice/voice_metrics.h"
#include "ui/voice/voice_preview_rules.h"
#include "ui/voice/voice_status.h"
#include "ui/voice/voice_status_icons.h"

namespace kivora {

// Builds the child widgets but leaves name and time blank and the speaking flag off; update() must
// follow, as it does in setStates, before the card shows its person.
VoicePreviewCard::VoicePreviewCard(const Json& state, std::function<QString(const QString&)> t, QWidget* parent)
    : QWidget(parent), t_(std::move(t)), state_(state) {
  const User user(object(field(state, "user")));
  setObjectName(QStringLiteral("voice-preview-") + user.id());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kVoicePreviewMetrics.cardInset, kVoicePreviewMetrics.cardInset,
                             kVoicePreviewMetrics.cardInset, kVoicePreviewMetrics.cardInset);
  column->setSpacing(kVoicePreviewMetrics.cardGap);
  Avatar::Options avatar;
  avatar.image = user.avatar();
  avatar_ = new Avatar(user.name(), kVoicePreviewMetrics.avatar, avatar, this);
  column->addStretch(1);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  name_ = new QLabel(this);
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  name_->setAlignment(Qt::AlignHCenter);
  column->addWidget(name_);
  icons_ = new VoiceStatusIcons(VoiceStatus::fromState(state), t_, kVoicePreviewMetrics.statusIcon, true, this);
  column->addWidget(icons_, 0, Qt::AlignHCenter);
  time_ = new QLabel(this);
  time_->setAlignment(Qt::AlignHCenter);
  setThemedTextColor(time_, &voiceMutedInk);
  column->addWidget(time_);
  setFixedHeight(kVoicePreviewMetrics.cardHeight);
}

QString VoicePreviewCard::name() const { return voiceStateName(state_); }

QString VoicePreviewCard::timeText() const { return time_->text(); }

// Stores the state for later repaints and resizes, then refreshes what depends on it or on the
// time. The same state with a later nowMs can give a different result, which is what tick relies
// on.
void VoicePreviewCard::update(const Json& state, qint64 nowMs) {
  state_ = state;
  speaking_ = voicePreviewSpeaking(state_, nowMs);
  const QString shownName = voiceStateName(state_);
  name_->setToolTip(shownName);
  // The label is cut to the card's inner width while the tooltip keeps the full name. qMax covers
  // a card narrower than its two insets.
  name_->setText(name_->fontMetrics().elidedText(shownName, Qt::ElideRight,
                                                 qMax(0, width() - 2 * kVoicePreviewMetrics.cardInset)));
  icons_->setStatus(VoiceStatus::fromState(state_));
  const std::optional<QString> time = voicePreviewTimeInRoom(state_, nowMs);
  time_->setText(time ? t_(QStringLiteral("voicePreviewTime")).replace(QStringLiteral("{time}"), *time) : QString());
  time_->setVisible(time.has_value());
  setAccessibleName(voicePreviewLabel(state_, nowMs, t_));
  // The two-argument update hides QWidget's own, so the base is named to ask for a repaint; the
  // ring is drawn in paintEvent, not by a child widget.
  QWidget::update();
}

void VoicePreviewCard::resizeEvent(QResizeEvent*) {
  // The name was cut for the old width, so it is cut again from the full name, not from the
  // shortened text.
  const QString shownName = voiceStateName(state_);
  name_->setText(name_->fontMetrics().elidedText(shownName, Qt::ElideRight,
                                                 qMax(0, width() - 2 * kVoicePreviewMetrics.cardInset)));
}

void VoicePreviewCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraTheme& theme = KivoraTheme::of(this);
  const User user(object(field(state_, "user")));
  // Half a pixel in on each side keeps the 1-pixel outline, which is centred on its path, inside
  // the widget.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(theme.colors.outlineVariant, 1));
  p.setBrush(mobileProfileColor(this, user.id(), callProfileAccent(&user)));
  p.drawRoundedRect(card, kVoicePreviewMetrics.cardRadius, kVoicePreviewMetrics.cardRadius);
  if (speaking_) {
    // The ring lies outside the avatar by ringGap, because child widgets paint over their parent
    // and would cover it.
    const QRectF at = QRectF(avatar_->geometry())
                          .adjusted(-kVoicePreviewMetrics.ringGap, -kVoicePreviewMetrics.ringGap,
                                    kVoicePreviewMetrics.ringGap, kVoicePreviewMetrics.ringGap);
    p.setPen(QPen(speakingGreen(this), kVoicePreviewMetrics.ringWidth));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at);
  }
}

VoicePreview::VoicePreview(std::function<QString(const QString&)> t, Clock& clock, Options options, QWidget* parent)
    : QWidget(parent), t_(std::move(t)), clock_(clock), options_(std::move(options)), ticker_(clock) {
  setObjectName(QStringLiteral("voicePreview"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* hint = new QLabel(t_(QStringLiteral("voicePreviewHint")), this);
  hint->setObjectName(QStringLiteral("voice-preview-hint"));
  hint->setAlignment(Qt::AlignHCenter);
  hint->setWordWrap(true);
  setThemedTextColor(hint, &voiceMutedInk);
  column->addWidget(hint);
  grid_ = new QWidget(this);
  grid_->setObjectName(QStringLiteral("voice-preview-grid"));
  column->addWidget(grid_, 1);
  buttons_ = new QWidget(this);
  auto* row = new QHBoxLayout(buttons_);
  row->setContentsMargins(kVoicePreviewMetrics.gridInset, kVoicePreviewMetrics.gridInset,
                          kVoicePreviewMetrics.gridInset, kVoicePreviewMetrics.gridInset);
  row->setSpacing(kVoicePreviewMetrics.buttonGap);
  KButton::Options secondary;
  secondary.secondary = true;
  watch_ = new KButton(
      QStringLiteral("watch"),
      [this] {
        // options_ is read at press time, so callbacks replaced through setOptions take effect
        // without rebuilding the button.
        if (options_.onWatch) options_.onWatch();
      },
      secondary, buttons_);
  join_ = new KButton(
      QStringLiteral("joinCall"),
      [this] {
        if (options_.onJoin) options_.onJoin();
      },
      buttons_);
  watch_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  join_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  row->addWidget(watch_, 1);
  row->addWidget(join_, 1);
  column->addWidget(buttons_);
  syncButtons();
}

void VoicePreview::setOptions(Options options) {
  options_ = std::move(options);
  syncButtons();
}

void VoicePreview::syncButtons() {
  buttons_->setVisible(options_.showActions);
  // Without onWatch the watch button disappears, while a missing onJoin leaves join in place but
  // disabled.
  watch_->setVisible(bool(options_.onWatch));
  join_->setEnabled(bool(options_.onJoin));
}

QList<VoicePreviewCard*> VoicePreview::cards() const {
  QList<VoicePreviewCard*> out;
  for (const QString& id : order_) out << cards_.value(id);
  return out;
}

void VoicePreview::setStates(std::vector<Json> states) {
  states_ = std::move(states);
  QStringList order;
  QHash<QString, VoicePreviewCard*> kept;
  const qint64 now = clock_.nowMs();
  for (const Json& state : states_) {
    const QString id = voiceStateUserId(state);
    // A repeated id gets one card. The first pass took it out of cards_, so without this check a
    // second card would be made and the first lost from kept.
    if (kept.contains(id)) continue;
    VoicePreviewCard* card = cards_.take(id);
    if (!card) {
      card = new VoicePreviewCard(state, t_, grid_);
      card->show();
    }
    card->update(state, now);
    kept.insert(id, card);
    order << id;
  }
  // Kept cards were taken out of cards_, so what is left belongs to people who are gone. Its
  // pointers dangle after the loop until the next line replaces the hash.
  for (VoicePreviewCard* gone : std::as_const(cards_)) delete gone;
  cards_ = kept;
  order_ = order;
  layoutCards();
}

void VoicePreview::tick() {
  const qint64 now = clock_.nowMs();
  for (const Json& state : states_)
    if (VoicePreviewCard* card = cards_.value(voiceStateUserId(state))) card->update(state, now);
}

void VoicePreview::layoutCards() {
  const double width = grid_->width();
  columns_ = voicePreviewColumns(width - 2 * kVoicePreviewMetrics.gridInset);
  const double cardWidth = qMax(
      0.0, (width - 2 * kVoicePreviewMetrics.gridInset - (columns_ - 1) * kVoicePreviewMetrics.gridGap) / columns_);
  for (int i = 0; i < order_.size(); ++i) {
    const int row = i / columns_;
    const int col = i % columns_;
    cards_.value(order_[i])->setGeometry(
        int(kVoicePreviewMetrics.gridInset + col * (cardWidth + kVoicePreviewMetrics.gridGap)),
        int(kVoicePreviewMetrics.gridInset + row * (kVoicePreviewMetrics.cardHeight + kVoicePreviewMetrics.gridGap)),
        int(cardWidth), kVoicePreviewMetrics.cardHeight);
  }
  // Rounds up: 5 cards in 2 columns give (5 + 1) / 2 = 3 rows, and no cards give 0. The minimum
  // height reserves room for the cards, which no layout manages.
  const int rows = (int(order_.size()) + columns_ - 1) / columns_;
  grid_->setMinimumHeight(rows > 0 ? int(2 * kVoicePreviewMetrics.gridInset + rows * kVoicePreviewMetrics.cardHeight +
                                         (rows - 1) * kVoicePreviewMetrics.gridGap)
                                   : 0);
}

void VoicePreview::resizeEvent(QResizeEvent*) { layoutCards(); }

void VoicePreview::showEvent(QShowEvent*) {
  // The timer does not run while hidden, so times and rings are brought up to date before it
  // starts.
  tick();
  layoutCards();
  ticker_.startPeriodic(1000, [this] { tick(); });
}

void VoicePreview::hideEvent(QHideEvent*) { ticker_.cancel(); }

}  // namespace kivora
