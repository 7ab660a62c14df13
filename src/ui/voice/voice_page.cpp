/*
 * Keeps the widgets of one voice room in step with the state areas. A change signal only requests
 * a frame; evaluate() then compares a fresh snapshot and the participants with the last ones and
 * calls rebuild() on a difference or when forced_ is set. rebuild() takes the desktop or the phone
 * path, which picks a View for showBody(); the body widget is kept while the view stays the same
 * and is fed new data. User actions run the other way, as tasks on guarded pointers, and their
 * results come back as state changes.
 */
#include "ui/voice/voice_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "model/async/frame_scheduler.h"
#include "state/community/community_area.h"
#include "state/desktop/desktop_area.h"
#include "state/messages/messages_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "services/calls/call_adaptation.h"
#include "ui/call/call_connection.h"
#include "ui/chat/report_dialog.h"
#include "ui/design/kivora_context.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/perform.h"
#include "ui/shell_neighbours.h"
#include "ui/voice/voice_metrics.h"
#include "ui/voice/voice_preview.h"
#include "ui/voice/voice_room_view.h"
#include "ui/voice/voice_rooms.h"
#include "ui/voice/voice_share.h"
#include "ui/voice/voice_stage.h"
#include "ui/voice/voice_status.h"

namespace kivora {

namespace {

using VoiceOperation = std::function<QCoro::Task<void>(VoiceArea&)>;

// Both parameters are taken by value so that they live in the coroutine frame: a capturing
// operation has to outlast the task it returned. With the area already gone, the task ends without
// doing anything.
QCoro::Task<void> onVoiceArea(QPointer<VoiceArea> voice, VoiceOperation operation) {
  if (!voice) co_return;
  QCoro::Task<void> running = operation(*voice);
  co_await std::move(running);
}

// Shows the room's channel in the sidebar and header: its guild first when
// another one is open.
QCoro::Task<void> selectRoom(QPointer<NavigationArea> navigation, Channel room) {
  if (!navigation) co_return;
  // A room without a guild id goes straight to the channel step, as does one whose guild is
  // already open.
  if (!room.guildId().isEmpty() && room.guildId() != navigation->guildId()) {
    QCoro::Task<void> guild = navigation->selectGuild(room.guildId());
    co_await std::move(guild);
    // The area can be destroyed while the guild selection is suspended; the QPointer then reads
    // null and the channel step is dropped.
    if (!navigation) co_return;
  }
  QCoro::Task<void> channel = navigation->selectChannel(room);
  co_await std::move(channel);
}

// Runs `then` after the room has become the open channel, or at once when it already is. If the
// page was destroyed in the meantime, the selection still completes but `then` is skipped.
QCoro::Task<void> openRoomChatOf(QPointer<VoicePage> page, QPointer<NavigationArea> navigation, Channel room,
                                 std::function<void()> then) {
  if (!navigation) co_return;
  if (navigation->channelId() != room.id()) {
    QCoro::Task<void> selecting = selectRoom(navigation, room);
    co_await std::move(selecting);
  }
  if (page && then) then();
}

QCoro::Task<void> watchRoom(QPointer<VoiceArea> voice, Channel room) {
  if (!voice) co_return;
  // Muted before the join starts, so the join already runs muted.
  voice->setSelfMute(true);
  QCoro::Task<void> joining = voice->joinVoice(room);
  co_await std::move(joining);
}

// A channel with no entry gives an empty vector, so callers can test empty() without asking
// whether the channel is known.
std::vector<Json> statesOf(const VoiceArea& voice, const QString& channelId) {
  const auto found = voice.voiceStates().constFind(channelId);
  return found == voice.voiceStates().constEnd() ? std::vector<Json>{} : found->records();
}

}  // namespace

VoicePage::VoicePage(VoiceDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("voicePage"));
  // The clock is dereferenced here without a test, so the page can't be built without one.
  speakingTimer_.setClock(*deps_.clock);
  frames_ = std::make_unique<FrameScheduler>(*deps_.clock);
  // All change signals share this one slot. It has to exist before follow() connects anything,
  // because schedule() uses it.
  frameSlot_ = frames_->add([this] { evaluate(); });

