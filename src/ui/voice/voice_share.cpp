/*
 * Lets the user choose a screen or window and starts the share through the voice area. The dialog
 * function checks whether sharing is open to this user and then shows the picker, which lists the
 * sources again every second. Each choice changes the picker's fields and ends in one sync step
 * that rebuilds the tiles and sets the controls from those fields. Confirming copies the choices
 * into a coroutine that stops a running share, starts the new one and reports back through the
 * done callback. The coroutines hold guarded pointers and test them after waiting, since picker
 * and voice area can go away meanwhile.
 */
#include "ui/voice/voice_share.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/call/call_sheet.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/image_decoder.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_toast.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/voice/voice_metrics.h"

namespace kivora {

namespace {

constexpr int kRefreshMs = 1000;
// Twice the tile's width, so the picture still has enough pixels on a display that scales by two.
constexpr int kThumbnailWidth = 360;
constexpr int kTileWidth = 180;
constexpr int kTileHeight = 130;

// The desktop's quality labels are the same in every language.
QString qualityLabel(const QString& quality) {
  // A quality that matches neither test gets the 720p label.
  if (quality == QLatin1String("1080p60")) return QStringLiteral("1080p · 60 FPS");
  if (quality == QLatin1String("1080p30")) return QStringLiteral("1080p · 30 FPS");
  return QStringLiteral("720p · 30 FPS");
}

// Here too an unknown quality falls back to the standard mode, so a chip always has a text.
QString phoneModeKey(const QString& quality) {
  if (quality == QLatin1String("480p30")) return QStringLiteral("streamPerformance");
  if (quality == QLatin1String("1080p60")) return QStringLiteral("streamHigh");
  return QStringLiteral("streamStandard");
}

// %3 is used twice, for the checked background and for the focus border, so both take the primary
// colour. The order of the arguments has to match the numbers.
QString chipSheet(const KivoraTheme& theme) {
  const KColorScheme& c = theme.colors;
  return QStringLiteral(
             "QPushButton { border: 1px solid %1; border-radius: 8px; padding: 4px 10px; color: %2; background: "
             "transparent; } QPushButton:checked { background: %3; color: %4; } QPushButton:focus { border: 2px "
             "solid %3; } QPushButton:disabled { color: %5; }")
      .arg(c.outlineVariant.name(), c.onSurface.name(), c.primary.name(), c.onPrimary.name(),
           c.onSurfaceVariant.name());
}

// Auto-default is turned off because such a button in a QDialog can take Enter although the user
// did not move to it.
QPushButton* chip(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setCheckable(true);
  b->setAutoDefault(false);
  b->setFocusPolicy(Qt::StrongFocus);
  setThemedStyleSheet(b, &chipSheet);
  return b;
}

// A source: its picture over its name; chosen with a ring.
class SourceTile : public QAbstractButton {
 public:
  SourceTile(QString name, QWidget* parent) : QAbstractButton(parent) {
    setText(std::move(name));
    setAccessibleName(text());
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(kTileWidth, kTileHeight);
    setCursor(Qt::PointingHandCursor);
  }
  // Called when a decode finishes, often after the tile is already on screen, so it repaints by
  // itself.
  void setPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
  }

