#pragma once
// The panel above a stage channel's room: the counts of speakers and
// audience, the own role (announced as it changes), the own stage actions
// and, for moderators, everyone on the stage with invite and step-down
// buttons. One action runs at a time.
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "model/records/channel.h"
#include "ui/voice/voice_deps.h"

class QVBoxLayout;

namespace kivora {

class KLiveText;

class VoiceStageControls : public QWidget {
  Q_OBJECT
 public:
  VoiceStageControls(Channel channel, VoiceDeps deps, QWidget* parent = nullptr);

  bool busy() const { return busy_; }
  KLiveText* roleHint() const { return hint_; }
  // Runs one stage action through `perform`; nothing while one runs.
  QCoro::Task<void> act(QString action, std::optional<QString> invitedAt, std::optional<QString> userId);
  void rebuild();

 private:
  Channel channel_;
  VoiceDeps deps_;
  QVBoxLayout* column_;
  KLiveText* hint_;
  QWidget* body_ = nullptr;
  bool busy_ = false;
};

}  // namespace kivora
