#pragma once
// The connected room of the voice page: the header with the connection, the
// participants' tiles and the control bar. Tiles and controls are keyed and
// kept across updates, so a camera view is never made again for a change
// that is not its own.
#include <QHash>
#include <QWidget>
#include <functional>
#include <vector>

#include "model/records/channel.h"
#include "services/voice/adaptive_voice_interface.h"
#include "ui/voice/voice_page_rules.h"

class QLabel;

namespace kivora {

class CallControl;
class ConnectionIndicator;
class KButton;
class ParticipantTile;
struct VoiceDeps;

struct VoiceRoomInputs {
  Channel room;
  // The participants, with the speaking flag the page shows.
  std::vector<VoicePerson> people;
  bool phone = false;
  bool broadcasting = false;
  QString quality;
  QString path;
  bool auditNotice = false;
  VoiceBarInputs bar;
};

class VoiceRoomView : public QWidget {
  Q_OBJECT
 public:
  // `onControl` gets the id of the pressed control of the bar (see
  // voiceControlBar), "invite" and "yourConnection".
  VoiceRoomView(const VoiceDeps& deps, std::function<void(const QString&)> onControl, QWidget* parent = nullptr);

  void setInputs(VoiceRoomInputs inputs);
  QList<ParticipantTile*> tiles() const;
  ParticipantTile* tile(const QString& id) const { return tiles_.value(id); }
  CallControl* control(const QString& id) const { return controls_.value(id); }
  QWidget* item(const QString& id) const { return items_.value(id); }
  QWidget* bar() const { return bar_; }
  QLabel* countLabel() const { return count_; }
  int tileCreations() const { return tileCreations_; }
  const QString& streamerId() const { return inputs_.bar.streamerId; }

 protected:
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutTiles();
  void syncBar();
  void press(const QString& id);

  const VoiceDeps& deps_;
  std::function<void(const QString&)> onControl_;
  VoiceRoomInputs inputs_;
  QLabel* count_;
  QWidget* live_;
  QLabel* audit_;
  ConnectionIndicator* indicator_;
  QWidget* gallery_;
  QWidget* bar_;
  KButton* invite_;
  QStringList order_;
  QHash<QString, ParticipantTile*> tiles_;
  QHash<QString, CallControl*> controls_;
  QHash<QString, QWidget*> items_;
  int tileCreations_ = 0;
};

}  // namespace kivora
