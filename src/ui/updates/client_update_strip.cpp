/*
 * Shows a coloured band with a compact progress panel while there is an update to offer or follow.
 * Changes in the updater, session, voice state or language lead to refresh(), which decides on
 * visibility first and then gives the panel its labels and callbacks. The background is painted
 * separately: followTheme() sets the two end colours and the animation's value picks the point
 * between them.
 */
#include "ui/updates/client_update_strip.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "services/desktop/desktop_updater_interface.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/clock_animation.h"
#include "ui/design/kivora_style.h"
#include "ui/design/k_motion.h"
#include "ui/kit/k_button.h"
#include "ui/updates/update_metrics.h"
#include "ui/updates/update_progress_panel.h"
#include "ui/updates/update_screen_rules.h"

namespace kivora {

namespace {

// Mixes each channel, alpha included, in a straight line: 0.2 to 0.6 at t = 0.5 gives 0.4. At t =
// 0 the result is a, at t = 1 it is b.
QColor between(const QColor& a, const QColor& b, double t) {
  auto mix = [t](float x, float y) { return x + (y - x) * static_cast<float>(t); };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                          mix(a.alphaF(), b.alphaF()));
}

}  // namespace

ClientUpdateStrip::ClientUpdateStrip(ClientUpdateDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), colour_(new ClockAnimation(deps_.clock, this)) {
  setObjectName(QStringLiteral("clientUpdateStrip"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kUpdateMetrics.stripPadding);
  panel_ = new UpdateProgressPanel(
      deps_.updater, deps_.texts, [](const KivoraTheme& t) { return t.colors.onPrimaryContainer; }, this);
  // Across the whole window: one compact row, so the strip takes little of
  // every signed-in screen.
  panel_->setCompact();
  column->addWidget(panel_);
  to_ = KivoraTheme::of(this).colors.primaryContainer;
  // Equal ends and a value of 1 make the first paint show the theme's colour at rest, with no fade
  // on opening.
  from_ = to_;
  colour_->setValue(1);
  connect(colour_, &ClockAnimation::ticked, this, [this] { update(); });
  connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &ClientUpdateStrip::followTheme);
  connect(&deps_.updater, &DesktopUpdater::notified, this, &ClientUpdateStrip::refresh);
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, &ClientUpdateStrip::refresh);
  connect(&deps_.voice.revision(), &ValueSignalBase::changed, this, &ClientUpdateStrip::refresh);
  deps_.texts.follow(this, [this] { refresh(); });
  refresh();
}

void ClientUpdateStrip::refresh() {
  const SessionArea& session = deps_.session;
  const ClientVersionInfo& version = session.clientVersion();
  const UpdateStage stage = deps_.updater.stage();
  const bool shown =
      stripShown({version.status == ClientVersionStatus::unsupported, version.status == ClientVersionStatus::outdated,
                  session.clientUpdateDismissed(), stage});
  setVisible(shown);
  // A hidden strip keeps its panel's old parameters; they are replaced by the next refresh() that
  // shows it.
  if (!shown) return;
  UpdatePanelParams params;
  QPointer<ClientUpdateStrip> self(this);
  params.onAction = [self] {
    if (self) runClientUpdateFrom(self, self->deps_.session);
  };
  // The version named in the updater's manifest comes first, and the session's latest version
  // stands in when the manifest yields no label. With neither, the panel shows no version line.
  const Json manifest = deps_.updater.manifest();
  const QString offered = manifestLabel(manifest);
  if (!offered.isEmpty())
    params.versionLabel = offered;
  else if (version.latest)
    params.versionLabel = version.latest->label();
  params.releaseNotes = releaseNotes(manifest, deps_.texts.language());
  params.inCall = inCall(deps_.voice);
  // While the stage counts as busy no dismiss callback is passed, and without one the panel offers
  // no dismiss button.
  if (!stripBusy(stage))
    params.onDismiss = [self] {
      if (self) self->deps_.session.dismissClientUpdate();
    };
  params.actionKey = QStringLiteral("clientUpdateAction");
  panel_->setParams(std::move(params));
}

// A theme change that leaves this colour alone starts nothing. Otherwise the fade begins at the
// colour now on screen, so a second switch halfway through the first does not jump; that colour
// has to be worked out before to_ is overwritten and the animation restarted.
void ClientUpdateStrip::followTheme() {
  const QColor next = KivoraTheme::of(this).colors.primaryContainer;
  if (next == to_) return;
  from_ = between(from_, to_, colour_->value());
  to_ = next;
  colour_->start(KMotion::of(this, kUpdateMetrics.colourChangeMs));
}

void ClientUpdateStrip::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), between(from_, to_, colour_->value()));
}

}  // namespace kivora