 protected:
  // Arrows and Enter belong to the picker, which moves along the tiles.
  void keyPressEvent(QKeyEvent* e) override {
    // An ignored key event travels on to the parent widgets and so reaches the picker.
    // QAbstractButton would otherwise use the arrows to move the focus by its own rules. Space is
    // left to the base class, which presses the button.
    switch (e->key()) {
      case Qt::Key_Left:
      case Qt::Key_Right:
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        e->ignore();
        return;
      default:
        QAbstractButton::keyPressEvent(e);
    }
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KColorScheme& c = KivoraTheme::of(this).colors;
    // With the fixed 180 by 130 tile the frame is 176 by 126, starting at 2. The picture area
    // inside it is 164 by 94, and the name sits from y = 106 to 124, 4 px below the picture.
    const QRectF frame = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Focus alone colours the thin frame; only the chosen tile gets the 3 px ring, so the two can
    // be told apart.
    p.setPen(QPen(isChecked() || hasFocus() ? c.primary : c.outlineVariant, isChecked() ? 3 : 1));
    p.setBrush(c.surfaceContainerHigh);
    p.drawRoundedRect(frame, 8, 8);
    const QRectF pictureRect = frame.adjusted(6, 6, -6, -26);
    if (!picture_.isNull()) {
      // Keeps the picture's shape and centres it: 1920 by 1080 becomes 164 by 92.25 in the 164 by
      // 94 area.
      const QSizeF fitted = QSizeF(picture_.size()).scaled(pictureRect.size(), Qt::KeepAspectRatio);
      const QRectF at(pictureRect.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
      p.drawImage(at, picture_);
    } else {
      p.fillRect(pictureRect, c.surfaceContainerLowest);
    }
    p.setPen(c.onSurface);
    const QRectF label(frame.left() + 6, frame.bottom() - 22, frame.width() - 12, 18);
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, int(label.width())));
  }

 private:
  QImage picture_;
};

}  // namespace

// 720p30 is always offered and comes first. At most one more is added, the limit itself: "1080p60"
// gives 720p30 and 1080p60. Any other limit leaves 720p30 alone.
QStringList shareQualities(const Json& limits) {
  QStringList out{QStringLiteral("720p30")};
  const QString max = stringAt(limits, "max_screen");
  if (max == QLatin1String("1080p60")) out << max;
  if (max == QLatin1String("1080p30")) out << max;
  return out;
}

// The order is the order of the chips. All three are listed whatever the limit is; the picker
// turns 1080p60 off when the limit does not name it.
QStringList phoneShareModes() {
  return {QStringLiteral("720p30"), QStringLiteral("480p30"), QStringLiteral("1080p60")};
}

// Compares by position, so a changed order counts as a change too, which matters because screens
// are numbered by their place. New thumbnails do not count: they reach the tiles through the
// decode callback.
bool shareSourcesChanged(const std::vector<DesktopCaptureSource>& shown, const std::vector<DesktopCaptureSource>& next) {
  if (shown.size() != next.size()) return true;
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (shown[i].id != next[i].id || shown[i].type != next[i].type) return true;
  return false;
}

// The parameters are taken by value, because the coroutine goes on after its caller's locals are
// gone.
QCoro::Task<void> startChosenShare(QPointer<VoiceArea> voice, ShareChoice choice, bool broadcast) {
  if (!voice) co_return;
  if (voice->call()) {
    // A direct call's share toggles: a running one stops first.
    if (voice->screen()) {
      QCoro::Task<void> stopping = voice->toggleCallScreen();
      co_await std::move(stopping);
      // The voice area can be destroyed while the stop is awaited, so the guarded pointer is
      // tested again before it is used.
      if (!voice) co_return;
    }
    // A direct call takes only audio, quality and source; broadcast and the title play no part on
    // this path.
    QCoro::Task<void> starting = voice->toggleCallScreen(choice.audio, choice.quality, choice.source);
    co_await std::move(starting);
    co_return;
  }
  if (voice->screen()) {
    // The picker opened over a running share: the running one stops and the
    // chosen one starts, rather than the confirm only stopping it.
    QCoro::Task<void> stopping = voice->share();
    co_await std::move(stopping);
    if (!voice) co_return;
  }
  ShareRequest request;
  request.audio = choice.audio;
  request.broadcast = broadcast;
  request.quality = choice.quality;
  request.source = choice.source;
  request.title = choice.title;
  // A call of share() with a request starts a share, while the call without one above ended the
  // running one.
  QCoro::Task<void> starting = voice->share(request);
  co_await std::move(starting);
}

