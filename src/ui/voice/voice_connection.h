#pragma once
// The strip at the foot of the channel sidebar while the user is in a voice
// channel: whether the connection is up, where it is, a way back to the
// room, and the camera, share and leave buttons. It rebuilds only when one
// of the values it shows changes.
#include <QWidget>
#include <optional>

#include "ui/voice/voice_deps.h"

class QLabel;

namespace kivora {

class KIcon;

// The joined channel's name and, when its guild is listed, the guild's
// name, joined by `separator`.
QString voiceLocation(const VoiceDeps& deps, const QString& separator = QStringLiteral(" / "));

struct VoiceConnectionValues {
  qint64 languageRevision = 0;
  qint64 guildsRevision = 0;
  QString channelId;
  QString channelName;
  QString guildId;
  bool connected = false;
  bool joining = false;
  bool video = false;
  bool screen = false;
  bool videoAllowed = false;
  bool stageAudience = false;
  bool capturePrivacy = false;
  bool operator==(const VoiceConnectionValues&) const = default;
};

class DesktopVoiceConnection : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopVoiceConnection(VoiceDeps deps, QWidget* parent = nullptr);

  int rebuilds() const { return rebuilds_; }
  QString titleText() const;
  QString locationText() const;
  KIcon* cameraButton() const { return camera_; }
  KIcon* shareButton() const { return share_; }
  KIcon* leaveButton() const { return leave_; }
  QWidget* upper() const { return upper_; }
  // The state colour: green when connected, else amber.
  QColor stateColor() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  VoiceConnectionValues values() const;
  void refresh();
  void rebuild();
  void returnToVoice();

  VoiceDeps deps_;
  std::optional<VoiceConnectionValues> shown_;
  int rebuilds_ = 0;
  QWidget* upper_;
  QLabel* icon_;
  QLabel* title_;
  QLabel* location_;
  KIcon* camera_;
  KIcon* share_;
  KIcon* leave_;
};

}  // namespace kivora
