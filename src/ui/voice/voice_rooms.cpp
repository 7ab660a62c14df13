/*
 * Draws the call button, the empty and connecting rooms and a participant's tile, and keeps each
 * in step with the data handed to it. A new spec for a call button runs through one sync step,
 * which sets name, tooltip, enabled and checked state before the repaint. A tile takes a person
 * row, makes or drops the camera view first and then places its parts by hand, since it has no
 * layout; a resize or a layout request from a child runs the same placing again. Tiles hold the
 * voice dependencies by reference, so those must outlive them.
 */
#include "ui/voice/voice_rooms.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/brand/kivora_mascot.h"
#include "ui/call/call_media.h"
#include "ui/call/call_video_frame.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/avatar.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_button.h"
#include "ui/kit/presence_symbol.h"
#include "ui/voice/voice_deps.h"
#include "ui/voice/voice_metrics.h"
#include "ui/voice/voice_preview.h"

namespace kivora {

namespace {

// The control is one node: a button with a name, a value and a state.
class CallControlAccessible : public QAccessibleWidget {
 public:
  // The cast in control() holds because this class is registered under CallControl's class name
  // only.
  explicit CallControlAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Button) {}
  const CallControl* control() const { return static_cast<const CallControl*>(widget()); }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return control()->accessibleName();
    if (t == QAccessible::Value) return control()->valueText();
    return QAccessibleWidget::text(t);
  }
  // Enabled and checked are read from the widget at each query, so nothing here has to be kept up
  // to date. The control reports itself as checkable even while disabled.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.disabled = !control()->isEnabled();
    s.checkable = true;
    s.checked = control()->isChecked();
    return s;
  }
  // A disabled control offers no action; doAction tests the same condition again, because the
  // control can change between the two calls.
  QStringList actionNames() const override {
    return control()->isEnabled() ? QStringList{pressAction()} : QStringList{};
  }
  // Goes through click(), so an assistive press runs the same clicked handler as the mouse,
  // including the reset of the checked state. The const_cast is needed because control() hands out
  // a const pointer.
  void doAction(const QString& name) override {
    if (name == pressAction() && control()->isEnabled()) const_cast<CallControl*>(control())->click();
  }
};

QAccessibleInterface* makeCallControl(QObject* o) { return new CallControlAccessible(static_cast<QWidget*>(o)); }

// Makes one UTF-16 unit, so the icon's code point has to lie at or below U+FFFF; a higher one
// would lose its upper bits.
QString glyphText(const KIconData& icon) { return QString(QChar(char16_t(icon.codePoint()))); }

// The size is cut to whole pixels, 23.9 to 23, and held at 1 or more because QFont does not accept
// a pixel size of zero or less.
QFont glyphFont(const KIconData& icon, double size) {
  QFont f(icon.family());
  f.setPixelSize(qMax(1, int(size)));
  return f;
}

// The name chip of a tile: white text on black at 65%.
class NameChip : public QAbstractButton {
 public:
  explicit NameChip(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }
  // The tile calls this on each placing pass. The early return keeps an unchanged look from
  // setting the font again, which could send a font change, a layout request and so another pass.
  // look_ starts empty, so the first call goes through.
  void setCompact(bool compact, bool phone) {
    if (look_ == std::make_pair(compact, phone)) return;
    look_ = std::make_pair(compact, phone);
    QFont f = font();
    f.setPixelSize(compact ? 11 : (phone ? 16 : 13));
    f.setWeight(QFont::DemiBold);
    setFont(f);
  }
  // Adds 6 px on each side of the text and 3 px above and below. Text 50 px wide gives a chip of
  // 62; paintEvent takes the same 12 off again, so at its full hint the name is not elided.
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 12, metrics.height() + 6};
  }

 protected:
  // The alpha is int(0.65 * 255) = 165. The tile may make the chip narrower than its hint, and the
  // name then ends in an ellipsis.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, int(0.65 * 255)));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setPen(Qt::white);
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width() - 12);
    p.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, shown);
  }
  // The style may give the chip another font once it is shown: the tile
  // then places it again for its new width.
  void changeEvent(QEvent* e) override {
    // The tile has no layout, so updateGeometry reaches it as a LayoutRequest event, which
    // ParticipantTile::event answers by placing the parts again.
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::FontChange) updateGeometry();
  }

 private:
  std::optional<std::pair<bool, bool>> look_;
};

}  // namespace

