/*
 * Lists the cameras, screens and windows a user can publish in a voice room, and lets them add or
 * stop one from a panel that a button opens as a menu. load() runs the listing in the background
 * and stores its result, and rebuild() draws the body anew from the panel's fields and the
 * engine's current publications. Clicks go through performSource(), which holds busy_ while the
 * add or stop runs and rebuilds before and after it. Both waits keep a QPointer to the panel,
 * because it can be destroyed before they end.
 */
#include "ui/voice/voice_sources.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "services/voice/adaptive_voice_interface.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_theme.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/icon_theme.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/k_selection_menu_button.h"
#include "ui/voice/voice_metrics.h"
#include "ui/voice/voice_sources_rules.h"

namespace kivora {

QCoro::Task<std::vector<Json>> discoverVoiceSources(QPointer<AdaptiveVoice> voice, bool includeScreens) {
  if (!voice) co_return std::vector<Json>{};
  QCoro::Task<std::vector<MediaDevice>> listing = voice->devices();
  const std::vector<MediaDevice> devices = co_await std::move(listing);
  std::vector<DesktopCaptureSource> screens;
  // The engine can go away during the first wait, so the pointer is tested again. The result then
  // holds the cameras alone and counts as a success.
  if (includeScreens && voice) {
    QCoro::Task<std::vector<DesktopCaptureSource>> capture = voice->sources();
    screens = co_await std::move(capture);
  }
  co_return voiceSourceEntries(devices, screens);
}

namespace {

QProgressBar* busyBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // Equal minimum and maximum put a Qt progress bar into its busy state, which shows activity
  // without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(kVoiceSourcesMetrics.progressHeight);
  return bar;
}

QLabel* glyphLabel(KLineGlyph glyph, QWidget* parent) {
  // The glyph's value is cut to one UTF-16 unit, so this works only for code points up to 0xFFFF.
  // The label needs the line font set below to draw it as an icon.
  auto* label = new QLabel(QString(QChar(char16_t(static_cast<uint>(glyph)))), parent);
  QFont font(kLineFont);
  font.setPixelSize(int(kVoiceSourcesMetrics.icon));
  label->setFont(font);
  return label;
}

QCoro::Task<void> removeSource(QPointer<VoiceArea> voice, QString sid) {
  // A vanished voice area ends the step quietly, so performSource() reports no failure. An
  // exception from the removal passes through to it.
  if (!voice) co_return;
  QCoro::Task<void> removing = voice->removeVoiceSource(sid);
  co_await std::move(removing);
}

QCoro::Task<void> addSource(QPointer<VoiceArea> voice, bool screen, QString id) {
  if (!voice) co_return;
  QCoro::Task<void> adding = voice->addVoiceSource(screen, id);
  co_await std::move(adding);
}

}  // namespace