  // The row holds the room column, then the chat panel, and later the phone's full chat page. They
  // stay in the row once added; later code only shows, hides or resizes them.
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(0);
  roomColumn_ = new QWidget(this);
  roomColumn_->setObjectName(QStringLiteral("voice-room-column"));
  roomLayout_ = new QVBoxLayout(roomColumn_);
  roomLayout_->setContentsMargins(0, 0, 0, 0);
  roomLayout_->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(8, 8, 8, 0);
  top->addStretch(1);
  KIcon::Options toggle;
  toggle.size = kVoicePageMetrics.chatToggle;
  chatToggle_ = new KIcon(
      lineIcon(KLineGlyph::chat), QStringLiteral("message"), [this] { openRoomChat(); }, toggle, roomColumn_);
  chatToggle_->setObjectName(QStringLiteral("voice-room-chat-toggle"));
  top->addWidget(chatToggle_);
  roomLayout_->addLayout(top);
  row_->addWidget(roomColumn_, 1);

  chatPanel_ = new QWidget(this);
  chatPanel_->setObjectName(QStringLiteral("voice-room-chat-panel"));
  auto* chatColumn = new QVBoxLayout(chatPanel_);
  chatColumn->setContentsMargins(0, 0, 0, 0);
  chatColumn->setSpacing(0);
  auto* title = new QHBoxLayout;
  title->setContentsMargins(12, 8, 8, 8);
  auto* glyph = new QLabel(QString(QChar(char16_t(static_cast<uint>(KLineGlyph::chat)))), chatPanel_);
  QFont iconFont(kLineFont);
  iconFont.setPixelSize(18);
  glyph->setFont(iconFont);
  title->addWidget(glyph);
  chatTitle_ = new QLabel(chatPanel_);
  chatTitle_->setObjectName(QStringLiteral("voice-room-chat-title"));
  title->addWidget(chatTitle_, 1);
  auto* close = new KIcon(
      lineIcon(KLineGlyph::close), QStringLiteral("close"),
      [this] {
        // inputs() doesn't carry chatOpen_, so without forced_ evaluate() would see equal
        // snapshots and leave the panel open.
        chatOpen_ = false;
        forced_ = true;
        schedule();
      },
      chatPanel_);
  close->setObjectName(QStringLiteral("voice-room-chat-close"));
  title->addWidget(close);
  chatColumn->addLayout(title);
  // The id selector keeps the border on the panel itself; its child widgets don't pick it up.
  setThemedStyleSheet(chatPanel_, [](const KivoraTheme& theme) {
    return QStringLiteral("#voice-room-chat-panel { border-left: 1px solid %1; }")
        .arg(theme.colors.outlineVariant.name());
  });
  chatPanel_->hide();
  row_->addWidget(chatPanel_);

  // The first build runs directly instead of waiting for a frame, so the page has a body when the
  // constructor returns.
  follow();
  rebuild();
}

VoicePage::~VoicePage() { speakingTimer_.cancel(); }

// Subscribes to the areas that are present; null ones are skipped. The voice engine is connected
// separately because connection, quality and participants are read from it. Passing `this` as
// context ends the connections with the page.
void VoicePage::follow() {
  const auto changed = [this] { schedule(); };
  for (StateArea* area :
       std::initializer_list<StateArea*>{deps_.voice.data(), deps_.navigation.data(), deps_.community.data(),
                                         deps_.session.data(), deps_.desktop.data(), deps_.messages.data()}) {
    if (area) connect(&area->revision(), &ValueSignalBase::changed, this, changed);
  }
  if (deps_.voice) connect(&deps_.voice->engine(), &AdaptiveVoice::notified, this, changed);
  if (deps_.notified) deps_.notified(this, changed);
}

void VoicePage::schedule() { frames_->request(frameSlot_); }

void VoicePage::settle() { frames_->flush(); }

// The open channel wins over the joined one. With room A joined and voice channel B open, the page
// speaks of B and offers its preview; with A joined and a text channel open, it speaks of A.
std::optional<Channel> VoicePage::roomChannel() const {
  if (deps_.navigation) {
    std::optional<Channel> open = deps_.navigation->channel();
    if (open && open->voice()) return open;
  }
  if (deps_.voice && deps_.voice->voiceChannel()) return deps_.voice->voiceChannel();
  return std::nullopt;
}