// ---- CallControl -------------------------------------------------------------------

CallControl::CallControl(Spec spec, std::function<QString(const QString&)> t, QWidget* parent)
    : QAbstractButton(parent), spec_(std::move(spec)), t_(std::move(t)) {
  // Registered by class name, so that Qt's accessibility asks makeCallControl for the node of a
  // CallControl.
  registerKitAccessible(staticMetaObject.className(), &makeCallControl);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // A checkable button has already flipped its state when clicked arrives. Putting it back to
  // spec_.active keeps the control from showing a state the call has not reached; the next setSpec
  // brings the real one.
  connect(this, &QAbstractButton::clicked, this, [this] {
    // The checked state follows the state, not the click.
    setChecked(spec_.active);
    if (spec_.onPressed) spec_.onPressed();
  });
  sync();
}

// Replaces the whole spec; a field left at its default is not carried over from the old one.
void CallControl::setSpec(Spec spec) {
  spec_ = std::move(spec);
  sync();
}

// An empty value stays empty and is not sent through the translation.
QString CallControl::valueText() const { return spec_.value.isEmpty() ? QString() : t_(spec_.value); }

// The object name is built from the untranslated label, so it stays the same in every language,
// while name and tooltip are translated. With a value the tooltip reads "name · value".
void CallControl::sync() {
  setObjectName(QStringLiteral("call-control-") + spec_.label);
  const QString name = t_(spec_.label);
  setAccessibleName(name);
  setToolTip(spec_.value.isEmpty() ? name : name + QStringLiteral(" · ") + t_(spec_.value));
  // An empty function means there is nothing to do, and that alone decides whether the control is
  // enabled.
  setEnabled(bool(spec_.onPressed));
  setChecked(spec_.active);
  update();
}

// The icon plus its padding on both sides. Only the icon and the horizontal padding differ on a
// phone; the vertical padding is shared.
QSize CallControl::sizeHint() const {
  const bool phone = KivoraContext(this).mobile();
  const int icon = phone ? kVoicePageMetrics.controlIconPhone : kVoicePageMetrics.controlIcon;
  const int padH = phone ? kVoicePageMetrics.controlPadHPhone : kVoicePageMetrics.controlPadH;
  return {icon + 2 * padH, icon + 2 * kVoicePageMetrics.controlPadV};
}

void CallControl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KColorScheme& c = KivoraTheme::of(this).colors;
  QColor fill = c.surfaceContainerHighest;
  QColor ink = c.onSurface;
  // The order of the tests ranks the looks: danger before active, active before disabled. The
  // dimmed ink is therefore used only for a disabled control that is neither of the first two.
  if (spec_.danger) {
    fill = c.error;
    ink = c.onError;
  } else if (spec_.active) {
    fill = c.primary;
    ink = c.onPrimary;
  } else if (!isEnabled()) {
    ink.setAlphaF(0.35);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(rect()), kVoicePageMetrics.controlRadius, kVoicePageMetrics.controlRadius);
  // A 2 px pen is centred on its path, so the outline is moved in by 1 px to keep its outer half
  // inside the widget.
  if (hasFocus()) {
    p.setPen(QPen(c.primary, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kVoicePageMetrics.controlRadius,
                      kVoicePageMetrics.controlRadius);
  }
  const bool phone = KivoraContext(this).mobile();
  p.setPen(ink);
  p.setFont(glyphFont(spec_.icon, phone ? kVoicePageMetrics.controlIconPhone : kVoicePageMetrics.controlIcon));
  p.drawText(rect(), Qt::AlignCenter, glyphText(spec_.icon));
}

