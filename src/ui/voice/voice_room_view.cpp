/*
 * Draws the connected voice room: a header, a gallery of participant tiles, an invite button and
 * the control bar. The constructor builds the bar's items once; setInputs then feeds in new state,
 * reuses the tiles of people who are still there, and ends by laying out the gallery and syncing
 * the bar. syncBar takes its rows from voiceControlBar and finds the widgets by id in items_ and
 * controls_. Presses on the plain buttons and call controls leave as ids through onControl_, and
 * the view waits for new inputs to show a change.
 */
#include "ui/voice/voice_room_view.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "ui/call/call_connection.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon_data.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/kit/live_badge.h"
#include "ui/voice/voice_deps.h"
#include "ui/voice/camera_device.h"
#include "ui/voice/voice_metrics.h"
#include "ui/voice/voice_sources.h"
#include "ui/voice/voice_rooms.h"

namespace kivora {

namespace {

struct ControlLook {
  const char* id;
  KLineGlyph icon;
  KLineGlyph activeIcon;
  const char* label;
  const char* activeLabel;
  bool danger;
};

// The call buttons of the bar, by id; the other items of the bar are texts
// and plain buttons.
const std::vector<ControlLook>& controlLooks() {
  // The constructor adds the buttons in this order, so it has to follow the rows of
  // voiceControlBar. Only share changes its label when active; mute and deafen change their icon
  // instead.
  static const std::vector<ControlLook> looks = {
      {"popOutCall", KLineGlyph::desktop, KLineGlyph::desktop, "popOutCall", "popOutCall", false},
      {"mute", KLineGlyph::microphone, KLineGlyph::microphoneOff, "mute", "mute", false},
      {"deafen", KLineGlyph::headphones, KLineGlyph::headphonesOff, "deafen", "deafen", false},
      {"camera", KLineGlyph::videoCamera, KLineGlyph::videoCamera, "camera", "camera", false},
      {"switchCamera", KLineGlyph::camera, KLineGlyph::camera, "switchCamera", "switchCamera", false},
      {"share", KLineGlyph::screen, KLineGlyph::screen, "shareScreen", "stopSharing", false},
      {"leaveCall", KLineGlyph::hangUp, KLineGlyph::hangUp, "leaveCall", "leaveCall", true},
  };
  return looks;
}

// The result points into the static table and stays valid. An id that is not a call button, such
// as "goLive", gives null.
const ControlLook* lookOf(const QString& id) {
  for (const ControlLook& look : controlLooks())
    if (id == QLatin1String(look.id)) return &look;
  return nullptr;
}

}  // namespace

VoiceRoomView::VoiceRoomView(const VoiceDeps& deps, std::function<void(const QString&)> onControl, QWidget* parent)
    : QWidget(parent), deps_(deps), onControl_(std::move(onControl)) {
  setObjectName(QStringLiteral("voice-room"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kVoicePageMetrics.bodyInset, kVoicePageMetrics.bodyInset, kVoicePageMetrics.bodyInset,
                             kVoicePageMetrics.bodyInset);
  column->setSpacing(kVoicePageMetrics.barGap);

  auto* header = new QHBoxLayout;
  auto* icon = new QLabel(QString(QChar(char16_t(static_cast<uint>(KLineGlyph::signal)))), this);
  QFont glyph(kLineFont);
  glyph.setPixelSize(16);
  icon->setFont(glyph);
  setThemedTextColor(icon, &voiceMutedInk);
  header->addWidget(icon);
  auto* connected = new QLabel(deps_.t(QStringLiteral("voiceConnected")), this);
  connected->setObjectName(QStringLiteral("voice-room-connected"));
  setThemedTextColor(connected, &voiceMutedInk);
  header->addWidget(connected);
  live_ = new LiveBadge(this);
  header->addWidget(live_);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("voice-room-count"));
  header->addWidget(count_);
  header->addStretch(1);
  // These are starting values until the first setInputs supplies the quality and path.
  indicator_ = new ConnectionIndicator(QStringLiteral("unknown"), QStringLiteral("sfu"), deps_.texts.t, this);
  header->addWidget(indicator_);
  KButton::Options text;
  text.secondary = true;
  auto* yours = new KButton(
      QStringLiteral("yourConnection"), [this] { press(QStringLiteral("yourConnection")); }, text, this);
  yours->setObjectName(QStringLiteral("call-your-connection"));
  header->addWidget(yours);
  column->addLayout(header);

  audit_ = new QLabel(deps_.t(QStringLiteral("platformAuditNotice")), this);
  audit_->setWordWrap(true);
  audit_->hide();
  column->addWidget(audit_);

  gallery_ = new QWidget(this);
  gallery_->setObjectName(QStringLiteral("voice-gallery"));
  // The gallery can change height while this view does not, for example when the audit notice
  // appears or the bar wraps onto another row, so its own resize events are watched too.
  gallery_->installEventFilter(this);
  column->addWidget(gallery_, 1);

  KButton::Options inviteOptions;
  inviteOptions.secondary = true;
  inviteOptions.icon = lineIcon(KLineGlyph::invite);
  invite_ = new KButton(
      QStringLiteral("inviteToVoice"), [this] { press(QStringLiteral("invite")); }, inviteOptions, this);
  invite_->setObjectName(QStringLiteral("voice-room-invite"));
  column->addWidget(invite_, 0, Qt::AlignHCenter);

  bar_ = new QWidget(this);
  bar_->setObjectName(QStringLiteral("voice-control-bar"));
  auto* wrap = new KWrapLayout(kVoicePageMetrics.barGap, kVoicePageMetrics.barGap, bar_);
  wrap->setAlignment(Qt::AlignHCenter);
  // items_ holds the widget whose visibility syncBar switches, under the id used by
  // voiceControlBar. The wrap layout places items in the order they are added.
  const auto addItem = [this, wrap](const QString& id, QWidget* w) {
    w->setObjectName(QStringLiteral("voice-bar-") + id);
    items_.insert(id, w);
    wrap->addWidget(w);
  };
  auto* micError = new QLabel(deps_.t(QStringLiteral("microphoneUnavailable")), bar_);
  setThemedTextColor(micError, [](const KivoraTheme& theme) { return theme.colors.error; });
  addItem(QStringLiteral("microphoneUnavailable"), micError);
  auto* guardian = new QWidget(bar_);
  auto* guardianRow = new QHBoxLayout(guardian);
  guardianRow->setContentsMargins(0, 0, 0, 0);
  guardianRow->addWidget(new QLabel(deps_.t(QStringLiteral("guardian_live_required")), guardian));
  guardianRow->addWidget(new KButton(
      QStringLiteral("family"), [this] { press(QStringLiteral("family")); }, text, guardian));
  addItem(QStringLiteral("guardian"), guardian);
  KButton::Options report = text;
  report.icon = lineIcon(KLineGlyph::report);
  addItem(QStringLiteral("reportStream"),
          new KButton(
              QStringLiteral("reportStream"), [this] { press(QStringLiteral("reportStream")); }, report, bar_));
  for (const ControlLook& look : controlLooks()) {
    const QString id = QString::fromLatin1(look.id);
    auto* control = new CallControl({lineIcon(look.icon), QString::fromLatin1(look.label), {}, {}, false, look.danger},
                                    deps_.texts.t, bar_);
    controls_.insert(id, control);
    // The camera button carries the arrow that picks the camera.
    QWidget* item = control;
    // For the camera, controls_ keeps the inner button and items_ the wrapper: syncBar restyles
    // the first and shows or hides the second, so button and arrow vanish together.
    if (id == QLatin1String("camera")) item = new CameraDeviceControl(control, deps_, bar_);
    addItem(id, item);
    // sources and goLive are not in controlLooks, so they are slotted in after share to keep the
    // bar's order.
    if (id == QLatin1String("share")) {
      addItem(QStringLiteral("sources"), new VoiceSourcesButton(deps_, bar_));
      KButton::Options live = text;
      live.icon = lineIcon(KLineGlyph::broadcast);
      addItem(QStringLiteral("goLive"),
              new KButton(
                  QStringLiteral("goLive"), [this] { press(QStringLiteral("goLive")); }, live, bar_));
    }
  }
  column->addWidget(bar_);
}

QList<ParticipantTile*> VoiceRoomView::tiles() const {
  QList<ParticipantTile*> out;
  for (const QString& id : order_) out << tiles_.value(id);
  return out;
}

void VoiceRoomView::press(const QString& id) {
  if (onControl_) onControl_(id);
}

// Takes the whole state at once. order_ and tiles_ must be in place before layoutTiles reads them,
// and inputs_ before syncBar does.
void VoiceRoomView::setInputs(VoiceRoomInputs inputs) {
  inputs_ = std::move(inputs);
  count_->setText(QString::number(inputs_.people.size()));
  live_->setVisible(inputs_.broadcasting);
  audit_->setVisible(inputs_.auditNotice);
  indicator_->setQuality(inputs_.quality, inputs_.path);
  invite_->setVisible(!inputs_.phone);

  QStringList order;
  QHash<QString, ParticipantTile*> kept;
  for (std::size_t i = 0; i < inputs_.people.size(); ++i) {
    const VoicePerson& person = inputs_.people[i];
    if (kept.contains(person.id)) continue;
    // A person is described here by id and name alone; for the local user, the record from deps_
    // replaces that when there is one.
    User user(Json{{"id", person.id.toStdString()}, {"display_name", person.name.toStdString()}});
    if (person.id == deps_.selfId()) {
      if (const std::optional<User> self = deps_.user()) user = *self;
    }
    // Taking the tile out of tiles_ marks it as still wanted: after the loop, what remains there
    // belongs to people who left and is deleted.
    ParticipantTile* tile = tiles_.take(person.id);
    if (tile) {
      tile->setPerson(person, user);
    } else {
      tile = new ParticipantTile(deps_, person, user, int(i), gallery_);
      ++tileCreations_;
      tile->show();
    }
    kept.insert(person.id, tile);
    order << person.id;
  }
  for (ParticipantTile* gone : std::as_const(tiles_)) delete gone;
  tiles_ = kept;
  order_ = order;
  layoutTiles();
  syncBar();
}

void VoiceRoomView::syncBar() {
  for (const VoiceBarControl& row : voiceControlBar(inputs_.bar)) {
    // Null for a row that has no widget here, such as "audioOptions"; the checks below then skip
    // it.
    QWidget* item = items_.value(row.id);
    if (CallControl* control = controls_.value(row.id)) {
      // Never null: controls_ is filled from controlLooks, so each of its ids has a look.
      const ControlLook* look = lookOf(row.id);
      CallControl::Spec spec;
      spec.icon = lineIcon(row.active ? look->activeIcon : look->icon);
      spec.label = QString::fromLatin1(row.active ? look->activeLabel : look->label);
      spec.value = row.value;
      spec.active = row.active;
      spec.danger = look->danger;
      // The handler outlives row, which belongs to a vector that ends with the loop, so it keeps
      // its own copy of the id.
      const QString id = row.id;
      // A disabled control gets no handler, so pressing it reports nothing; the other items use
      // Qt's enabled flag.
      if (row.enabled) spec.onPressed = [this, id] { press(id); };
      control->setSpec(std::move(spec));
    } else if (item) {
      item->setEnabled(row.enabled);
    }
    if (item) item->setVisible(row.shown);
  }
}

void VoiceRoomView::layoutTiles() {
  const int n = int(order_.size());
  if (n == 0) return;
  const double w = gallery_->width();
  const double h = gallery_->height();
  // The column count that gives the largest 16:9 tiles.
  int bestColumns = 1;
  double bestWidth = 0;
  // Each column count is tried with the smaller of the tile widths that the gallery's width and
  // height allow. With gaps ignored, 3 people in 1600 by 900 get 533 in one column, 800 in two and
  // 533 in three, so two columns win.
  for (int columns = 1; columns <= n; ++columns) {
    const int rows = (n + columns - 1) / columns;
    const double byWidth = (w - (columns - 1) * kVoicePageMetrics.tileGap) / columns;
    const double byHeight = ((h - (rows - 1) * kVoicePageMetrics.tileGap) / rows) * 16.0 / 9.0;
    const double tileWidth = std::min(byWidth, byHeight);
    // On a tie the fewer columns stay. If the gallery is too small even for the gaps, no width is
    // above 0 and the tiles end up with no size.
    if (tileWidth > bestWidth) {
      bestWidth = tileWidth;
      bestColumns = columns;
    }
  }
  const int rows = (n + bestColumns - 1) / bestColumns;
  const double tileWidth = std::max(0.0, bestWidth);
  const double tileHeight = tileWidth * 9.0 / 16.0;
  const double top = (h - rows * tileHeight - (rows - 1) * kVoicePageMetrics.tileGap) / 2;
  for (int i = 0; i < n; ++i) {
    const int row = i / bestColumns;
    // A last row that is not full is centred by its own count: in the example above, its single
    // 800-wide tile starts at (1600 - 800) / 2 = 400.
    const int inRow = row == rows - 1 ? n - row * bestColumns : bestColumns;
    const double left = (w - inRow * tileWidth - (inRow - 1) * kVoicePageMetrics.tileGap) / 2;
    const int col = i % bestColumns;
    tiles_.value(order_[i])->setGeometry(int(left + col * (tileWidth + kVoicePageMetrics.tileGap)),
                                         int(top + row * (tileHeight + kVoicePageMetrics.tileGap)), int(tileWidth),
                                         int(tileHeight));
  }
}

void VoiceRoomView::resizeEvent(QResizeEvent*) { layoutTiles(); }

bool VoiceRoomView::eventFilter(QObject* watched, QEvent* event) {
  // This only listens: returning the base result lets the gallery handle its resize as usual.
  if (watched == gallery_ && event->type() == QEvent::Resize) layoutTiles();
  return QWidget::eventFilter(watched, event);
}

}  // namespace kivora
