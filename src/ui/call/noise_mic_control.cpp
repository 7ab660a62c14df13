/*
 * Puts a microphone button, a noise mark in its corner and a narrow options button in one row, and
 * switches the suppression mode from a menu. The suppression's notified signal runs refresh, which
 * rebuilds the options button only when its text key changes and then lays the row out again. A
 * tap on that button starts a detached coroutine that shows the menu; a tap on a menu row starts
 * another that selects the mode. Both hold guarded pointers and copied dependencies, not the
 * control itself, because they can still be running when it is deleted.
 */
#include "ui/call/noise_mic_control.h"

#include <QResizeEvent>
#include <QtMath>

#include "model/async/detach.h"
#include "services/media/noise_suppression_interface.h"
#include "ui/call/call_deps.h"
#include "ui/call/noise_indicator.h"
#include "ui/kit/anchor_rect.h"
#include "ui/kit/k_icon.h"
#include "ui/kit/k_menu_host.h"
#include "ui/kit/k_menu_item.h"
#include "ui/kit/k_menu_panel.h"
#include "ui/kit/perform.h"

namespace kivora {

namespace {

struct NoiseMicMetrics {
  double optionsIcon = 14;
  // The options button is narrow but as tall as a touch target.
  int optionsWidth = 28;
  int optionsHeight = 44;
  // The noise mark's inset from the button's top-right corner.
  int markInset = 1;
  int menuWidth = 220;
  int menuPadding = 8;
};
constexpr NoiseMicMetrics kNoiseMic{};

// Takes both parameters by value so that they live in the coroutine's frame while the selection is
// awaited.
QCoro::Task<void> selectNoiseMode(QPointer<NoiseSuppression> noise, QString mode) {
  if (!noise) co_return;
  QCoro::Task<void> selecting = noise->select(mode);
  co_await std::move(selecting);
}

QCoro::Task<void> showNoiseMenu(QPointer<QWidget> anchor, NoiseMicDeps deps) {
  if (!anchor) co_return;
  // Read once at opening, so the check mark does not follow a mode change while the menu is up.
  // With no suppression object, "off" is the checked row.
  const QString current = deps.noise ? deps.noise->mode() : QStringLiteral("off");
  KMenuBuilder builder = [anchor, deps, current](KMenuHost&) -> QWidget* {
    QList<QWidget*> rows;
    for (const QString& mode : noiseModes()) {
      KMenuItem::Options o;
      o.checked = mode == current;
      o.closeOnTap = true;
      o.onTap = [anchor, noise = deps.noise, mode] {
        // Null once refresh has replaced the options button the menu was opened from; the tap then
        // selects nothing.
        if (!anchor) return;
        KAction select = [noise, mode] { return selectNoiseMode(noise, mode); };
        detach(perform(anchor, std::move(select)), "noise mode");
      };
      const QString key = noiseModeKey(mode);
      auto* row = new KMenuItem(deps.texts.t ? deps.texts.t(key) : key, std::move(o));
      row->setObjectName(QStringLiteral("noise-") + mode);
      rows << row;
    }
    auto* panel = new KMenuPanel(rows, kNoiseMic.menuWidth, kNoiseMic.menuPadding);
    panel->setObjectName(QStringLiteral("noise-menu"));
    return panel;
  };
  AnchoredMenuOptions options;
  options.placement = KMenuPlacement::above;
  QCoro::Task<std::optional<std::any>> shown = showAnchoredMenuAny(anchor, anchorRectOf(anchor), builder, options);
  // The result is dropped because the choice is already acted on in the row's onTap.
  co_await std::move(shown);
}

}  // namespace

NoiseMicDeps noiseMicDeps(const CallDeps& deps) {
  NoiseMicDeps n;
  n.texts = deps.texts;
  n.noise = deps.noise;
  n.indicator = deps.neighbours.noiseIndicator;
  return n;
}

QStringList noiseModes() {
  return {QStringLiteral("off"), QStringLiteral("standard"), QStringLiteral("strong"), QStringLiteral("automatic"),
          QStringLiteral("isolation")};
}

// Builds the key by raising the first letter: "standard" gives "noiseModeStandard". An empty mode
// counts as "off".
QString noiseModeKey(const QString& mode) {
  if (mode.isEmpty()) return QStringLiteral("noiseModeOff");
  return QStringLiteral("noiseMode") + mode.left(1).toUpper() + mode.mid(1);
}

NoiseMicControl::NoiseMicControl(NoiseMicDeps deps, QWidget* child, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), child_(child) {
  setObjectName(QStringLiteral("noise-mic-control"));
  // The control becomes the button's Qt parent and so its owner; `child` must not be null.
  child_->setParent(this);
  if (deps_.indicator) indicator_ = deps_.indicator(true);
  if (indicator_) {
    indicator_->setParent(this);
    // The mark lies over the button's corner, so clicks on it have to fall through to the button.
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  if (deps_.noise) connect(deps_.noise, &NoiseSuppression::notified, this, &NoiseMicControl::refresh);
  refresh();
}

void NoiseMicControl::refresh() {
  const NoiseStatus status = noiseStatusOf(deps_.noise);
  const QString key = status.paused ? QStringLiteral("noiseFilterPaused") : QStringLiteral("noiseSuppression");
  // Keeping the button while the key is unchanged also keeps its focus and an open menu's anchor.
  if (key == optionsKey_ && options_) return;
  optionsKey_ = key;
  const bool hadFocus = options_ && options_->hasFocus();
  // Focus is read before this line because it goes with the old button. On the first call the
  // pointer is null, which delete accepts.
  delete options_;
  KIcon::Options o;
  o.size = kNoiseMic.optionsIcon;
  QPointer<NoiseMicControl> self(this);
  options_ = new KIcon(lineIcon(KLineGlyph::chevronDown), key, [self] {
    if (self) self->openMenu();
  }, o, this);
  options_->setObjectName(QStringLiteral("microphone-noise-options"));
  // A child added to a parent that is already visible stays hidden until it is shown explicitly.
  options_->show();
  if (hadFocus) options_->setFocus(Qt::OtherFocusReason);
  place();
}

void NoiseMicControl::openMenu() { detach(showNoiseMenu(QPointer<QWidget>(options_), deps_), "noise menu"); }

namespace {
// The size the button asks for within its own bounds (a fixed size wins).
QSize wantedSize(const QWidget* w) { return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize()); }
}  // namespace

QSize NoiseMicControl::sizeHint() const {
  const QSize c = wantedSize(child_);
  // A 60 by 36 button asks for 88 by 44: the options button adds its 28 px and sets the least
  // height.
  return {c.width() + kNoiseMic.optionsWidth, std::max(c.height(), kNoiseMic.optionsHeight)};
}

void NoiseMicControl::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  place();
}

void NoiseMicControl::place() {
  // One row: the button centred on the row's height, then the options
  // button beside it over the whole height.
  const QSize c = wantedSize(child_);
  // The options button keeps its width and the microphone gives way: a 60 px button in an 80 px
  // row gets 52. A row under 28 px yields 0, not a negative width.
  const int buttonWidth = std::max(0, std::min(c.width(), width() - kNoiseMic.optionsWidth));
  const int buttonHeight = std::min(c.height(), height());
  const QRect button(0, (height() - buttonHeight) / 2, buttonWidth, buttonHeight);
  child_->setGeometry(button);
  if (indicator_) {
    const QSize s = indicator_->sizeHint();
    // QRect::right() is the last pixel inside, hence the + 1. For a 60 px button and a 13 px mark,
    // x is 59 + 1 - 1 - 13 = 46, which leaves one pixel free at the edge.
    indicator_->setGeometry(button.right() + 1 - kNoiseMic.markInset - s.width(), button.top() + kNoiseMic.markInset,
                            s.width(), s.height());
    indicator_->raise();
  }
  if (options_) {
    options_->setGeometry(button.right() + 1, 0, kNoiseMic.optionsWidth, height());
    options_->raise();
  }
}

}  // namespace kivora