// ---- EmptyVoiceRoom ----------------------------------------------------------------

EmptyVoiceRoom::EmptyVoiceRoom(std::function<QString(const QString&)> t, std::function<void()> onJoin, QWidget* parent)
    : QWidget(parent), onJoin_(std::move(onJoin)) {
  setObjectName(QStringLiteral("voice-empty-room-background"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("voice-empty-room-content"));
  // Only the maximum is set, so the column can still shrink with a narrow page while the labels
  // wrap.
  content->setMaximumWidth(kVoicePageMetrics.emptyWidth);
  auto* column = new QVBoxLayout(content);
  column->setSpacing(12);
  column->addWidget(new KivoraMascot(kVoicePageMetrics.mascot, QStringLiteral("sleeping"), true, content), 0,
                    Qt::AlignHCenter);
  auto* title = new QLabel(t(QStringLiteral("voiceEmpty")), content);
  title->setObjectName(QStringLiteral("voice-empty-title"));
  QFont big = title->font();
  big.setPixelSize(22);
  big.setBold(true);
  title->setFont(big);
  title->setAlignment(Qt::AlignHCenter);
  title->setWordWrap(true);
  column->addWidget(title);
  auto* hint = new QLabel(t(QStringLiteral("voiceHint")), content);
  hint->setAlignment(Qt::AlignHCenter);
  hint->setWordWrap(true);
  setThemedTextColor(hint, &voiceMutedInk);
  column->addWidget(hint);
  KButton::Options options;
  options.icon = lineIcon(KLineGlyph::headphones);
  // The handler reads onJoin_ at the press, not when the button is made, so setOnJoin can swap the
  // action and keep the same button.
  join_ = new KButton(
      QStringLiteral("joinVoiceCall"),
      [this] {
        if (onJoin_) onJoin_();
      },
      options, content);
  join_->setObjectName(QStringLiteral("voice-empty-join"));
  column->addWidget(join_, 0, Qt::AlignHCenter);
  // Equal stretches above and below keep the content in the vertical middle.
  outer->addStretch(1);
  outer->addWidget(content, 0, Qt::AlignHCenter);
  outer->addStretch(1);
  join_->setEnabled(bool(onJoin_));
}

// The enabled state has to follow the action here as in the constructor; an empty function turns
// the button off.
void EmptyVoiceRoom::setOnJoin(std::function<void()> onJoin) {
  onJoin_ = std::move(onJoin);
  join_->setEnabled(bool(onJoin_));
}

void EmptyVoiceRoom::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const KivoraSurfaces s = KivoraSurfaces::of(this);
  // Runs from corner to corner, and is computed from the present rect at each paint so that it
  // follows a resize.
  QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
  gradient.setColorAt(0, s.base);
  gradient.setColorAt(1, s.container);
  p.fillRect(rect(), gradient);
}

// ---- ConnectingVoiceRoom -----------------------------------------------------------

ConnectingVoiceRoom::ConnectingVoiceRoom(const VoiceDeps& deps, std::function<void()> onLeave, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("voice-connecting"));
  auto* column = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  // The stretches at both ends centre the notice and the leave button as one group.
  row->addStretch(1);
  auto* notice = new QLabel(deps.t(QStringLiteral("voiceConnecting")), this);
  notice->setObjectName(QStringLiteral("voice-connecting-notice"));
  row->addWidget(notice);
  KButton::Options options;
  options.icon = lineIcon(KLineGlyph::hangUp);
  options.secondary = true;
  auto* leave = new KButton(QStringLiteral("leaveCall"), std::move(onLeave), options, this);
  leave->setObjectName(QStringLiteral("voice-connecting-leave"));
  leave_ = leave;
  row->addWidget(leave);
  row->addStretch(1);
  column->addLayout(row);
  // The clock is dereferenced here, so deps.clock must be set before this room is made.
  preview_ = new VoicePreview(deps.texts.t, *deps.clock, VoicePreview::Options{false, {}, {}}, this);
  column->addWidget(preview_, 1);
  // Stays hidden until setStates brings somebody; an empty list hides it again.
  preview_->hide();
}

