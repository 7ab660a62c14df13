/*
 * Shows the notices under the title bar and rebuilds them from the application state. refresh
 * collects the inputs, layoutNotices decides what is shown, and the decision is folded into a
 * string that is compared with the last one, so that widgets are replaced only on a real change.
 * The banners from the shell's slots stand first in the column and survive such rebuilds. The
 * whole view is visible while it has a notice of its own or one of those banners is shown, which
 * both refresh and eventFilter work out.
 */
#include "ui/shell/shell_notices.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "model/async/detach.h"
#include "state/kivora_state.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/kivora_theme.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_accessible.h"
#include "ui/kit/k_button.h"
#include "ui/kit/perform.h"
#include "ui/shell/shell_metrics.h"
#include "ui/shell/shell_notice_rules.h"
#include "ui/shell/shell_slots.h"

namespace kivora {

namespace {

// The retry runs detached from the button, so the session may be gone by the time it starts.
QCoro::Task<void> retrySetupIn(QPointer<SessionArea> session) {
  if (!session) co_return;
  QCoro::Task<void> retried = session->retrySessionSetup();
  co_await std::move(retried);
}

}  // namespace

ShellNotices::ShellNotices(KivoraState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("shellNotices"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  // The invitation banners come first and show or hide themselves.
  for (const ShellSlot slot : {ShellSlot::invitationBanner, ShellSlot::cohostBanner}) {
    // A slot without a screen gives null and is skipped. This keeps slots_ equal to the number of
    // items at the front of the column, which refresh relies on when it clears the rest.
    QWidget* view = makeShellSlot(slot, state_, this);
    if (!view) continue;
    view->installEventFilter(this);
    column_->addWidget(view);
    slots_ << view;
  }
  connect(&state_, &KivoraState::notified, this, &ShellNotices::refresh);
  refresh();
}

// Asks for isHidden and not isVisible, because a child counts as invisible whenever its parent is
// hidden. With isVisible, a hidden ShellNotices would see no shown banner and would stay hidden.
bool ShellNotices::slotShown() const {
  for (const QPointer<QWidget>& view : slots_)
    if (view && !view->isHidden()) return true;
  return false;
}

// The ToParent events arrive when a banner is shown or hidden even while this view is itself
// hidden; a plain Show event would not come then. The event is passed on, not consumed.
bool ShellNotices::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) &&
      slots_.contains(qobject_cast<QWidget*>(watched)))
    setVisible(ownShown_ || slotShown());
  return QWidget::eventFilter(watched, event);
}

// The width decides whether the retry button goes below the message. Most steps of a resize leave
// the key unchanged and end early in refresh.
void ShellNotices::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  refresh();
}

void ShellNotices::refresh() {
  const SessionArea& session = state_.session();
  ShellNoticeInputs in;
  in.persistencePending = session.persistencePending();
  in.bootstrapPending = session.bootstrapPending();
  in.retryRunning = session.retryingSessionSetup();
  in.callActive = state_.voice().call().has_value();
  in.page = state_.navigation().page();
  in.width = window() ? window()->width() : width();
  const ShellNoticeLayout l = layoutNotices(in);
  // Everything the widgets depend on has to be part of this key, or a change of it would not show.
  // The language belongs to it because the texts are translated while building. A failed first
  // load in a wide window, with no call and language "en", gives "1/authSessionLoading/1/0/0/en".
  const QString from = QStringLiteral("%1/%2/%3/%4/%5/%6")
                           .arg(l.sessionSetup)
                           .arg(l.messageKey)
                           .arg(l.retryEnabled)
                           .arg(l.retryBelow)
                           .arg(l.callReturn)
                           .arg(state_.language());
  if (from == builtFrom_) return;
  builtFrom_ = from;
  // The slots' banners stay; the notices of this view are built again.
  while (column_->count() > slots_.size()) {
    // Taking at the same index removes the first item after the banners until none is left: with
    // one banner and two notices, index 1 is taken twice. takeAt hands over the item, so it is
    // deleted here.
    QLayoutItem* item = column_->takeAt(int(slots_.size()));
    if (QWidget* w = item->widget()) {
      // A click on one of these buttons can itself lead to this rebuild, so the widget is hidden
      // at once but deleted only after its handler has returned. The QPointers to it turn null at
      // that point.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const KNoticeMetrics& m = kNoticeMetrics;
  if (l.sessionSetup) {
    setup_ = new QWidget(this);
    setup_->setObjectName(QStringLiteral("auth-session-setup"));
    setup_->setAutoFillBackground(true);
    setThemedStyleSheet(setup_, [](const KivoraTheme& t) {
      return QStringLiteral("#auth-session-setup { background: %1; }")
          .arg(cssColor(KivoraSurfaces::ofTheme(t).container));
    });
    QBoxLayout* box = l.retryBelow ? static_cast<QBoxLayout*>(new QVBoxLayout(setup_))
                                   : static_cast<QBoxLayout*>(new QHBoxLayout(setup_));
    box->setContentsMargins(m.margins);
    box->setSpacing(m.spacing);
    message_ = new QLabel(state_.t(l.messageKey), setup_);
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    setThemedTextColor(message_, [](const KivoraTheme& t) { return t.colors.onSurface; });
    box->addWidget(message_, 1);
    QPointer<SessionArea> sessionArea(&state_.session());
    retry_ = new KButton(
        "authRetrySetup",
        [this, sessionArea] {
          KAction retry = [sessionArea] { return retrySetupIn(sessionArea); };
          detach(perform(this, std::move(retry)), "session setup retry");
        },
        KButton::Options{std::nullopt, true}, setup_);
    retry_->setEnabled(l.retryEnabled);
    box->addWidget(retry_, 0, l.retryBelow ? Qt::AlignLeft : Qt::AlignVCenter);
    column_->addWidget(setup_);
    announceAlert(message_);
  }
  if (l.callReturn) {
    QPointer<NavigationArea> navigation(&state_.navigation());
    callReturn_ = new KButton(
        "callReturn",
        [navigation] {
          if (navigation) navigation->open(QStringLiteral("call"));
        },
        KButton::Options{lineIcon(KLineGlyph::phone), true}, this);
    callReturn_->setObjectName(QStringLiteral("call-return"));
    auto* holder = new QWidget(this);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(m.margins);
    line->addWidget(callReturn_);
    line->addStretch(1);
    column_->addWidget(holder);
  }
  // Kept for eventFilter, which has to decide on visibility between two rebuilds.
  ownShown_ = l.sessionSetup || l.callReturn;
  setVisible(ownShown_ || slotShown());
}

}  // namespace kivora