ScreenSharePicker::ScreenSharePicker(VoiceDeps deps, bool broadcast, bool phone, std::function<void(bool)> done,
                                     QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), broadcast_(broadcast), phone_(phone), done_(std::move(done)) {
  setObjectName(QStringLiteral("screenSharePicker"));
  // The clock has to be in place before startPeriodic at the end of the constructor.
  refresher_.setClock(*deps_.clock);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(10);
  auto* title = new QLabel(deps_.t(phone_       ? QStringLiteral("streamSettings")
                                   : broadcast_ ? QStringLiteral("goLive")
                                                : QStringLiteral("shareScreen")),
                           this);
  QFont big = title->font();
  big.setPixelSize(18);
  big.setBold(true);
  title->setFont(big);
  column->addWidget(title);
  // The title field exists only for a broadcast from the desktop; confirm has to cope with its
  // absence.
  if (broadcast_ && !phone_) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("share-stream-title"));
    field->setPlaceholderText(deps_.t(QStringLiteral("streamTitle")));
    field->setAccessibleName(deps_.t(QStringLiteral("streamTitle")));
    titleField_ = field;
    column->addWidget(field);
  }
  chips_ = new QWidget(this);
  auto* chipRow = new QHBoxLayout(chips_);
  chipRow->setContentsMargins(0, 0, 0, 0);
  for (const char* kind : {"screen", "window"}) {
    QPushButton* b = chip(deps_.t(QString::fromLatin1(kind)), chips_);
    b->setObjectName(QStringLiteral("share-kind-") + QLatin1String(kind));
    // The kind is kept as its own string for the handler; the object name carries the same word,
    // and sync finds the checked chip by it.
    const QString k = QString::fromLatin1(kind);
    connect(b, &QPushButton::clicked, this, [this, k] { setKind(k); });
    chipRow->addWidget(b);
  }
  chipRow->addStretch(1);
  column->addWidget(chips_);
  grid_ = new QWidget(this);
  grid_->setObjectName(QStringLiteral("share-sources"));
  // The layout installs itself on the grid. sync casts grid_->layout() back to KWrapLayout, so the
  // type must stay the same.
  new KWrapLayout(8, 8, grid_);
  column->addWidget(grid_, 1);
  empty_ = new QLabel(deps_.t(QStringLiteral("noDevices")), this);
  empty_->setObjectName(QStringLiteral("share-no-sources"));
  empty_->setAlignment(Qt::AlignCenter);
  column->addWidget(empty_);
  auto* audioRow = new QHBoxLayout;
  auto* audioLabel = new QLabel(deps_.t(QStringLiteral("systemAudio")), this);
  audioRow->addWidget(audioLabel, 1);
  audioSwitch_ = new KSwitch(false, this);
  audioSwitch_->setObjectName(QStringLiteral("share-system-audio"));
  audioSwitch_->setAccessibleName(audioLabel->text());
  // Marks the audio as the user's own decision, after which choosing a source no longer turns it
  // on. sync blocks this signal when it sets the switch itself.
  connect(audioSwitch_, &KSwitch::toggled, this, [this](bool on) {
    audioTouched_ = true;
    audio_ = on;
  });
  audioRow->addWidget(audioSwitch_);
  column->addLayout(audioRow);
  audioHint_ = new QLabel(this);
  audioHint_->setWordWrap(true);
  setThemedTextColor(audioHint_, &voiceMutedInk);
  column->addWidget(audioHint_);
  qualities_ = new QWidget(this);
  auto* qualityRow = new QHBoxLayout(qualities_);
  qualityRow->setContentsMargins(0, 0, 0, 0);
  // Without a voice area the limits are an empty object, and the desktop list is then worked out
  // from that.
  const Json limits = deps_.voice ? deps_.voice->voiceLimits() : Json::object();
  const QStringList offered = phone_ ? phoneShareModes() : shareQualities(limits);
  for (const QString& quality : offered) {
    QPushButton* b = chip(phone_ ? deps_.t(phoneModeKey(quality)) : qualityLabel(quality), qualities_);
    b->setObjectName(QStringLiteral("share-quality-") + quality);
    // On a phone the highest mode stays visible but is enabled only when the limit names exactly
    // this quality.
    if (phone_ && quality == QLatin1String("1080p60")) b->setEnabled(stringAt(limits, "max_screen") == quality);
    connect(b, &QPushButton::clicked, this, [this, quality, b] {
      if (b->isEnabled()) setQuality(quality);
    });
    qualityRow->addWidget(b);
  }
  qualityRow->addStretch(1);
  column->addWidget(qualities_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  KButton::Options secondary;
  secondary.secondary = true;
  cancel_ = new KButton(QStringLiteral("cancel"), [this] { cancel(); }, secondary, this);
  cancel_->setObjectName(QStringLiteral("share-cancel"));
  confirm_ = new KButton(phone_       ? QStringLiteral("streamDesktopAvailable")
                         : broadcast_ ? QStringLiteral("goLive")
                                      : QStringLiteral("shareScreen"),
                         [this] { confirm(); }, this);
  confirm_->setObjectName(QStringLiteral("share-confirm"));
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  column->addLayout(buttons);
  // The first sync puts the controls into their starting state before a list has arrived; the
  // first refresh then runs at once instead of a second later.
  sync();
  refresh();
  QPointer<ScreenSharePicker> self(this);
  refresher_.startPeriodic(kRefreshMs, [self] {
    if (self) self->refresh();
  });
}