void ConnectingVoiceRoom::setStates(std::vector<Json> states) {
  // Emptiness has to be read before the vector is moved into the preview on the next line.
  preview_->setVisible(!states.empty());
  preview_->setStates(std::move(states));
}

// ---- ParticipantTile ---------------------------------------------------------------

ParticipantTile::ParticipantTile(const VoiceDeps& deps, VoicePerson person, User user, int index, QWidget* parent)
    : QWidget(parent), deps_(deps), person_(std::move(person)), user_(std::move(user)), index_(index) {
  setObjectName(QStringLiteral("voice-tile-") + person_.id);
  // Chip, muted mark and avatar are all made before setPerson is called at the end, because it and
  // the placing step use them without a null test.
  auto* chip = new NameChip(this);
  chip->setObjectName(QStringLiteral("voice-tile-name"));
  chip_ = chip;
  // user_ is read at the click, so the profile opens with the newest row that setPerson stored.
  connect(chip_, &QAbstractButton::clicked, this, [this] {
    if (deps_.showProfile) deps_.showProfile(chip_, user_);
  });
  mutedMark_ = new QLabel(this);
  mutedMark_->setObjectName(QStringLiteral("voice-tile-muted"));
  mutedMark_->setText(glyphText(lineIcon(KLineGlyph::microphoneOff)));
  setThemedStyleSheet(mutedMark_, [](const KivoraTheme& theme) {
    return QStringLiteral("color: %1; background: transparent;").arg(theme.colors.error.name());
  });
  Avatar::Options options;
  options.image = user_.avatar();
  options.colorIndex = index_;
  // 48 is only a starting size; layoutParts makes the avatar again once the tile's height asks for
  // another.
  avatar_ = new Avatar(person_.name, 48, options, this);
  setPerson(person_, user_);
}

// Depends on the height alone, so the look can change with each resize; the paint and the placing
// both ask here and therefore agree.
bool ParticipantTile::compact() const { return height() < kVoicePageMetrics.tileCompactBelow; }

double ParticipantTile::avatarSize() const { return tileAvatarSize(height()); }

// The order matters: syncMedia may replace the camera view, and layoutParts then gives the new
// view its geometry.
void ParticipantTile::setPerson(VoicePerson person, User user) {
  person_ = std::move(person);
  user_ = std::move(user);
  chip_->setText(person_.name);
  chip_->setAccessibleName(person_.name);
  mutedMark_->setVisible(person_.muted);
  setAccessibleName(person_.name);
  syncMedia();
  layoutParts();
  update();
}

// Compares a key of track and stream with the one last used, and leaves the view alone when they
// match, so a change of name, mute or speaking does not restart the picture. Without a camera the
// key is empty, while track "a" with stream "b" gives "a|b".
void ParticipantTile::syncMedia() {
  const bool camera = !person_.cameraTrack.isEmpty() || !person_.cameraStream.isEmpty();
  const QString key = camera ? person_.cameraTrack + u'|' + person_.cameraStream : QString();
  if (key == mediaKey_) return;
  mediaKey_ = key;
  delete media_;
  media_ = nullptr;
  if (camera && deps_.call) {
    media_ = participantMedia(*deps_.call, person_, false, person_.id == deps_.selfId(), this);
    ++mediaCreations_;
    // A child made after its parent was shown stays hidden until it is shown itself. Lowering it
    // then keeps the chip and the muted mark above the picture.
    media_->show();
    media_->lower();
  }
  avatar_->setVisible(!media_);
}

