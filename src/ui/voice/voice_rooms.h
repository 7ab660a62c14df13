#pragma once
// The pieces of the voice page that stand on their own: the call button of
// its control bar, the empty room, the connecting notice and the tile of one
// participant.
#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "model/json.h"
#include "model/records/user.h"
#include "services/voice/adaptive_voice_interface.h"
#include "ui/kit/k_icon_data.h"

class QLabel;

namespace kivora {

class Avatar;
class CallVideoFrame;
class KButton;
class VoicePreview;
struct VoiceDeps;

// A round-cornered call button: named t(label), valued t(value), checked
// while active; no action disables it.
class CallControl : public QAbstractButton {
  Q_OBJECT
 public:
  struct Spec {
    KIconData icon;
    QString label;
    QString value;
    std::function<void()> onPressed;
    bool active = false;
    bool danger = false;
  };
  CallControl(Spec spec, std::function<QString(const QString&)> t, QWidget* parent = nullptr);
  void setSpec(Spec spec);
  const Spec& spec() const { return spec_; }
  QString valueText() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void sync();
  Spec spec_;
  std::function<QString(const QString&)> t_;
};

// Nobody is in the room: the sleeping mascot, the hint and the join button
// (disabled without a join action).
class EmptyVoiceRoom : public QWidget {
  Q_OBJECT
 public:
  EmptyVoiceRoom(std::function<QString(const QString&)> t, std::function<void()> onJoin, QWidget* parent = nullptr);
  void setOnJoin(std::function<void()> onJoin);
  KButton* joinButton() const { return join_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::function<void()> onJoin_;
  KButton* join_;
};

// A join running: the notice with a leave button, over the people already
// inside (without the preview's buttons).
class ConnectingVoiceRoom : public QWidget {
  Q_OBJECT
 public:
  ConnectingVoiceRoom(const VoiceDeps& deps, std::function<void()> onLeave, QWidget* parent = nullptr);
  void setStates(std::vector<Json> states);
  VoicePreview* preview() const { return preview_; }
  QAbstractButton* leaveButton() const { return leave_; }

 private:
  QAbstractButton* leave_;
  VoicePreview* preview_;
};

// One participant: the camera when there is one, else the avatar in its
// speaking ring; the name chip, the connection badge and a muted mark along
// the bottom.
class ParticipantTile : public QWidget {
  Q_OBJECT
 public:
  ParticipantTile(const VoiceDeps& deps, VoicePerson person, User user, int index, QWidget* parent = nullptr);
  // Takes the newer row of the same person; the camera view is made again
  // only when the camera itself changed.
  void setPerson(VoicePerson person, User user);
  const VoicePerson& person() const { return person_; }
  bool compact() const;
  double avatarSize() const;
  bool speaking() const { return person_.speaking; }
  QWidget* media() const { return media_; }
  int mediaCreations() const { return mediaCreations_; }
  QAbstractButton* nameChip() const { return chip_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool event(QEvent* e) override;

 private:
  void syncMedia();
  void layoutParts();

  const VoiceDeps& deps_;
  VoicePerson person_;
  User user_;
  int index_;
  Avatar* avatar_ = nullptr;
  QWidget* media_ = nullptr;
  QString mediaKey_;
  int mediaCreations_ = 0;
  QAbstractButton* chip_;
  QLabel* mutedMark_;
};

}  // namespace kivora