// Takes the snapshot that decides whether a rebuild is needed. Fields of an absent area keep their
// defaults. evaluate() drops a change that leaves this snapshot and the participant keys equal, so
// a newly shown value needs a field here.
VoicePageInputs VoicePage::inputs() const {
  VoicePageInputs in;
  in.languageRevision = deps_.languageRevision ? deps_.languageRevision() : 0;
  if (deps_.navigation) {
    in.channelId = deps_.navigation->channelId();
    in.voicePreviewId = deps_.navigation->voicePreviewId();
  }
  if (deps_.voice) {
    const VoiceArea& v = *deps_.voice;
    in.voiceChannelId = v.voiceChannel() ? v.voiceChannel()->id() : QString();
    in.connected = v.engine().connected();
    in.joiningVoice = v.joiningVoice();
    in.quality = v.engine().quality();
    in.speakerphone = v.speakerphone();
    in.voiceStatesRevision = v.voiceStatesRevision();
    in.selfMute = v.selfMute();
    in.selfDeaf = v.selfDeaf();
    in.video = v.video();
    in.screen = v.screen();
    in.broadcasting = v.broadcasting();
    in.videoAllowed = v.videoAllowed();
  }
  if (deps_.desktop) in.settingsRevision = deps_.desktop->settingsRevision();
  if (const std::optional<User> user = deps_.user()) {
    in.userId = user->id();
    in.userName = user->name();
  }
  if (deps_.messages) {
    in.browsingMessageContext = deps_.messages->browsingMessageContext();
    in.jumpMessageId = deps_.messages->jumpMessageId();
  }
  return in;
}

void VoicePage::evaluate() {
  VoicePageInputs now = inputs();
  std::vector<VoiceParticipantKey> people =
      deps_.voice ? voiceParticipantSnapshot(deps_.voice->engine().participants()) : std::vector<VoiceParticipantKey>{};
  if (!forced_ && lastInputs_ && *lastInputs_ == now && lastPeople_ == people) return;
  // Stored before rebuild(), since the build methods and roomInputs() read *lastInputs_ rather
  // than asking the state again.
  lastInputs_ = std::move(now);
  lastPeople_ = std::move(people);
  rebuild();
}

// chatOpen_ keeps the user's wish in both layouts, but the side panel exists for the desktop one
// alone.
bool VoicePage::chatShown() const { return chatOpen_ && desktopPopovers(this); }

void VoicePage::rebuild() {
  // Cleared first, so that a force set while the rebuild runs, for example by a resize, survives
  // for the next frame.
  forced_ = false;
  ++rebuilds_;
  // Only the constructor's call arrives without a snapshot; evaluate() stores one beforehand.
  if (!lastInputs_) {
    lastInputs_ = inputs();
    if (deps_.voice) lastPeople_ = voiceParticipantSnapshot(deps_.voice->engine().participants());
  }
  const std::optional<Channel> room = roomChannel();
  const VoicePageInputs& in = *lastInputs_;
  const QString roomId = room ? room->id() : QString();
  // The isEmpty() test matters: with no room and nothing joined both ids are empty and would
  // compare equal. A room still being joined doesn't count as connected, even when the engine
  // reports a connection.
  const bool connectedHere = in.connected && !in.joiningVoice && !roomId.isEmpty() && in.voiceChannelId == roomId;

  // Once per combination of open guild, open channel and room, the desktop
  // follows the connected room in the sidebar and the header.
  if (in.channelId == roomId) selectKey_.reset();
  const QString guildId = deps_.navigation ? deps_.navigation->guildId() : QString();
  const QString key = voiceSelectKey(guildId, in.channelId, roomId);
  // Example: connected to room R while text channel T of guild G is open. The first rebuild stores
  // the key for G, T and R and starts the selection; further rebuilds before it lands build the
  // same key and start nothing.
  if (desktopPopovers(this) && connectedHere && room && in.channelId != roomId && selectKey_ != key) {
    selectKey_ = key;
    QPointer<VoicePage> self(this);
    const Channel target = *room;
    // The zero delay moves the selection out of the running rebuild. The user may have left the
    // voice page by the time it fires, so the page is checked again.
    deps_.clock->singleShot(0, [self, target] {
      if (!self || !self->deps_.navigation || self->deps_.navigation->page() != QLatin1String("voice")) return;
      QPointer<NavigationArea> navigation = self->deps_.navigation;
      detach(perform(self, [navigation, target] { return selectRoom(navigation, target); }), "voice room selection");
    });
  }

  const bool browsingHere = room && in.channelId == roomId && in.browsingMessageContext;
  // Opens the chat when browsing begins or while there is a message to jump to. Browsing that
  // merely continues leaves it alone, so a chat the user closed stays closed.
  if (browsingHere && (!wasBrowsing_ || in.jumpMessageId)) chatOpen_ = true;
  wasBrowsing_ = browsingHere;
  chatToggle_->setEnabled(bool(room));
  chatToggle_->setColor(chatOpen_ ? std::optional<QColor>(KivoraTheme::of(this).colors.primary) : std::nullopt);
  chatTitle_->setText(room ? room->name() : deps_.t(QStringLiteral("message")));

  // On the phone the chat takes the whole page. Returning here leaves phoneJoined_ as it was, so
  // buildPhone() notices a departure once browsing ends.
  if (browsingHere && !desktopPopovers(this)) {
    showBody(View::chatOnly, room, true);
    return;
  }
  if (desktopPopovers(this))
    buildDesktop(room);
  else
    buildPhone(room);
}

