/*
 * Builds the microphone or headphone menu: the device choice, noise suppression for input, a level
 * slider and a link to the voice settings. The menu appears at once with the default device, then
 * load fetches the device list and calls rebuild, which replaces the panel but carries over the
 * slider and the keyboard focus. Choices are written by store, which merges one key into the voice
 * settings through perform. While a slider value is being dragged or stored, dragged_ takes
 * precedence over the settings.
 */
#include "ui/footer/voice_menu.h"

#include <QApplication>

#include <QVBoxLayout>
#include <cmath>

#include "model/async/detach.h"
#include "services/media/noise_suppression_interface.h"
#include "state/desktop/desktop_area.h"
#include "state/navigation/navigation_area.h"
#include "state/voice/voice_area.h"
#include "ui/footer/footer_metrics.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_menu_slider.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

const QString kDefault = QStringLiteral("default");

// The settings are read when the action runs, not when the menu was built, so other voice keys
// changed in between keep their newer values. The update carries the whole voice object with them.
QCoro::Task<void> storeVoiceIn(QPointer<DesktopArea> desktop, QString key, Json value) {
  if (!desktop) co_return;
  // A copy of the voice settings with the one key changed.
  Json voice = object(field(desktop->settings(), "voice"));
  voice[key.toStdString()] = std::move(value);
  QCoro::Task<void> storing = desktop->updateSettings(Json{{"voice", std::move(voice)}});
  co_await std::move(storing);
}

QCoro::Task<void> selectNoiseIn(QPointer<VoiceArea> voice, QString mode) {
  if (!voice) co_return;
  QCoro::Task<void> selecting = voice->noiseSuppression().select(mode);
  co_await std::move(selecting);
}

// Builds the text key from the mode: "strong" gives "noiseModeStrong". An empty mode gives the
// same key as "off".
QString noiseModeText(const QString& mode) {
  if (mode.isEmpty()) return QStringLiteral("noiseModeOff");
  return QStringLiteral("noiseMode") + mode.left(1).toUpper() + mode.mid(1);
}

}  // namespace

// Falls back to the default's text for an empty or "default" id, for a device without a label and
// for one not in the list. A stored device therefore shows as the default until the list has
// loaded.
QString voiceDeviceLabel(const std::function<QString(const QString&)>& t, const QString& deviceId,
                         const std::vector<MediaDevice>& devices) {
  if (!deviceId.isEmpty() && deviceId != kDefault)
    for (const MediaDevice& d : devices)
      if (d.deviceId == deviceId && !d.label.isEmpty()) return d.label;
  return t(QStringLiteral("windowsDefault"));
}

// Gives the fallback for an absent key, a value that isn't a number and one that isn't finite, so
// the slider doesn't receive such values.
double voiceNumber(const Json& voiceSettings, const char* key, double missing) {
  const Json& v = field(voiceSettings, key);
  if (!v.is_number()) return missing;
  const double d = v.get<double>();
  return std::isfinite(d) ? d : missing;
}

// "liveStudio" is opened as a destination of its own and returns before changed is called; other
// sections go through openSettings and then report the change, if a callback is set.
void openSettingsSection(NavigationArea& navigation, const std::function<void()>& changed, const QString& section) {
  if (section == QLatin1String("liveStudio")) {
    navigation.open(QStringLiteral("liveStudio"));
    return;
  }
  navigation.openSettings(section);
  if (changed) changed();
}

