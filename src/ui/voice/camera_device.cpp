/*
 * Lists the cameras, marks the stored one and writes a new choice into the voice settings.
 * CameraDeviceControl puts the arrow beside a camera button; the arrow opens cameraDeviceDialog,
 * whose menu holds a CameraDeviceList and a shortcut to the voice settings. The list asks the
 * voice engine for devices asynchronously and redraws itself for each load state. Work that
 * outlasts a widget holds guarded pointers and checks them before use, because the menu can close
 * at any moment.
 */
#include "ui/voice/camera_device.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_context.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/perform.h"
#include "ui/voice/voice_metrics.h"

namespace kivora {

namespace {

const QString kDefaultDevice = QStringLiteral("default");

// Parameters are taken by value since the coroutine can outlive the caller's own variables. The
// change is built from the settings as they are when the store starts, not when the menu was
// drawn.
QCoro::Task<void> storeCamera(QPointer<DesktopArea> desktop, QString id) {
  if (!desktop) co_return;
  QCoro::Task<void> storing = desktop->updateSettings(cameraDeviceSettingsChange(desktop->settings(), id));
  co_await std::move(storing);
}

// An empty optional means failure, and a missing voice area counts as one. An empty vector is a
// success: the chooser then offers the default entry alone.
QCoro::Task<void> listDevices(QPointer<CameraDeviceList> self, QPointer<VoiceArea> voice,
                              std::function<void(std::optional<std::vector<MediaDevice>>)> done) {
  std::optional<std::vector<MediaDevice>> devices;
  try {
    if (voice) {
      QCoro::Task<std::vector<MediaDevice>> listing = voice->engine().devices();
      devices = co_await std::move(listing);
    }
  } catch (...) {
    devices.reset();
  }
  // The list may have been destroyed while the devices were being fetched.
  if (!self) co_return;
  done(std::move(devices));
}

}  // namespace

std::vector<CameraDeviceEntry> cameraDeviceEntries(const std::vector<MediaDevice>& devices) {
  // The default entry is present even without a single camera. Its empty label is replaced by a
  // translated one when the rows are built.
  std::vector<CameraDeviceEntry> out{{kDefaultDevice, QString()}};
  for (const MediaDevice& d : devices)
    if (d.kind == QLatin1String("videoinput")) out.push_back({d.deviceId, d.label});
  return out;
}

QString storedCameraDevice(const Json& settings) {
  const Json& value = field(field(settings, "voice"), "video_device");
  if (value.is_null()) return kDefaultDevice;
  return string(value);
}

Json cameraDeviceSettingsChange(const Json& settings, const QString& id) {
  // The whole "voice" object is copied so that its other keys stay in the change. An empty id is
  // stored as "default".
  Json voice = object(field(settings, "voice"));
  voice["video_device"] = id.isEmpty() ? kDefaultDevice.toStdString() : id.toStdString();
  return Json{{"voice", std::move(voice)}};
}

CameraDeviceList::CameraDeviceList(VoiceDeps deps, QPointer<QWidget> toastAt, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), toastAt_(std::move(toastAt)) {
  setObjectName(QStringLiteral("camera-device-list"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  reload();
}

void CameraDeviceList::reload() {
  // Each load takes a new number. If load 1 is still running when a retry starts load 2, the late
  // answer of load 1 no longer matches and is dropped.
  const int generation = ++generation_;
  load_ = Load::pending;
  // The pending view has to be built before the task starts. Without a voice area the task
  // finishes at once, and its failed view would otherwise be overwritten by the progress line.
  rebuild();
  QPointer<CameraDeviceList> self(this);
  detach(listDevices(self, deps_.voice,
                     [self, generation](std::optional<std::vector<MediaDevice>> devices) {
                       // A retry outdates the listing before it.
                       if (!self || self->generation_ != generation) return;
                       self->load_ = devices ? Load::done : Load::failed;
                       self->entries_ = devices ? cameraDeviceEntries(*devices) : std::vector<CameraDeviceEntry>{};
                       self->rebuild();
                     }),
         "camera devices");
}

void CameraDeviceList::rebuild() {
  // Deletion is deferred because the retry row lives inside this body, and its tap handler is
  // still running when it leads here.
  if (body_) body_->deleteLater();
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (load_ == Load::pending) {
    auto* bar = new QProgressBar(body_);
    // An equal minimum and maximum of zero makes Qt draw a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(kVoiceSourcesMetrics.progressHeight);
    column->addWidget(bar);
  } else if (load_ == Load::failed) {
    column->addWidget(new KMenuItem(deps_.t(QStringLiteral("error")), {}, body_));
    KMenuItem::Options retry;
    retry.onTap = [this] { reload(); };
    auto* again = new KMenuItem(deps_.t(QStringLiteral("retry")), retry, body_);
    again->setObjectName(QStringLiteral("camera-device-retry"));
    column->addWidget(again);
  } else {
    // The check mark reflects the settings at this moment; a later change shows only after another
    // rebuild.
    const QString stored = deps_.desktop ? storedCameraDevice(deps_.desktop->settings()) : kDefaultDevice;
    QPointer<DesktopArea> desktop = deps_.desktop;
    for (const CameraDeviceEntry& entry : entries_) {
      KMenuItem::Options row;
      row.checked = entry.id == stored;
      row.closeOnTap = true;
      const QString id = entry.id;
      // The menu closes first: a failure's toast is told at the opener.
      QPointer<QWidget> at = toastAt_;
      // The handler captures guarded pointers and not the list, which can be gone once the menu
      // has closed. Without the opener the choice is not stored.
      row.onTap = [desktop, id, at] {
        if (at) detach(perform(at, [desktop, id] { return storeCamera(desktop, id); }), "camera device");
      };
      const QString label =
          entry.id == kDefaultDevice || entry.label.isEmpty() ? deps_.t(QStringLiteral("defaultDevice")) : entry.label;
      auto* item = new KMenuItem(label, row, body_);
      item->setObjectName(QStringLiteral("camera-device-") + entry.id);
      column->addWidget(item);
    }
  }
  column_->addWidget(body_);
  updateGeometry();
}

QCoro::Task<void> cameraDeviceDialog(QPointer<QWidget> context, VoiceDeps deps) {
  if (!context) co_return;
  std::function<void(const QString&)> openSettings = deps.openSettingsSection;
  const QString settingsLabel = deps.t(QStringLiteral("voiceSettings"));
  KMenuBuilder builder = [deps, openSettings, settingsLabel, context](KMenuHost&) -> QWidget* {
    // The opener doubles as the place for toasts, since it outlasts the menu.
    auto* list = new CameraDeviceList(deps, context);
    KMenuItem::Options settings;
    settings.icon = lineIcon(KLineGlyph::settings);
    settings.closeOnTap = true;
    settings.onTap = [openSettings] {
      if (openSettings) openSettings(QStringLiteral("voice"));
    };
    auto* toSettings = new KMenuItem(settingsLabel, settings);
    toSettings->setObjectName(QStringLiteral("camera-device-settings"));
    auto* panel = new KMenuPanel({list, new KMenuDivider, toSettings}, kCameraDeviceMetrics.menuWidth);
    panel->setObjectName(QStringLiteral("camera-device-menu"));
    return panel;
  };
  AnchoredMenuOptions options;
  options.placement = KMenuPlacement::above;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchorRectOf(context), builder, options);
  co_await std::move(shown);
}

CameraDeviceControl::CameraDeviceControl(QWidget* control, VoiceDeps deps, QWidget* parent)
    : QWidget(parent), control_(control), deps_(std::move(deps)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The control becomes a child of this widget, so it is destroyed together with it.
  control_->setParent(this);
  row->addWidget(control_);
  KIcon::Options options;
  options.size = kCameraDeviceMetrics.arrowIcon;
  arrow_ = new KIcon(
      lineIcon(KLineGlyph::chevronDown), QStringLiteral("cameraDevice"),
      [this] { detach(cameraDeviceDialog(QPointer<QWidget>(arrow_), deps_), "camera device menu"); }, options, this);
  arrow_->setObjectName(QStringLiteral("camera-device-options"));
  arrow_->setMinimumSize(kCameraDeviceMetrics.arrowMinWidth, kCameraDeviceMetrics.arrowMinHeight);
  row->addWidget(arrow_);
  sync();
}

// Follows the widget into whichever top-level window it now belongs to, moving the resize filter
// from the old window to the new one, and then decides whether the arrow fits.
void CameraDeviceControl::sync() {
  if (window() != window_) {
    if (window_) window_->removeEventFilter(this);
    window_ = window();
    // Without a parent, window() returns this widget itself, which needs no filter of its own.
    if (window_ && window_ != this) window_->installEventFilter(this);
  }
  arrow_->setVisible(desktopPopovers(this));
}

void CameraDeviceControl::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The widget may have been placed in another window since construction, so the filter and the
  // arrow are brought up to date on showing.
  sync();
}

bool CameraDeviceControl::eventFilter(QObject* watched, QEvent* event) {
  // The resize is only observed: the event is passed on, so the window still handles it.
  if (watched == window_ && event->type() == QEvent::Resize) sync();
  return QWidget::eventFilter(watched, event);
}

}  // namespace kivora