// Places each child from the tile's present size. The chip's look is set first because its size
// hint, read further down, depends on the font.
void ParticipantTile::layoutParts() {
  const bool small = compact();
  const bool phone = KivoraContext(this).mobile();
  static_cast<NameChip*>(chip_)->setCompact(small, phone);
  if (media_) media_->setGeometry(rect());
  const double size = avatarSize();
  // Differences up to half a pixel are ignored, so small rounding in the computed size does not
  // make a new avatar.
  if (qAbs(avatar_->avatarSize() - size) > 0.5) {
    // The avatar draws at the size it was made with.
    Avatar::Options options;
    options.image = user_.avatar();
    options.colorIndex = index_;
    // isHidden tells whether the avatar itself was hidden; isVisible would also be false while the
    // page is not shown, and the new avatar would then stay hidden.
    const bool shown = !avatar_->isHidden();
    delete avatar_;
    avatar_ = new Avatar(person_.name, size, options, this);
    avatar_->setVisible(shown);
  }
  avatar_->setFixedSize(int(size), int(size));
  // Centred across, but raised by 12 px, or 4 when compact, to leave room for the chip. In a tile
  // of 320 by 180 a full-size look with an 80 px avatar puts it at x = 120 and y = 50 - 12 = 38.
  avatar_->move(int((width() - size) / 2), int((height() - size) / 2 - (small ? 4 : 12)));
  const int left = small ? 4 : 12;
  const int right = small ? 4 : 10;
  const int bottom = small ? 4 : 10;
  QFont mark(kLineFont);
  mark.setPixelSize(small ? 13 : 16);
  mutedMark_->setFont(mark);
  mutedMark_->adjustSize();
  const QSize chip = chip_->sizeHint();
  // The chip gives way to the muted mark and an 8 px gap, counted even while the mark is hidden,
  // so muting does not change the name's width. With a tile of 320 and a mark of 16 the limit is
  // 320 - 12 - 10 - 16 - 8 = 274. In a very narrow tile this falls below zero, hence the qMax on
  // the next line.
  const int chipWidth = qMin(chip.width(), width() - left - right - mutedMark_->width() - 8);
  chip_->setGeometry(left, height() - bottom - chip.height(), qMax(0, chipWidth), chip.height());
  mutedMark_->move(width() - right - mutedMark_->width(), height() - bottom - mutedMark_->height());
  // An avatar made again above lands on top of its siblings, so the chip and the mark are raised
  // last.
  chip_->raise();
  mutedMark_->raise();
}

void ParticipantTile::resizeEvent(QResizeEvent*) { layoutParts(); }

// Answers the chip's updateGeometry; the event still goes on to QWidget.
bool ParticipantTile::event(QEvent* e) {
  if (e->type() == QEvent::LayoutRequest) layoutParts();
  return QWidget::event(e);
}

void ParticipantTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const KivoraSurfaces s = KivoraSurfaces::of(this);
  p.setPen(Qt::NoPen);
  p.setBrush(s.container);
  p.drawRoundedRect(QRectF(rect()), kVoicePageMetrics.tileRadius, kVoicePageMetrics.tileRadius);
  // The ring belongs to the avatar, which is hidden while there is a camera view.
  if (media_) return;
  const double gap = compact() ? 3 : 7;
  // The ring is taken from the avatar's placed geometry, so it follows layoutParts. An 80 px
  // avatar with a gap of 7 gets a ring 94 px wide. A person who is not speaking gets a transparent
  // pen instead of a ring.
  const QRectF ring = QRectF(avatar_->geometry()).adjusted(-gap, -gap, gap, gap);
  QColor green = speakingGreen(this);
  green.setAlphaF(0.6);
  p.setPen(QPen(person_.speaking ? green : QColor(Qt::transparent), kVoicePageMetrics.tileRingWidth));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(ring);
}

}  // namespace kivora