void VoicePage::buildDesktop(const std::optional<Channel>& room) {
  // The speaking timer is armed for phone inputs only; one left from the phone layout would force
  // needless rebuilds here.
  speakingTimer_.cancel();
  const VoicePageInputs& in = *lastInputs_;
  const QString roomId = room ? room->id() : QString();
  const bool connectedHere = in.connected && !in.joiningVoice && !roomId.isEmpty() && in.voiceChannelId == roomId;
  const bool joinedHere = !roomId.isEmpty() && in.voiceChannelId == roomId;
  const bool hasStates = deps_.voice && room && !statesOf(*deps_.voice, roomId).empty();
  // The order of the tests sets the priority. While a join runs, the joined room usually has
  // states too, and the connecting notice must win over the preview. A joined room that is neither
  // connected nor joining falls through to the preview or the empty room.
  View view = View::empty;
  if (connectedHere)
    view = View::room;
  else if (joinedHere && in.joiningVoice)
    view = View::connecting;
  else if (hasStates)
    view = View::preview;
  showBody(view, room, false);
  // Has to follow showBody(), which shows the room column; on a narrow page layoutChat() hides it
  // again in favour of the chat.
  layoutChat();
}

void VoicePage::buildPhone(const std::optional<Channel>& room) {
  const VoicePageInputs& in = *lastInputs_;
  const QString roomId = room ? room->id() : QString();
  const bool joinedHere = !roomId.isEmpty() && in.voiceChannelId == roomId;
  chatPanel_->hide();
  roomColumn_->show();
  // phoneJoined_ records that the page has shown this user inside a room, so merely previewing a
  // room never triggers the way back to the chat.
  if (joinedHere) {
    phoneJoined_ = true;
  } else if (phoneJoined_) {
    // Leaving the room on the phone goes back to the chat.
    phoneJoined_ = false;
    QPointer<VoicePage> self(this);
    // Deferred and checked again when it fires: a user who moved from room A to room B still has a
    // voice channel and stays on this page.
    deps_.clock->singleShot(0, [self] {
      if (!self || !self->deps_.navigation || !self->deps_.voice) return;
      if (self->deps_.navigation->page() != QLatin1String("voice") || self->deps_.voice->voiceChannel()) return;
      self->deps_.navigation->open(QStringLiteral("chat"));
    });
  }
  // Cancelled before the body is fed, because roomInputs() arms the timer anew if someone's ring
  // still has to expire.
  speakingTimer_.cancel();
  if (!joinedHere) {
    const bool hasStates = deps_.voice && room && !statesOf(*deps_.voice, roomId).empty();
    showBody(hasStates ? View::preview : View::empty, room, true);
    return;
  }
  if (in.joiningVoice) {
    showBody(View::connecting, room, true);
    return;
  }
  // Unlike the desktop path, this doesn't ask whether the engine is connected: a joined room whose
  // join has finished shows the room view.
  showBody(View::room, room, true);
}

