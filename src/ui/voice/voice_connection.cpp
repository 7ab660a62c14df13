/*
 * Draws the strip of a running voice connection: its state and place on top, which lead back to
 * the call when activated, and buttons for camera, screen share and leaving below. Signals from
 * the state areas and the voice engine all end in refresh, which takes a snapshot through values
 * and compares it with the one last shown. Only a difference leads to rebuild, which updates the
 * existing widgets from that snapshot. User actions go the other way, as detached coroutines on
 * the voice and navigation areas, and their results return through the same signals.
 */
#include "ui/voice/voice_connection.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/voice/camera_device.h"
#include "ui/voice/voice_metrics.h"
#include "ui/voice/voice_share.h"

namespace kivora {

namespace {

// Goes to the call's guild first and then to its channel. With guild "g1" open and the call in
// "g2", both steps run; with "g2" already open, or for a channel without a guild, only the channel
// is selected.
QCoro::Task<void> returnTo(QPointer<NavigationArea> navigation, QPointer<VoiceArea> voice) {
  if (!navigation || !voice || !voice->voiceChannel()) co_return;
  // A copy, because the voice channel can change or vanish while the guild is being selected.
  const Channel room = *voice->voiceChannel();
  if (!room.guildId().isEmpty() && room.guildId() != navigation->guildId()) {
    QCoro::Task<void> guild = navigation->selectGuild(room.guildId());
    co_await std::move(guild);
    // Navigation may have been destroyed during the wait, so the guarded pointer is checked again
    // before its next use.
    if (!navigation) co_return;
  }
  QCoro::Task<void> channel = navigation->selectChannel(room);
  co_await std::move(channel);
}

// True toggles the camera, false leaves the call. An exception is not caught here and reaches the
// code that awaits the task.
QCoro::Task<void> voiceOperation(QPointer<VoiceArea> voice, bool camera) {
  if (!voice) co_return;
  if (camera) {
    QCoro::Task<void> toggling = voice->toggleCamera();
    co_await std::move(toggling);
  } else {
    QCoro::Task<void> leaving = voice->leaveVoice();
    co_await std::move(leaving);
  }
}

}  // namespace

// Gives the channel's name, followed by its guild's name when that guild is known. Channel
// "General" in guild "Team" with the separator " / " reads "General / Team"; a channel without a
// guild, or one whose guild is not in the list, reads "General". Empty outside a voice channel.
QString voiceLocation(const VoiceDeps& deps, const QString& separator) {
  if (!deps.voice || !deps.voice->voiceChannel()) return {};
  const Channel& channel = *deps.voice->voiceChannel();
  QStringList parts{channel.name()};
  if (deps.community)
    for (const Guild& guild : deps.community->guilds())
      if (!channel.guildId().isEmpty() && guild.id() == channel.guildId()) {
        parts << guild.name();
        break;
      }
  return parts.join(separator);
}

DesktopVoiceConnection::DesktopVoiceConnection(VoiceDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("desktop-voice-connection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kVoiceStripMetrics.inset, kVoiceStripMetrics.inset / 2, kVoiceStripMetrics.inset,
                             kVoiceStripMetrics.inset / 2);
  column->setSpacing(2);
  upper_ = new QWidget(this);
  upper_->setObjectName(QStringLiteral("voice-connection-return"));
  upper_->setMinimumHeight(kVoiceStripMetrics.minUpperHeight);
  upper_->setCursor(Qt::PointingHandCursor);
  upper_->setFocusPolicy(Qt::StrongFocus);
  // A plain QWidget has no clicked signal, so its mouse and key events are caught in eventFilter.
  // The strong focus policy above lets it be reached by Tab and receive those keys.
  upper_->installEventFilter(this);
  auto* row = new QHBoxLayout(upper_);
  row->setContentsMargins(4, 2, 4, 2);
  icon_ = new QLabel(QString(QChar(char16_t(static_cast<uint>(KLineGlyph::signal)))), upper_);
  QFont glyph(kLineFont);
  glyph.setPixelSize(kVoiceStripMetrics.icon);
  icon_->setFont(glyph);
  row->addWidget(icon_);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  title_ = new QLabel(upper_);
  QFont bold = title_->font();
  bold.setPixelSize(kVoiceStripMetrics.titleSize);
  bold.setBold(true);
  title_->setFont(bold);
  texts->addWidget(title_);
  location_ = new QLabel(upper_);
  QFont small = location_->font();
  small.setPixelSize(kVoiceStripMetrics.locationSize);
  location_->setFont(small);
  location_->setMinimumWidth(0);
  // The label's own text width is ignored, so a long location cannot force the strip to grow
  // wider.
  location_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(location_);
  row->addLayout(texts, 1);
  column->addWidget(upper_);

  auto* buttons = new QHBoxLayout;
  KIcon::Options options;
  options.size = kVoiceStripMetrics.buttonIcon;
  // The button handlers copy this guarded pointer, so an operation started later finds null
  // instead of a destroyed area.
  QPointer<VoiceArea> voice = deps_.voice;
  camera_ = new KIcon(
      lineIcon(KLineGlyph::videoCamera), QStringLiteral("camera"),
      [this, voice] { detach(perform(this, [voice] { return voiceOperation(voice, true); }), "strip camera"); },
      options, this);
  camera_->setObjectName(QStringLiteral("voice-connection-camera"));
  share_ = new KIcon(
      lineIcon(KLineGlyph::screen), QStringLiteral("shareScreen"),
      [this] {
        // Also while a share runs: confirming the picker then moves the share to
        // the chosen source.
        detach(screenShareDialog(this, deps_, false), "strip share");
      },
      options, this);
  share_->setObjectName(QStringLiteral("voice-connection-share"));
  KIcon::Options danger = options;
  leave_ = new KIcon(
      lineIcon(KLineGlyph::hangUp), QStringLiteral("leaveCall"),
      [this, voice] { detach(perform(this, [voice] { return voiceOperation(voice, false); }), "strip leave"); }, danger,
      this);
  leave_->setObjectName(QStringLiteral("voice-connection-leave"));
  // The camera button carries the arrow that picks the camera.
  auto* camera = new CameraDeviceControl(camera_, deps_, this);
  camera->setObjectName(QStringLiteral("voice-connection-camera-control"));
  // One stretch before each button and one after the last give four equal gaps around the three.
  for (QWidget* b : std::initializer_list<QWidget*>{camera, share_, leave_}) {
    buttons->addStretch(1);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  column->addLayout(buttons);

  const auto changed = [this] { refresh(); };
  // Areas are optional, and a missing one is simply not connected. Several signals for one change
  // cost little, as refresh drops those that alter nothing shown.
  for (StateArea* area : std::initializer_list<StateArea*>{deps_.voice.data(), deps_.community.data(),
                                                           deps_.desktop.data(), deps_.navigation.data()})
    if (area) connect(&area->revision(), &ValueSignalBase::changed, this, changed);
  if (deps_.voice) connect(&deps_.voice->engine(), &AdaptiveVoice::notified, this, changed);
  if (deps_.notified) deps_.notified(this, changed);
  // Fills the strip for the first time; no snapshot exists yet, so this call does rebuild.
  refresh();
}

// Collects what the strip depends on into one comparable value. A state that rebuild starts to
// read must be added here too, or refresh would find two equal snapshots and skip the redraw. A
// missing area leaves its fields at their defaults, and an empty channelId stands for not being in
// a call.
VoiceConnectionValues DesktopVoiceConnection::values() const {
  VoiceConnectionValues v;
  v.languageRevision = deps_.languageRevision ? deps_.languageRevision() : 0;
  // Guild names are not part of the snapshot; this revision stands in for them, as
  // languageRevision does for translated texts.
  if (deps_.community) v.guildsRevision = deps_.community->guildsRevision();
  if (deps_.voice) {
    const VoiceArea& voice = *deps_.voice;
    if (voice.voiceChannel()) {
      v.channelId = voice.voiceChannel()->id();
      v.channelName = voice.voiceChannel()->name();
      v.guildId = voice.voiceChannel()->guildId();
    }
    v.connected = voice.engine().connected();
    v.joining = voice.joiningVoice();
    v.video = voice.video();
    v.screen = voice.screen();
    v.videoAllowed = voice.videoAllowed();
    v.stageAudience = voice.stageAudience();
  }
  if (deps_.desktop) v.capturePrivacy = deps_.desktop->capturePrivacy();
  return v;
}

void DesktopVoiceConnection::refresh() {
  VoiceConnectionValues now = values();
  if (shown_ && *shown_ == now) return;
  // Stored before rebuilding, because rebuild and stateColor both read shown_.
  shown_ = std::move(now);
  rebuild();
}

// Joining outranks connected: with both true the strip still takes the waiting colour. That colour
// is lighter on a dark theme and darker on a light one, to stay readable.
QColor DesktopVoiceConnection::stateColor() const {
  const bool connected = shown_ && shown_->connected && !shown_->joining;
  if (connected) return KivoraSurfaces::of(this).online;
  const bool dark = KivoraTheme::of(this).colors.brightness == Brightness::dark;
  return dark ? QColor(0xF3, 0xC9, 0x69) : QColor(0x78, 0x56, 0x00);
}

QString DesktopVoiceConnection::titleText() const { return title_->text(); }
QString DesktopVoiceConnection::locationText() const { return location_->text(); }

// Expects shown_ to be set, as refresh guarantees. Widgets are updated in place rather than
// recreated, so focus and connections survive.
void DesktopVoiceConnection::rebuild() {
  ++rebuilds_;
  const VoiceConnectionValues& v = *shown_;
  const bool inVoice = !v.channelId.isEmpty();
  setVisible(inVoice);
  // Outside a call the strip is hidden and its old texts stay as they were; the next call
  // overwrites them.
  if (!inVoice) return;
  const bool connected = v.connected && !v.joining;
  // Under capture privacy the placeholder replaces the location before it is used, which keeps the
  // real names out of the tooltip and the accessible name as well.
  const QString location = v.capturePrivacy ? deps_.t(QStringLiteral("hiddenPreview")) : voiceLocation(deps_);
  title_->setText(deps_.t(connected ? QStringLiteral("voiceConnected") : QStringLiteral("voiceConnecting")));
  location_->setText(location);
  upper_->setToolTip(deps_.t(QStringLiteral("returnToCall")) + QStringLiteral(" · ") + location);
  upper_->setAccessibleName(upper_->toolTip());
  const QColor colour = stateColor();
  for (QLabel* l : {icon_, title_}) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
  }
  camera_->setColor(v.video ? std::optional<QColor>(KivoraTheme::of(this).colors.primary) : std::nullopt);
  // A camera that is already on keeps its button even when video is no longer allowed, so it can
  // still be turned off. With videoAllowed false and video true the button is enabled; after
  // switching off it is disabled. The share button follows the same rule with screen.
  camera_->setEnabled(connected && !v.stageAudience && (v.videoAllowed || v.video));
  share_->setColor(v.screen ? std::optional<QColor>(KivoraTheme::of(this).colors.primary) : std::nullopt);
  share_->setEnabled(connected && !v.stageAudience && (v.videoAllowed || v.screen));
  leave_->setColor(KivoraTheme::of(this).colors.error);
  // Leaving stays possible while the connection is still being made, so a join that hangs can be
  // given up.
  leave_->setEnabled(true);
  update();
}

void DesktopVoiceConnection::returnToVoice() {
  QPointer<NavigationArea> navigation = deps_.navigation;
  QPointer<VoiceArea> voice = deps_.voice;
  // The lambda captures the guarded copies instead of this, so the navigation does not depend on
  // the strip still existing.
  detach(perform(this, [navigation, voice] { return returnTo(navigation, voice); }), "return to voice");
}

bool DesktopVoiceConnection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == upper_) {
    // Acting on the release of the left button leaves other buttons alone. Returning true ends the
    // event here; what is not handled goes on to the base class.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      returnToVoice();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Gives the keyboard the same way back to the call as a click.
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        returnToVoice();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DesktopVoiceConnection::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Paints the rounded background; the labels and buttons are child widgets and draw themselves
  // over it.
  p.setBrush(KivoraSurfaces::of(this).low);
  p.drawRoundedRect(QRectF(rect()), kVoiceStripMetrics.radius, kVoiceStripMetrics.radius);
}

}  // namespace kivora
