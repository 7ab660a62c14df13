#pragma once
// Which camera a call uses, picked without leaving the call: the small arrow
// beside a camera button and the menu of cameras it opens. The choice is the
// voice setting "video_device" ("default": the system's camera).
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>
#include <vector>

#include "model/json.h"
#include "services/voice/media_device.h"
#include "ui/voice/voice_deps.h"

class QVBoxLayout;

namespace kivora {

class KIcon;

// One row of the chooser; the default entry has the id "default" and no
// label of its own.
struct CameraDeviceEntry {
  QString id;
  QString label;
  bool operator==(const CameraDeviceEntry&) const = default;
};

// The default entry, then the "videoinput" devices in their order.
std::vector<CameraDeviceEntry> cameraDeviceEntries(const std::vector<MediaDevice>& devices);
// The stored "video_device" of the settings, "default" when missing.
QString storedCameraDevice(const Json& settings);
// The settings change that stores `id`: a copy of "voice" with the key set.
Json cameraDeviceSettingsChange(const Json& settings, const QString& id);

// The list of cameras inside the chooser: loads the devices once, shows a
// progress line meanwhile and "error" with "retry" when the listing fails.
class CameraDeviceList : public QWidget {
  Q_OBJECT
 public:
  // `toastAt` tells a failed store (the menu is closed by then).
  CameraDeviceList(VoiceDeps deps, QPointer<QWidget> toastAt, QWidget* parent = nullptr);
  enum class Load { pending, failed, done };
  Load load() const { return load_; }
  const std::vector<CameraDeviceEntry>& entries() const { return entries_; }
  void reload();

 private:
  void rebuild();

  VoiceDeps deps_;
  QPointer<QWidget> toastAt_;
  QVBoxLayout* column_;
  QWidget* body_ = nullptr;
  Load load_ = Load::pending;
  std::vector<CameraDeviceEntry> entries_;
  int generation_ = 0;
};

// Opens the chooser anchored at `context` (the arrow); completes when it
// closes.
QCoro::Task<void> cameraDeviceDialog(QPointer<QWidget> context, VoiceDeps deps);

// A camera button with the chooser's arrow after it while the window has the
// desktop width; the button alone below it.
class CameraDeviceControl : public QWidget {
  Q_OBJECT
 public:
  CameraDeviceControl(QWidget* control, VoiceDeps deps, QWidget* parent = nullptr);
  QWidget* control() const { return control_; }
  KIcon* arrow() const { return arrow_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* e) override;

 private:
  void sync();

  QWidget* control_;
  VoiceDeps deps_;
  KIcon* arrow_;
  QPointer<QWidget> window_;
};

}  // namespace kivora