void VoicePage::syncStage(const std::optional<Channel>& room) {
  const bool stage = room && room->type() == QLatin1String("stage");
  const QString id = stage ? room->id() : QString();
  // Compares the kind and the id. Moving from stage S1 to stage S2 keeps the kind but replaces the
  // controls, which are built for one channel; two ordinary rooms both give an empty id and stop
  // here.
  if ((stage_ != nullptr) == stage && stageChannelId_ == id) return;
  delete stage_;
  stage_ = nullptr;
  stageChannelId_ = id;
  if (!stage) return;
  stage_ = new VoiceStageControls(*room, deps_, roomColumn_);
  // Index 0 puts the controls above the row with the chat toggle.
  roomLayout_->insertWidget(0, stage_);
}

void VoicePage::showBody(View view, const std::optional<Channel>& room, bool phone) {
  if (view == View::chatOnly) {
    roomColumn_->hide();
    chatPanel_->hide();
    // Built on first use and then kept hidden between uses, so a later visit reuses the same chat
    // page.
    if (!fullChat_ && deps_.chatPage) {
      fullChat_ = deps_.chatPage(false, this);
      row_->addWidget(fullChat_, 1);
    }
    if (fullChat_) fullChat_->show();
    view_ = view;
    return;
  }
  if (fullChat_) fullChat_->hide();
  roomColumn_->show();
  syncStage(room);
  // After chatOnly, view_ no longer names the body's type, so the old body is replaced even if the
  // same kind of view returns.
  if (view != view_ || !body_) {
    delete body_;
    body_ = nullptr;
    QPointer<VoiceArea> voice = deps_.voice;
    switch (view) {
      case View::empty:
        body_ = new EmptyVoiceRoom(deps_.texts.t, {}, roomColumn_);
        break;
      case View::connecting:
        body_ = new ConnectingVoiceRoom(
            deps_,
            [this, voice] {
              detach(perform(this, [voice] { return onVoiceArea(voice, [](VoiceArea& v) { return v.leaveVoice(); }); }),
                     "leave voice");
            },
            roomColumn_);
        break;
      case View::preview:
        body_ = new VoicePreview(deps_.texts.t, *deps_.clock, VoicePreview::Options{}, roomColumn_);
        break;
      case View::room:
        body_ = new VoiceRoomView(
            deps_, [this](const QString& id) { control(id); }, roomColumn_);
        break;
      case View::none:
      case View::chatOnly:
        break;
    }
    if (body_) roomLayout_->addWidget(body_, 1);
    // Set together with body_: the casts below and the accessors at the end trust view_ to name
    // the real type of body_.
    view_ = view;
  }
  // From here on a new and a reused body are treated alike: each rebuild hands over the current
  // states and callbacks.
  const std::vector<Json> states = deps_.voice && room ? statesOf(*deps_.voice, room->id()) : std::vector<Json>{};
  // Without a room there is nothing to join, and the body gets an empty function.
  const std::function<void()> onJoin = room ? std::function<void()>([this] { join(false); }) : std::function<void()>{};
  switch (view) {
    case View::empty:
      static_cast<EmptyVoiceRoom*>(body_)->setOnJoin(onJoin);
      break;
    case View::connecting:
      static_cast<ConnectingVoiceRoom*>(body_)->setStates(states);
      break;
    case View::preview: {
      VoicePreview::Options options;
      options.onJoin = onJoin;
      bool live = false;
      // A state counts as live when its golive entry exists and isn't null. One such state is
      // enough to offer watching, which joins muted.
      for (const Json& state : states) live = live || (state.contains("golive") && !state["golive"].is_null());
      if (live && room) options.onWatch = [this] { join(true); };
      auto* preview = static_cast<VoicePreview*>(body_);
      preview->setOptions(std::move(options));
      preview->setStates(states);
      break;
    }
    case View::room:
      // The room can be dereferenced here: both paths choose View::room only when a non-empty room
      // id equals the joined one.
      static_cast<VoiceRoomView*>(body_)->setInputs(roomInputs(*room, states, phone));
      break;
    case View::none:
    case View::chatOnly:
      break;
  }
}

