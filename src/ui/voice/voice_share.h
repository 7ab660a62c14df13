#pragma once
// The one way into a screen share or a live broadcast of the screen: the
// picker of a screen or window, with its sound and quality, as a dialog on
// the desktop or a sheet on the phone; a guardian notice instead when video
// is not allowed; nothing for a stage audience. The picker lists the
// desktop's sources again every second while it is open.
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/async/clock.h"
#include "platform/desktop_sources.h"
#include "ui/voice/voice_deps.h"

class QLabel;

namespace kivora {

class KButton;
class KSwitch;
class KSelectionMenuButton;
class VoiceArea;

// The qualities offered for the session's "max_screen" ("720p30" always).
QStringList shareQualities(const Json& limits);
// The phone sheet's modes: "720p30", "480p30" and "1080p60" (this one
// enabled only when "max_screen" is "1080p60").
QStringList phoneShareModes();
// Whether a newer list differs from the shown one in its ids or types.
bool shareSourcesChanged(const std::vector<DesktopCaptureSource>& shown, const std::vector<DesktopCaptureSource>& next);

struct ShareChoice {
  QString source;
  bool audio = false;
  QString quality = QStringLiteral("720p30");
  std::optional<QString> title;
};

// Starts the chosen share. While a share runs, the running one stops and the
// chosen one starts in this one action; in a direct call the call's share
// toggles the same way. A start that fails leaves no share running.
QCoro::Task<void> startChosenShare(QPointer<VoiceArea> voice, ShareChoice choice, bool broadcast);

class ScreenSharePicker : public QWidget {
  Q_OBJECT
 public:
  ScreenSharePicker(VoiceDeps deps, bool broadcast, bool phone, std::function<void(bool shared)> done,
                    QWidget* parent = nullptr);
  ~ScreenSharePicker() override;

  const QString& kind() const { return kind_; }
  void setKind(const QString& kind);
  const std::optional<QString>& chosen() const { return chosen_; }
  void choose(const QString& sourceId);
  bool audio() const { return audio_; }
  void setAudio(bool on);
  const QString& quality() const { return quality_; }
  void setQuality(const QString& quality);
  const std::vector<DesktopCaptureSource>& sources() const { return sources_; }
  QList<QWidget*> tiles() const;
  KButton* confirmButton() const { return confirm_; }
  KButton* cancelButton() const { return cancel_; }
  KSwitch* audioSwitch() const { return audioSwitch_; }
  QWidget* emptyNotice() const;
  void confirm();
  void cancel();
  // Reads the sources now (the timer does so every second).
  void refresh();

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  static QCoro::Task<void> load(QPointer<ScreenSharePicker> self, QPointer<VoiceArea> voice);
  static QCoro::Task<void> shareStep(QPointer<ScreenSharePicker> self, ShareChoice choice, bool broadcast);
  void showSources(std::vector<DesktopCaptureSource> sources);
  void sync();

  VoiceDeps deps_;
  bool broadcast_;
  bool phone_;
  std::function<void(bool)> done_;
  QString kind_ = QStringLiteral("screen");
  std::optional<QString> chosen_;
  QString chosenType_;
  bool loaded_ = false;
  bool audio_ = false;
  bool audioTouched_ = false;
  QString quality_ = QStringLiteral("720p30");
  std::vector<DesktopCaptureSource> sources_;
  QHash<QString, QImage> pictures_;
  bool loading_ = false;
  ScopedTimer refresher_;
  QWidget* chips_;
  QWidget* grid_;
  QLabel* empty_;
  KSwitch* audioSwitch_;
  QLabel* audioHint_;
  QWidget* qualities_;
  QWidget* titleField_ = nullptr;
  KButton* cancel_;
  KButton* confirm_;
  QHash<QString, QWidget*> tiles_;
};

// Completes when the picker or the notice has closed.
QCoro::Task<void> screenShareDialog(QPointer<QWidget> context, VoiceDeps deps, bool broadcast);

}  // namespace kivora