// Stops the timer with the picker, whichever way it is closed.
ScreenSharePicker::~ScreenSharePicker() { refresher_.cancel(); }

// Allows one listing at a time. If a listing takes 2.5 s, the ticks at 1 s and 2 s are dropped,
// and the next one after it starts a new listing.
void ScreenSharePicker::refresh() {
  if (loading_) return;
  loading_ = true;
  detach(load(QPointer<ScreenSharePicker>(this), deps_.voice), "share sources");
}

// Works through the guarded pointer and not through this, because the picker can be closed while
// the engine is still listing.
QCoro::Task<void> ScreenSharePicker::load(QPointer<ScreenSharePicker> self, QPointer<VoiceArea> voice) {
  if (!voice) co_return;
  std::vector<DesktopCaptureSource> sources;
  bool failed = false;
  // The failure is only noted here, so that both outcomes pass the same test of self and the same
  // reset of loading_ below.
  try {
    QCoro::Task<std::vector<DesktopCaptureSource>> listing = voice->engine().sources();
    sources = co_await std::move(listing);
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  self->loading_ = false;
  if (failed) {
    // Before a first list the source area says so; later failures leave
    // the tiles as they are.
    if (!self->loaded_) {
      self->empty_->setText(self->deps_.t(QStringLiteral("error")));
      self->empty_->show();
    }
    co_return;
  }
  self->loaded_ = true;
  // An earlier failure may have put the error text here, so the usual notice is set again after
  // each list that arrives.
  self->empty_->setText(self->deps_.t(QStringLiteral("noDevices")));
  self->showSources(std::move(sources));
}

void ScreenSharePicker::showSources(std::vector<DesktopCaptureSource> sources) {
  // Has to be worked out before sources_ is replaced further down.
  const bool changed = shareSourcesChanged(sources_, sources);
  // A picture is decoded once per new bytes; the old one stays meanwhile.
  for (const DesktopCaptureSource& source : sources) {
    // True only if the bytes are unchanged and a decoded picture is stored. A source whose decode
    // failed or is not finished is therefore decoded again with the next list.
    bool same = false;
    for (const DesktopCaptureSource& old : sources_)
      if (old.id == source.id && old.thumbnail == source.thumbnail) same = pictures_.contains(source.id);
    if (same || source.thumbnail.isEmpty()) continue;
    QPointer<ScreenSharePicker> self(this);
    const QString id = source.id;
    decodeImageBytesAsync(source.thumbnail, KImageFit::contain, kThumbnailWidth, std::nullopt, this,
                          [self, id](DecodedImage decoded) {
                            // A null image means the decode failed; the earlier picture then
                            // stays.
                            if (!self || decoded.image.isNull()) return;
                            // Stored even when no tile exists, as for a source of the other kind;
                            // sync takes it from here when it makes that tile.
                            self->pictures_.insert(id, decoded.image);
                            if (auto* tile = static_cast<SourceTile*>(self->tiles_.value(id))) tile->setPicture(decoded.image);
                          });
  }
  sources_ = std::move(sources);
  // A chosen source that went away (a window closed) is no longer chosen;
  // one of the same id but another type is not the same source.
  if (chosen_) {
    bool present = false;
    for (const DesktopCaptureSource& source : sources_)
      present = present || (source.id == *chosen_ && source.type == chosenType_);
    if (!present) {
      // With no source chosen, sync also turns off the confirm button and the audio switch.
      chosen_.reset();
      audio_ = false;
      sync();
    }
  }
  // An unchanged list does not touch the tiles, so the refresh each second costs no rebuild.
  if (changed) sync();
}

QWidget* ScreenSharePicker::emptyNotice() const { return empty_; }

// Follows the order of sources_, because the hash has none. Sources of the other kind have no tile
// and are left out, so the arrow keys move only among the shown ones.
QList<QWidget*> ScreenSharePicker::tiles() const {
  QList<QWidget*> out;
  for (const DesktopCaptureSource& source : sources_)
    if (QWidget* tile = tiles_.value(source.id)) out << tile;
  return out;
}

void ScreenSharePicker::setKind(const QString& kind) {
  // The click has already flipped the chip of the current kind, so sync checks it again. The
  // chosen source stays.
  if (kind == kind_) {
    sync();
    return;
  }
  kind_ = kind;
  // A source of the old kind would no longer be visible, so the choice is dropped, and the audio
  // goes back to following the next choice.
  chosen_.reset();
  audio_ = false;
  audioTouched_ = false;
  sync();
}

// Only tiles of the current kind can be clicked, so kind_ is the type of the chosen source. Audio
// comes on with the choice until the user has set it: turned off once, it stays off for another
// source of this kind, and a change of kind starts over.
void ScreenSharePicker::choose(const QString& sourceId) {
  chosen_ = sourceId;
  chosenType_ = kind_;
  if (!audioTouched_) audio_ = true;
  sync();
}

// Counts as the user's decision, just like the switch, and also brings the switch to the new
// value.
void ScreenSharePicker::setAudio(bool on) {
  audioTouched_ = true;
  audio_ = on;
  sync();
}

void ScreenSharePicker::setQuality(const QString& quality) {
  // The value is not compared with the offered ones; one without a chip leaves all chips
  // unchecked.
  quality_ = quality;
  sync();
}

// Brings all controls in line with the fields and can be called at any time. setChecked does not
// send clicked, so the handlers of chips and tiles do not call back into it.
void ScreenSharePicker::sync() {
  for (QPushButton* b : chips_->findChildren<QPushButton*>())
    b->setChecked(b->objectName() == QStringLiteral("share-kind-") + kind_);
  for (QPushButton* b : qualities_->findChildren<QPushButton*>())
    b->setChecked(b->objectName() == QStringLiteral("share-quality-") + quality_);
  // Tiles still wanted move from tiles_ to kept; what remains in tiles_ afterwards has lost its
  // source or belongs to the other kind.
  QHash<QString, QWidget*> kept;
  auto* wrap = static_cast<KWrapLayout*>(grid_->layout());
  // Counts screens by their place in the list. If the first of two screens goes away, "2" becomes
  // "1", which is why a kept tile gets its text again.
  int screenNumber = 0;
  for (const DesktopCaptureSource& source : sources_) {
    if (source.type != kind_) continue;
    const QString label = source.type == QLatin1String("screen")
                              ? deps_.t(QStringLiteral("screen")) + u' ' + QString::number(++screenNumber)
                              : source.name;
    QWidget* tile = tiles_.take(source.id);
    if (tile) static_cast<QAbstractButton*>(tile)->setText(label);
    if (!tile) {
      auto* made = new SourceTile(label, grid_);
      made->setObjectName(QStringLiteral("share-source-") + source.id);
      // A picture decoded earlier is shown at once, as after a change to the other kind and back.
      if (pictures_.contains(source.id)) made->setPicture(pictures_.value(source.id));
      const QString id = source.id;
      connect(made, &QAbstractButton::clicked, this, [this, id] { choose(id); });
      wrap->addWidget(made);
      tile = made;
    }
    static_cast<QAbstractButton*>(tile)->setChecked(chosen_ && *chosen_ == source.id);
    kept.insert(source.id, tile);
  }
  // A click on a tile also leads here through choose, but that changes neither the list nor the
  // kind, so the clicked tile is never deleted within its own handler.
  for (QWidget* gone : std::as_const(tiles_)) delete gone;
  tiles_ = kept;
  empty_->setVisible(tiles_.isEmpty());
  audioSwitch_->setEnabled(chosen_.has_value());
  {
    // Without the blocker a toggled signal from setValue would set audioTouched_, and choosing a
    // source would no longer turn the audio on.
    const QSignalBlocker quiet(audioSwitch_);
    audioSwitch_->setValue(audio_);
  }
  audioHint_->setText(deps_.t(kind_ == QLatin1String("window") ? QStringLiteral("shareAudioWindowHint")
                                                                : QStringLiteral("shareAudioScreenHint")));
  // The phone sheet lists no sources and never starts a share.
  confirm_->setEnabled(!phone_ && chosen_.has_value());
  chips_->setVisible(!phone_);
  grid_->setVisible(!phone_);
  // Has to come after the line that shows the notice for an empty set of tiles, or the phone sheet
  // would show it.
  if (phone_) empty_->hide();
}

// Tests again what the button's enabled state already says, so a direct call without a source does
// nothing.
void ScreenSharePicker::confirm() {
  if (!chosen_ || phone_) return;
  ShareChoice choice;
  choice.source = *chosen_;
  choice.audio = audio_;
  choice.quality = quality_;
  // The field is null unless this is a desktop broadcast. A title of blanks alone is left out, and
  // other titles are trimmed.
  if (auto* field = qobject_cast<QLineEdit*>(titleField_); field && !field->text().trimmed().isEmpty())
    choice.title = field->text().trimmed();
  // The step gets copies of the choices, so a change in the picker while the share starts does not
  // affect it.
  QPointer<ScreenSharePicker> self(this);
  const bool broadcast = broadcast_;
  detach(perform(this, [self, choice, broadcast] { return shareStep(self, choice, broadcast); }), "share");
}

QCoro::Task<void> ScreenSharePicker::shareStep(QPointer<ScreenSharePicker> self, ShareChoice choice, bool broadcast) {
  if (!self) co_return;
  QPointer<VoiceArea> voice = self->deps_.voice;
  // Read before the wait, because the call may have ended by the time the share has started.
  const bool inCall = voice && voice->call();
  QCoro::Task<void> sharing = startChosenShare(voice, choice, broadcast);
  // A failure ends the step here: perform shows it and the picker stays
  // open with its choices.
  co_await std::move(sharing);
  if (!self) co_return;
  // The toast appears only when audio was asked for outside a direct call and the voice area
  // reports it missing; the share itself goes on.
  if (!inCall && choice.audio && voice && voice->screenAudioMissing())
    if (KToasts* toasts = KToasts::of(self->window())) toasts->show(self->deps_.t(QStringLiteral("shareAudioUnavailable")));
  // The timer stops before done_ runs, and done_ comes last because it closes the dialog that
  // holds the picker.
  self->refresher_.cancel();
  if (self->done_) self->done_(true);
}

// Reports false, so the caller can tell this from a started share.
void ScreenSharePicker::cancel() {
  refresher_.cancel();
  if (done_) done_(false);
}

void ScreenSharePicker::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    cancel();
    return;
  }
  QList<QWidget*> shown = tiles();
  // Gives -1 when the focus is not on a tile; the tile keys are then left to the base class.
  const int at = shown.indexOf(focusWidget());
  if (at >= 0 && (e->key() == Qt::Key_Right || e->key() == Qt::Key_Down || e->key() == Qt::Key_Left ||
                  e->key() == Qt::Key_Up)) {
    // Up and Down move by one tile like Left and Right, not by a row. The bound stops at the ends:
    // with three tiles, Right on index 2 gives qBound(0, 3, 2) = 2. As at is not negative, the
    // list has at least one tile.
    const int step = (e->key() == Qt::Key_Right || e->key() == Qt::Key_Down) ? 1 : -1;
    shown[qBound(0, at + step, int(shown.size()) - 1)]->setFocus(Qt::TabFocusReason);
    return;
  }
  if (at >= 0 && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
    // Uses click(), so the keyboard takes the same path through choose as the mouse.
    static_cast<QAbstractButton*>(shown[at])->click();
    return;
  }
  QWidget::keyPressEvent(e);
}