VoiceRoomInputs VoicePage::roomInputs(const Channel& room, const std::vector<Json>& states, bool phone) {
  const VoicePageInputs& in = *lastInputs_;
  VoiceRoomInputs out;
  out.room = room;
  out.people = deps_.voice->engine().participants();
  out.phone = phone;
  out.broadcasting = in.broadcasting;
  out.quality = normalizeVoiceQuality(deps_.voice->engine().quality());
  out.path = deps_.voice->engine().pathLabel();
  if (deps_.navigation) {
    const std::optional<Guild> guild = deps_.navigation->guild();
    out.auditNotice = guild && guild->json().contains("platform_access") && !guild->json()["platform_access"].is_null();
  }
  if (phone) {
    // A person marked speaking only by the voice state keeps the ring until
    // 4 s after its activity; the earliest end among them rebuilds the page.
    const qint64 now = deps_.clock->nowMicros();
    std::optional<qint64> earliest;
    for (VoicePerson& person : out.people) {
      // The user's own entry keeps the engine's value; the hold from voice states applies to other
      // people.
      if (person.id == in.userId) continue;
      const std::optional<qint64> until = voiceStateSpeakingUntil(states, person.id, now);
      // Tested before the next line overwrites speaking. People the engine already reports as
      // speaking need no deadline, since the engine's own change will rebuild the page.
      if (until && !person.speaking && (!earliest || *until < *earliest)) earliest = until;
      person.speaking = person.speaking || until.has_value();
    }
    if (earliest) {
      QPointer<VoicePage> self(this);
      // Microseconds are rounded up to milliseconds: 1500 left gives (1500 + 999) / 1000 = 2.
      // Rounding down to 1 would fire before the end, with the ring still due.
      speakingTimer_.start(qMax<qint64>(kVoicePageMetrics.speakingTimerMinMs, (*earliest - now + 999) / 1000), [self] {
        if (!self) return;
        // The passing of time changes no input, so the rebuild that removes the ring has to be
        // forced.
        self->forced_ = true;
        self->evaluate();
      });
    }
  }
  std::optional<Json> liveState;
  for (const Json& state : states)
    if (state.contains("golive") && !state["golive"].is_null()) {
      liveState = state;
      break;
    }
  VoiceBarInputs& bar = out.bar;
  bar.microphoneError = deps_.voice->engine().microphoneError().has_value();
  const std::optional<User> user = deps_.user();
  bar.teen = user && user->teen();
  bar.videoAllowed = in.videoAllowed;
  bar.streamerId = voiceStreamerId(out.people, liveState);
  bar.selfId = in.userId;
  bar.stageAudience = deps_.voice->stageAudience();
  // Separate from out.phone: that one follows the layout path taken, this one the theme context.
  bar.phoneTheme = KivoraContext(this).mobile();
  bar.muted = in.selfMute;
  bar.deafened = in.selfDeaf;
  bar.video = in.video;
  bar.sharing = in.screen;
  return out;
}

// Maps the ids sent by the room view to operations. An unknown id does nothing. Results aren't
// applied here; they show up when the state reports its change.
void VoicePage::control(const QString& id) {
  QPointer<VoiceArea> voice = deps_.voice;
  const auto run = [this, voice](const char* what, VoiceOperation operation) {
    detach(perform(this, [voice, operation] { return onVoiceArea(voice, operation); }), what);
  };
  if (id == QLatin1String("mute")) {
    run("mute", [](VoiceArea& v) { return v.toggleMute(); });
  } else if (id == QLatin1String("deafen")) {
    run("deafen", [](VoiceArea& v) { return v.toggleDeaf(); });
  } else if (id == QLatin1String("camera")) {
    run("camera", [](VoiceArea& v) { return v.toggleCamera(); });
  } else if (id == QLatin1String("switchCamera")) {
    run("switch camera", [](VoiceArea& v) { return v.switchCamera(); });
  } else if (id == QLatin1String("share")) {
    // Decided by the last snapshot, the same value the bar was given. A running share is ended
    // through share() directly; otherwise the picker opens first.
    if (lastInputs_ && lastInputs_->screen)
      run("stop share", [](VoiceArea& v) { return v.share(); });
    else
      detach(screenShareDialog(this, deps_, false), "share picker");
  } else if (id == QLatin1String("goLive")) {
    detach(screenShareDialog(this, deps_, true), "go live picker");
  } else if (id == QLatin1String("leaveCall")) {
    leave();
  } else if (id == QLatin1String("popOutCall")) {
    run("pop out", [](VoiceArea& v) { return v.callPresentation().enter(); });
  } else if (id == QLatin1String("family")) {
    if (deps_.navigation) deps_.navigation->open(QStringLiteral("family"));
  } else if (id == QLatin1String("reportStream")) {
    const std::optional<Channel> room = roomChannel();
    // The local variable hides the member function of the same name, hence `this->`. It gives null
    // unless the room view is showing.
    VoiceRoomView* view = this->room();
    if (room && view && deps_.api)
      detach(reportStreamDialog(this, deps_.api, view->streamerId(), room->id(), deps_.session), "report stream");
  } else if (id == QLatin1String("invite")) {
    if (ShellNeighbours* neighbours = ShellNeighbours::of(this))
      neighbours->inviteDialog(this, roomChannel(), std::nullopt);
  } else if (id == QLatin1String("yourConnection")) {
    if (deps_.call) detach(showCallConnection(this, deps_.call->connection, deps_.texts.t), "connection details");
  }
}

