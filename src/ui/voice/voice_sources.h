#pragma once
// The extra sources of a voice room on the media server: what the user
// publishes now (each with a stop button) and two menus that add one more
// camera or one more screen or window, within the session's limits. The
// voice bar's sources button opens it as a desktop menu.
#include <QPointer>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/json.h"
#include "ui/voice/voice_deps.h"

class QLabel;
class QVBoxLayout;

namespace kivora {

class AdaptiveVoice;
class KButton;

// The cameras, then (with `includeScreens`) the screens and windows the
// engine can publish. A failure of either listing reaches the caller.
QCoro::Task<std::vector<Json>> discoverVoiceSources(QPointer<AdaptiveVoice> voice, bool includeScreens);

class VoiceSourcesPanel : public QWidget {
  Q_OBJECT
 public:
  enum class Discovery { pending, failed, done };

  explicit VoiceSourcesPanel(VoiceDeps deps, QWidget* parent = nullptr);

  Discovery discovery() const { return discovery_; }
  const std::vector<Json>& sources() const { return sources_; }
  bool busy() const { return busy_; }
  const std::optional<QString>& failureKey() const { return failureKey_; }
  // Runs one add or stop; nothing while another runs. A failure shows only
  // "sourceFailed".
  QCoro::Task<void> performSource(std::function<QCoro::Task<void>()> action);
  // Lists the sources again (the "retry" button).
  void load();

 private:
  void rebuild();

  VoiceDeps deps_;
  QVBoxLayout* column_;
  QWidget* body_ = nullptr;
  Discovery discovery_ = Discovery::pending;
  std::vector<Json> sources_;
  bool busy_ = false;
  std::optional<QString> failureKey_;
  // Each listing is numbered: a retry outdates the one before.
  int loadGeneration_ = 0;
};

// "voiceSources": enabled while connected and not in a stage audience.
class VoiceSourcesButton : public QWidget {
  Q_OBJECT
 public:
  explicit VoiceSourcesButton(VoiceDeps deps, QWidget* parent = nullptr);
  KButton* button() const { return button_; }
  void sync();
  // Opens the panel in a menu at the button.
  void open();

 private:
  VoiceDeps deps_;
  KButton* button_;
};

}  // namespace kivora
