#pragma once
// The page of one voice room: the selected channel when it is a voice or
// stage channel, else the joined one. Before joining it shows who is inside
// (or an empty room); while the join runs a connecting notice; once
// connected the room: a header, the participants, the control bar and, on
// demand, the room's text chat beside it. It rebuilds only when one of the
// values it shows changes, at most once per frame; every action is an
// operation of the state run through perform.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "model/async/clock.h"
#include "model/records/channel.h"
#include "ui/voice/voice_deps.h"
#include "ui/voice/voice_page_rules.h"
#include "ui/voice/voice_room_view.h"

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace kivora {

class VoiceStageControls;

class CallControl;
class ConnectingVoiceRoom;
class EmptyVoiceRoom;
class FrameScheduler;
class KButton;
class KIcon;
class VoicePreview;
class VoiceRoomView;

class VoicePage : public QWidget {
  Q_OBJECT
 public:
  enum class View { none, chatOnly, empty, connecting, preview, room };

  explicit VoicePage(VoiceDeps deps, QWidget* parent = nullptr);
  ~VoicePage() override;

  View view() const { return view_; }
  int rebuilds() const { return rebuilds_; }
  bool chatOpen() const { return chatOpen_; }
  bool chatShown() const;
  QWidget* chatPanel() const { return chatPanel_; }
  QWidget* roomColumn() const { return roomColumn_; }
  // The stage panel above the room of a stage channel; none elsewhere.
  VoiceStageControls* stage() const { return stage_; }
  KIcon* chatToggle() const { return chatToggle_; }
  VoicePreview* preview() const;
  EmptyVoiceRoom* emptyRoom() const;
  ConnectingVoiceRoom* connecting() const;
  VoiceRoomView* room() const;
  bool speakingTimerArmed() const { return speakingTimer_.active(); }
  const std::optional<QString>& selectKey() const { return selectKey_; }
  // The room this page speaks of; none when there is none.
  std::optional<Channel> roomChannel() const;
  // Runs the pending rebuild now (the next frame would).
  void settle();

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void follow();
  void schedule();
  void evaluate();
  void rebuild();
  void buildDesktop(const std::optional<Channel>& room);
  void buildPhone(const std::optional<Channel>& room);
  void syncStage(const std::optional<Channel>& room);
  void showBody(View view, const std::optional<Channel>& room, bool phone);
  void layoutChat();
  void openRoomChat();
  void join(bool muted);
  void leave();
  void control(const QString& id);
  VoiceRoomInputs roomInputs(const Channel& room, const std::vector<Json>& states, bool phone);
  VoicePageInputs inputs() const;

  VoiceDeps deps_;
  std::unique_ptr<FrameScheduler> frames_;
  int frameSlot_ = -1;
  std::optional<VoicePageInputs> lastInputs_;
  std::vector<VoiceParticipantKey> lastPeople_;
  bool forced_ = true;
  int rebuilds_ = 0;
  View view_ = View::none;
  bool chatOpen_ = false;
  bool wasBrowsing_ = false;
  bool phoneJoined_ = false;
  std::optional<QString> selectKey_;
  ScopedTimer speakingTimer_;

  QHBoxLayout* row_;
  QWidget* roomColumn_;
  QVBoxLayout* roomLayout_;
  KIcon* chatToggle_;
  QWidget* body_ = nullptr;
  VoiceStageControls* stage_ = nullptr;
  QString stageChannelId_;
  QWidget* chatPanel_;
  QLabel* chatTitle_;
  QWidget* chatPage_ = nullptr;
  QWidget* fullChat_ = nullptr;
};

}  // namespace kivora