void VoicePage::join(bool muted) {
  const std::optional<Channel> room = roomChannel();
  if (!room) return;
  QPointer<VoiceArea> voice = deps_.voice;
  // Copied now, so that opening another channel while the task is waiting doesn't redirect the
  // join.
  const Channel target = *room;
  if (muted) {
    detach(perform(this, [voice, target] { return watchRoom(voice, target); }), "watch voice");
    return;
  }
  detach(perform(this, [voice,
                        target] { return onVoiceArea(voice, [target](VoiceArea& v) { return v.joinVoice(target); }); }),
         "join voice");
}

void VoicePage::leave() {
  QPointer<VoiceArea> voice = deps_.voice;
  detach(perform(this, [voice] { return onVoiceArea(voice, [](VoiceArea& v) { return v.leaveVoice(); }); }),
         "leave voice");
}

// Selects the room's channel first, then toggles the side panel on the desktop or opens the chat
// page on the phone. The layout is tested when the selection is done, not at the click, so a
// resize in between is respected.
void VoicePage::openRoomChat() {
  const std::optional<Channel> room = roomChannel();
  if (!room) return;
  QPointer<VoicePage> self(this);
  const auto then = [self] {
    if (!self) return;
    if (desktopPopovers(self)) {
      self->chatOpen_ = !self->chatOpen_;
      self->forced_ = true;
      self->schedule();
    } else if (self->deps_.navigation) {
      self->deps_.navigation->open(QStringLiteral("chat"));
    }
  };
  QPointer<NavigationArea> navigation = deps_.navigation;
  const Channel target = *room;
  detach(perform(this, [self, navigation, target, then] { return openRoomChatOf(self, navigation, target, then); }),
         "room chat");
}

void VoicePage::layoutChat() {
  const bool shown = chatShown() && roomChannel().has_value();
  if (!shown) {
    chatPanel_->hide();
    roomColumn_->show();
    return;
  }
  // Created the first time the panel is shown and reused afterwards.
  if (!chatPage_ && deps_.chatPage) {
    chatPage_ = deps_.chatPage(true, chatPanel_);
    chatPanel_->layout()->addWidget(chatPage_);
  }
  const VoiceChatLayout layout = voiceChatLayout(width());
  roomColumn_->setVisible(layout.roomShown);
  if (layout.roomShown) {
    // Equal minimum and maximum fix the chat's width, and the room column takes the rest.
    chatPanel_->setMinimumWidth(layout.chatWidth);
    chatPanel_->setMaximumWidth(layout.chatWidth);
  } else {
    // Lifts the limits a wider layout may have set, so the chat can fill the page while the room
    // is hidden.
    chatPanel_->setMinimumWidth(0);
    chatPanel_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
  chatPanel_->show();
}

void VoicePage::resizeEvent(QResizeEvent*) {
  // The width isn't part of the snapshot, yet it decides between the layouts and sizes the chat,
  // so a resize must force the rebuild.
  forced_ = true;
  schedule();
}

// Null unless the preview is the current view, so the cast never meets another body type; the
// three accessors below work the same way.
VoicePreview* VoicePage::preview() const {
  return view_ == View::preview ? static_cast<VoicePreview*>(body_) : nullptr;
}
EmptyVoiceRoom* VoicePage::emptyRoom() const {
  return view_ == View::empty ? static_cast<EmptyVoiceRoom*>(body_) : nullptr;
}
ConnectingVoiceRoom* VoicePage::connecting() const {
  return view_ == View::connecting ? static_cast<ConnectingVoiceRoom*>(body_) : nullptr;
}
VoiceRoomView* VoicePage::room() const { return view_ == View::room ? static_cast<VoiceRoomView*>(body_) : nullptr; }

}  // namespace kivora