QCoro::Task<void> screenShareDialog(QPointer<QWidget> context, VoiceDeps deps, bool broadcast) {
  // Ends without a dialog if there is no widget to show it over or no voice area; the audience of
  // a stage gets none either.
  if (!context || !deps.voice) co_return;
  if (deps.voice->stageAudience()) co_return;
  // Where video is not allowed, a notice with a way to the family page takes the picker's place.
  if (!deps.voice->videoAllowed()) {
    QPointer<NavigationArea> navigation = deps.navigation;
    const QString notice = deps.t(QStringLiteral("guardian_live_required"));
    KDialogBuilder builder = [notice, navigation](KDialogHost& dialog) -> QWidget* {
      QPointer<KDialogHost> host(&dialog);
      // The dialog closes before the page opens. Both pointers are guarded because the handler
      // runs long after this builder has returned.
      auto* family = new KButton(QStringLiteral("family"), [host, navigation] {
        if (host) host->close(std::nullopt);
        if (navigation) navigation->open(QStringLiteral("family"));
      }, &dialog);
      family->setObjectName(QStringLiteral("share-guardian-family"));
      auto* body = new QLabel(notice, &dialog);
      body->setWordWrap(true);
      return kDialogCard(dialog, notice, false, body, {family});
    };
    QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
    co_await std::move(shown);
    co_return;
  }
  // Read once before the dialog opens, so the picker keeps its phone or desktop form as long as it
  // is open.
  const bool phone = KivoraContext(context).mobile();
  KDialogBuilder builder = [deps, broadcast, phone](KDialogHost& dialog) -> QWidget* {
    QPointer<KDialogHost> host(&dialog);
    // Both ways out of the picker, shared or cancelled, close the dialog through this callback.
    // The result is not read here, because the picker has already started the share itself.
    auto* picker = new ScreenSharePicker(deps, broadcast, phone, [host](bool shared) {
      if (host) host->close(std::any(shared));
    }, &dialog);
    picker->setMinimumSize(phone ? 360 : 620, 420);
    return picker;
  };
  QCoro::Task<std::optional<std::any>> shown = showKivoraDialog(std::move(builder), context);
  co_await std::move(shown);
}

}  // namespace kivora