VoiceSourcesPanel::VoiceSourcesPanel(VoiceDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("voice-sources-panel"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  // A change redraws from current publications and limits but does not list the devices again;
  // only load() does that. Connections with this as context end with the panel.
  const auto changed = [this] { rebuild(); };
  if (deps_.voice) {
    connect(&deps_.voice->revision(), &ValueSignalBase::changed, this, changed);
    connect(&deps_.voice->engine(), &AdaptiveVoice::notified, this, changed);
  }
  if (deps_.notified) deps_.notified(this, changed);
  // Comes last because load() rebuilds at once, and rebuild() needs column_ and deps_ in place.
  load();
}

void VoiceSourcesPanel::load() {
  // Numbers this listing. If a retry raises the counter from 1 to 2 while listing 1 still waits,
  // listing 1 finds the mismatch on its return and drops its result.
  const int generation = ++loadGeneration_;
  discovery_ = Discovery::pending;
  rebuild();
  QPointer<VoiceSourcesPanel> self(this);
  QPointer<AdaptiveVoice> engine = deps_.voice ? &deps_.voice->engine() : nullptr;
  // The lambda captures nothing and takes its values as parameters, which are copied into the
  // coroutine frame. Captures would die with the temporary lambda at the first suspension.
  detach(
      [](QPointer<VoiceSourcesPanel> self, QPointer<AdaptiveVoice> engine, int generation) -> QCoro::Task<void> {
        std::vector<Json> found;
        bool failed = false;
        try {
          QCoro::Task<std::vector<Json>> discovered = discoverVoiceSources(engine, true);
          found = co_await std::move(discovered);
        } catch (...) {
          failed = true;
        }
        if (!self || self->loadGeneration_ != generation) co_return;
        // After a failure found is still empty, so the entries of an earlier listing are cleared
        // too.
        self->sources_ = std::move(found);
        self->discovery_ = failed ? Discovery::failed : Discovery::done;
        self->rebuild();
      }(self, engine, generation),
      "voice sources");
}

QCoro::Task<void> VoiceSourcesPanel::performSource(std::function<QCoro::Task<void>()> action) {
  // Tested and set with no suspension between, so two quick clicks cannot start two actions.
  if (busy_) co_return;
  busy_ = true;
  failureKey_.reset();
  // Redraws before the action starts, so the stop buttons and menus are disabled and the previous
  // failure text is gone while it runs.
  rebuild();
  QPointer<VoiceSourcesPanel> self(this);
  // Kept in a local because no member may be touched until self has been checked after the wait.
  bool failed = false;
  // Covers both a throw while the action is being created and one that arrives through the await.
  // The error itself is dropped; only the fixed text key remains.
  try {
    QCoro::Task<void> running = action();
    co_await std::move(running);
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) failureKey_ = QStringLiteral("sourceFailed");
  busy_ = false;
  rebuild();
}

void VoiceSourcesPanel::rebuild() {
  const KVoiceSourcesMetrics& m = kVoiceSourcesMetrics;
  // Deletion is deferred because a click on a button inside this body can lead here through
  // performSource(), while that button's handler is still on the stack.
  if (body_) body_->deleteLater();
  body_ = new QWidget(this);
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(m.gap);

  std::vector<VoicePublication> publications;
  if (deps_.voice) publications = deps_.voice->engine().localPublications();
  int screens = 0;
  for (const VoicePublication& p : publications) screens += p.screen ? 1 : 0;
  // Whatever is not a screen counts as a camera: three publications with one screen give two
  // cameras.
  const int cameras = int(publications.size()) - screens;
  // Without a voice area the empty object yields the default limit of 1 for both kinds.
  const VoiceSourceLimits limits = voiceSourceUiLimits(deps_.voice ? deps_.voice->voiceLimits() : Json::object());

  auto* title = new QLabel(deps_.t(QStringLiteral("voiceSources")), body_);
  title->setObjectName(QStringLiteral("voice-sources-title"));
  QFont big = title->font();
  big.setPixelSize(int(m.titleSize));
  big.setBold(true);
  title->setFont(big);
  column->addWidget(title);
  auto* summary = new QLabel(deps_.t(QStringLiteral("screen")) + QStringLiteral(": ") + QString::number(screens) +
                                 QStringLiteral("/") + QString::number(limits.screens) + QStringLiteral(" · ") +
                                 deps_.t(QStringLiteral("camera")) + QStringLiteral(": ") + QString::number(cameras) +
                                 QStringLiteral("/") + QString::number(limits.cameras),
                             body_);
  summary->setObjectName(QStringLiteral("voice-sources-summary"));
  column->addWidget(summary);

  QPointer<VoiceArea> voice = deps_.voice;
  for (const VoicePublication& p : publications) {
    auto* row = new QWidget(body_);
    row->setObjectName(QStringLiteral("voice-source-") + p.sid);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(glyphLabel(p.screen ? KLineGlyph::desktop : KLineGlyph::videoCamera, row));
    const QString name =
        p.name.isEmpty() ? deps_.t(p.screen ? QStringLiteral("screen") : QStringLiteral("camera")) : p.name;
    auto* label = new QLabel(name, row);
    // The ignored width hint keeps a long source name from widening the row; the label takes the
    // space left beside the icon and the stop button.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(label, 1);
    // The id is copied for the handler, since p refers into a local vector that is gone when the
    // click comes.
    const QString sid = p.sid;
    auto* stop = new KIcon(
        lineIcon(KLineGlyph::stop), QStringLiteral("stopSource"),
        [this, voice, sid] {
          detach(performSource([voice, sid] { return removeSource(voice, sid); }), "stop voice source");
        },
        row);
    stop->setObjectName(QStringLiteral("voice-source-stop-") + sid);
    stop->setEnabled(!busy_);
    line->addWidget(stop);
    column->addWidget(row);
  }

  if (discovery_ == Discovery::pending) {
    column->addWidget(busyBar(body_));
  } else if (discovery_ == Discovery::failed) {
    KButton::Options secondary;
    secondary.secondary = true;
    auto* retry = new KButton(
        QStringLiteral("retry"), [this] { load(); }, secondary, body_);
    retry->setObjectName(QStringLiteral("voice-sources-retry"));
    column->addWidget(retry);
  } else {
    const bool videoAllowed = deps_.voice && deps_.voice->videoAllowed();
    const bool screenBlocked = deps_.voice && deps_.voice->serverScreenBlocked();
    // The camera menu is built first, then the screen menu, from the same list split by its
    // "screen" flag.
    for (const bool screen : {false, true}) {
      std::vector<KMenuOption<QString>> options;
      for (const Json& source : sources_)
        if (isTrue(source, "screen") == screen)
          options.push_back({stringAt(source, "id"), stringAt(source, "name"), {}});
      // A server block affects only the screen menu. With limits of 2 each, two cameras and one
      // screen published, the camera menu is disabled (2 < 2 fails) and the screen menu still has
      // room (1 < 2).
      const bool room = screen ? screens < limits.screens && !screenBlocked : cameras < limits.cameras;
      // An empty list or forbidden video leaves the menu visible but disabled.
      const bool enabled = !busy_ && videoAllowed && !options.empty() && room;
      const QString key = screen ? QStringLiteral("addScreenSource") : QStringLiteral("addCameraSource");
      auto* label = new QLabel(deps_.t(key));
      auto* menu = KSelectionMenuButton::make<QString>(
          deps_.t(key), std::move(options),
          [this, voice, screen](const QString& id) {
            detach(performSource([voice, screen, id] { return addSource(voice, screen, id); }), "add voice source");
          },
          enabled, lineIcon(screen ? KLineGlyph::desktop : KLineGlyph::videoCamera), label, body_);
      menu->setObjectName(screen ? QStringLiteral("voice-sources-add-screen")
                                 : QStringLiteral("voice-sources-add-camera"));
      menu->setAccessibleName(deps_.t(key));
      column->addWidget(menu);
    }
  }
  if (busy_) column->addWidget(busyBar(body_));
  // Stays through later rebuilds until the next performSource() clears it.
  if (failureKey_) {
    auto* failure = new QLabel(deps_.t(*failureKey_), body_);
    failure->setObjectName(QStringLiteral("voice-sources-failure"));
    failure->setAccessibleName(failure->text());
    failure->setWordWrap(true);
    column->addWidget(failure);
  }
  column_->addWidget(body_);
  setMaximumHeight(m.maxHeight);
  updateGeometry();
}

VoiceSourcesButton::VoiceSourcesButton(VoiceDeps deps, QWidget* parent) : QWidget(parent), deps_(std::move(deps)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  KButton::Options options;
  options.secondary = true;
  options.icon = lineIcon(KLineGlyph::devices);
  button_ = new KButton(
      QStringLiteral("voiceSources"), [this] { open(); }, options, this);
  button_->setObjectName(QStringLiteral("voice-sources-button"));
  row->addWidget(button_);
  const auto changed = [this] { sync(); };
  if (deps_.voice) {
    connect(&deps_.voice->revision(), &ValueSignalBase::changed, this, changed);
    connect(&deps_.voice->engine(), &AdaptiveVoice::notified, this, changed);
  }
  sync();
}

void VoiceSourcesButton::sync() {
  // A missing voice area also disables the button, since the first test stops the chain.
  button_->setEnabled(deps_.voice && deps_.voice->engine().connected() && !deps_.voice->stageAudience());
}

void VoiceSourcesButton::open() {
  // open() is public, so a direct call must respect the same conditions as a click.
  if (!button_->isEnabled()) return;
  // The builder gets its own copy of the dependencies and so does not rely on this button being
  // alive when it runs.
  VoiceDeps deps = deps_;
  KMenuBuilder builder = [deps](KMenuHost&) -> QWidget* {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // A new panel is made whenever the builder runs, and its constructor starts a fresh listing.
    scroll->setWidget(new VoiceSourcesPanel(deps));
    scroll->setMaximumHeight(kVoiceSourcesMetrics.maxHeight);
    return new KMenuPanel({scroll}, kVoiceSourcesMetrics.panelWidth, kVoiceSourcesMetrics.panelInset);
  };
  detach(
      [](QPointer<QWidget> at, KMenuBuilder builder) -> QCoro::Task<void> {
        if (!at) co_return;
        QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(at, anchorRectOf(at), std::move(builder));
        co_await std::move(shown);
      }(button_, std::move(builder)),
      "voice sources menu");
}

}  // namespace kivora
