#pragma once
// The device menu of the footer's microphone or headphones: which device
// to use, noise suppression for the microphone, the input sensitivity or
// the output volume, and the way into the voice settings. The machine's
// devices are read once per opening, through the voice facade.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/json.h"
#include "services/voice/adaptive_voice_interface.h"
#include "ui/footer/footer_deps.h"

class QVBoxLayout;

namespace kivora {

class KMenuSlider;

// The text shown for the current device: the label of the listed device
// with that id, else "windowsDefault" (the system's own device).
QString voiceDeviceLabel(const std::function<QString(const QString&)>& t, const QString& deviceId,
                         const std::vector<MediaDevice>& devices);
// The voice settings' number under `key`; `missing` when absent or not a
// number.
double voiceNumber(const Json& voiceSettings, const char* key, double missing);
// Opens a section of the settings page; "liveStudio" is a page of its own.
void openSettingsSection(NavigationArea& navigation, const std::function<void()>& changed, const QString& section);

class VoiceMenu : public QWidget {
  Q_OBJECT
 public:
  VoiceMenu(FooterDeps deps, bool input, QWidget* parent = nullptr);
  bool input() const { return input_; }
  const std::vector<MediaDevice>& devices() const { return devices_; }
  bool loaded() const { return loaded_; }
  KMenuSlider* slider() const { return slider_; }
  std::optional<double> dragged() const { return dragged_; }
  QSize sizeHint() const override;

 private:
  static QCoro::Task<void> load(QPointer<VoiceMenu> self, QPointer<VoiceArea> voice);
  static QCoro::Task<void> clearDragAfter(QCoro::Task<void> stored, QPointer<VoiceMenu> menu);
  void rebuild();
  void store(const QString& key, Json value, bool clearDrag);

  FooterDeps deps_;
  bool input_;
  std::vector<MediaDevice> devices_;
  bool loaded_ = false;
  std::optional<double> dragged_;
  QVBoxLayout* column_;
  QWidget* panel_ = nullptr;
  KMenuSlider* slider_ = nullptr;
};

// The menu above `anchor`; completes when it has closed.
QCoro::Task<void> showVoiceMenu(QPointer<QWidget> context, FooterDeps deps, QRectF anchor, bool input);

}  // namespace kivora