VoiceMenu::VoiceMenu(FooterDeps deps, bool input, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), input_(input) {
  setObjectName(input ? QStringLiteral("voice-menu-input") : QStringLiteral("voice-menu-output"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  // Built before the devices are known, so the menu has its rows and a size from the start; load
  // rebuilds it when the list arrives.
  rebuild();
  detach(load(QPointer<VoiceMenu>(this), QPointer<VoiceArea>(&deps_.voice)), "audio devices");
}

// Reaches the menu through self alone, because it can be destroyed while the listing is awaited.
QCoro::Task<void> VoiceMenu::load(QPointer<VoiceMenu> self, QPointer<VoiceArea> voice) {
  if (!voice) co_return;
  std::vector<MediaDevice> devices;
  try {
    QCoro::Task<std::vector<MediaDevice>> listing = voice->engine().devices();
    devices = co_await std::move(listing);
  } catch (const std::exception&) {
    // The menu keeps the system's own device only.
    co_return;
  }
  // A menu closed meanwhile takes nothing.
  if (!self) co_return;
  self->devices_ = std::move(devices);
  self->loaded_ = true;
  self->rebuild();
}

QSize VoiceMenu::sizeHint() const { return panel_ ? panel_->sizeHint() : QSize(kVoiceMenuMetrics.width, 100); }

void VoiceMenu::store(const QString& key, Json value, bool clearDrag) {
  QPointer<VoiceMenu> self(this);
  QPointer<DesktopArea> desktop(&deps_.desktop);
  // The action holds the desktop area, key and value rather than the menu, so the write itself
  // needs nothing from a menu that has closed.
  KAction storing = [desktop, key, value] { return storeVoiceIn(desktop, key, value); };
  QCoro::Task<void> done = perform(this, std::move(storing));
  // Only the slider sets dragged_, so a device choice has nothing to clear and its task is simply
  // detached.
  if (!clearDrag) {
    detach(std::move(done), "voice setting");
    return;
  }
  detach(clearDragAfter(std::move(done), self), "voice setting");
}

// Until the write is done, a rebuild must not put the slider back to the old stored value, so
// dragged_ is reset only after the wait. The menu may have closed by then.
QCoro::Task<void> VoiceMenu::clearDragAfter(QCoro::Task<void> stored, QPointer<VoiceMenu> menu) {
  co_await std::move(stored);
  // The dragged value gives way to the stored one once it is stored.
  if (menu) menu->dragged_.reset();
}

// Collects the new rows first, then swaps the panel. The order matters at the end: the slider is
// taken out of the old panel before that is deleted, and the focus is restored once the new panel
// is in place.
void VoiceMenu::rebuild() {
  const KVoiceMenuMetrics& m = kVoiceMenuMetrics;
  const auto t = deps_.texts.t;
  // What has the keyboard focus inside the menu has it again afterwards.
  QWidget* had = QApplication::focusWidget();
  QPointer<QWidget> focused(panel_ && had && panel_->isAncestorOf(had) ? had : nullptr);
  // The name is kept apart from the pointer because a focused row is deleted with the old panel;
  // its successor is found by the same name.
  const QString focusName = focused ? focused->objectName() : QString();
  const Json voice = field(deps_.desktop.settings(), "voice");
  const QString key = input_ ? QStringLiteral("input_device") : QStringLiteral("output_device");
  const QString kind = input_ ? QStringLiteral("audioinput") : QStringLiteral("audiooutput");
  QString current = stringAt(voice, key.toUtf8().constData());
  if (current.isEmpty()) current = kDefault;
  QPointer<VoiceMenu> self(this);
  QList<QWidget*> rows;

  KMenuItem::Options device;
  device.detail = voiceDeviceLabel(t, current, devices_);
  const std::vector<MediaDevice> devices = devices_;
  device.submenu = [self, t, devices, kind, key, current](KMenuHost&) -> QWidget* {
    QList<QWidget*> choices;
    // Captures by reference, which is fine as it is called only while the submenu is being built.
    // The tap closure inside outlives that and so copies the key and the id.
    auto choice = [&](const QString& id, const QString& label) {
      KMenuItem::Options o;
      o.checked = id == current;
      o.closeOnTap = true;
      o.onTap = [self, key, id] {
        if (self) self->store(key, Json(id.toStdString()), false);
      };
      auto* row = new KMenuItem(label, std::move(o));
      row->setObjectName(QStringLiteral("device-") + id);
      choices << row;
    };
    choice(kDefault, t(QStringLiteral("windowsDefault")));
    // Keeps the devices of this menu's direction, so an "audiooutput" is left out of the input
    // menu. The default was already added above and is skipped here to avoid listing it twice.
    for (const MediaDevice& d : devices)
      if (d.kind == kind && d.deviceId != kDefault)
        choice(d.deviceId, d.label.isEmpty() ? t(QStringLiteral("windowsDefault")) : d.label);
    auto* panel = new KMenuPanel(choices, kVoiceMenuMetrics.deviceWidth, kVoiceMenuMetrics.padding);
    panel->setObjectName(QStringLiteral("device-menu-") + kind);
    return panel;
  };
  auto* deviceRow = new KMenuItem(t(input_ ? QStringLiteral("inputDevice") : QStringLiteral("outputDevice")), device);
  deviceRow->setObjectName(QStringLiteral("voice-menu-device-") + kind);
  rows << deviceRow;

  if (input_) {
    rows << new KMenuDivider;
    KMenuItem::Options noise;
    const QString mode = deps_.voice.noiseSuppression().mode();
    noise.detail = t(noiseModeText(mode));
    QPointer<VoiceArea> voiceArea(&deps_.voice);
    noise.submenu = [self, t, mode, voiceArea](KMenuHost&) -> QWidget* {
      QList<QWidget*> modes;
      for (const char* name : {"off", "standard", "strong", "automatic", "isolation"}) {
        const QString value = QString::fromLatin1(name);
        KMenuItem::Options o;
        o.checked = value == mode;
        o.closeOnTap = true;
        o.onTap = [self, voiceArea, value] {
          if (!self) return;
          KAction select = [voiceArea, value] { return selectNoiseIn(voiceArea, value); };
          detach(perform(self, std::move(select)), "noise mode");
        };
        auto* row = new KMenuItem(t(noiseModeText(value)), std::move(o));
        row->setObjectName(QStringLiteral("noise-") + value);
        modes << row;
      }
      return new KMenuPanel(modes, kVoiceMenuMetrics.noiseWidth, kVoiceMenuMetrics.padding);
    };
    auto* noiseRow = new KMenuItem(t(QStringLiteral("noiseSuppression")), noise);
    noiseRow->setObjectName(QStringLiteral("voice-menu-profile"));
    rows << noiseRow;
  }

  rows << new KMenuDivider;
  const QString valueKey = input_ ? QStringLiteral("sensitivity") : QStringLiteral("app_volume");
  const double stored = input_ ? voiceNumber(voice, "sensitivity", m.sensitivityMissing)
                               : voiceNumber(voice, "app_volume", m.volumeMissing);
  KMenuSlider::Options so;
  // Remembers the value during a drag, so a device list arriving meanwhile doesn't move the slider
  // back to the stored one.
  so.onChanged = [self](double v) {
    if (self) self->dragged_ = v;
  };
  so.onChangeEnd = [self, valueKey](double v) {
    if (self) self->store(valueKey, Json(v), true);
  };
  const bool input = input_;
  // Sensitivity is read as whole decibels, volume as a percentage of 1: -42.4 gives "-42 dB" and
  // 0.456 gives "46%".
  so.semanticFormatter = [input](double v) {
    return input ? QString::number(std::lround(v)) + QStringLiteral(" dB")
                 : QString::number(std::lround(v * 100)) + QStringLiteral("%");
  };
  // On a later build the options prepared above go unused and the slider keeps its first
  // callbacks. They stay valid because they depend only on self and on the direction, which
  // rebuild doesn't change.
  if (slider_) {
    // The slider stays the same view: a press or a drag in progress on it
    // goes on through the new device list.
    slider_->setParent(nullptr);
    // A value still being dragged or stored is left alone; otherwise the slider takes what the
    // settings hold now.
    if (!dragged_) slider_->setValue(stored);
  } else {
    slider_ = new KMenuSlider(t(input_ ? QStringLiteral("inputSensitivity") : QStringLiteral("outputVolume")),
                              dragged_.value_or(stored), input_ ? m.sensitivityMin : 0,
                              input_ ? m.sensitivityMax : 1, std::move(so));
    slider_->setObjectName(QStringLiteral("voice-menu-slider-") + kind);
  }
  rows << slider_;

  rows << new KMenuDivider;
  KMenuItem::Options settings;
  settings.leading = new KAdaptiveIcon(lineIcon(KLineGlyph::settings), m.settingsIcon);
  settings.closeOnTap = true;
  QPointer<NavigationArea> navigation(&deps_.navigation);
  const auto changed = deps_.changed;
  settings.onTap = [navigation, changed] {
    if (navigation) openSettingsSection(*navigation, changed, QStringLiteral("voice"));
  };
  auto* settingsRow = new KMenuItem(t(QStringLiteral("voiceSettings")), settings);
  settingsRow->setObjectName(QStringLiteral("voice-menu-settings"));
  rows << settingsRow;

  // Deletes the old rows along with the panel. The slider has no parent at this point, or it would
  // be destroyed too.
  delete panel_;
  auto* panel = new KMenuPanel(rows, m.width, m.padding, this);
  panel->setObjectName(objectName());
  panel_ = panel;
  column_->addWidget(panel_);
  // Taking a widget out of its parent hides it, so a reused slider must be shown again explicitly.
  slider_->show();
  updateGeometry();
  // The new rows can change the size, so the surrounding widget's layout is told as well before
  // this one adjusts its own.
  if (QWidget* p = parentWidget()) p->updateGeometry();
  adjustSize();
  // A focused slider survives the swap, so its pointer is still set and no search is needed. A
  // focused row is gone, its guarded pointer is null, and the new row is looked up by name.
  if (!focused && !focusName.isEmpty()) focused = panel_->findChild<QWidget*>(focusName);
  if (focused) focused->setFocus(Qt::OtherFocusReason);
}

// Does nothing if the context is already gone. The builder keeps its own copy of the dependencies
// for the menu it creates, which is placed above the anchor; the menu's result is awaited and
// dropped, since the choices store themselves.
QCoro::Task<void> showVoiceMenu(QPointer<QWidget> context, FooterDeps deps, QRectF anchor, bool input) {
  if (!context) co_return;
  KMenuBuilder builder = [deps, input](KMenuHost&) -> QWidget* { return new VoiceMenu(deps, input); };
  AnchoredMenuOptions options;
  options.placement = KMenuPlacement::above;
  options.gap = kFooterMetrics.menuGap;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(context, anchor, std::move(builder), options);
  co_await std::move(shown);
}

}  // namespace kivora
