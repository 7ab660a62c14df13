/*
 * Builds a page that covers the window while the client's version is refused, and holds the
 * keyboard there. The constructor lays out the mascot, texts and progress panel once; refresh()
 * then rewrites the texts and hands the panel new parameters after a change in the updater,
 * session, voice state or language. Pressing the panel's action comes back through a guarded
 * callback and runs the session's update. The key, Tab and show handlers work together so that
 * focus starts in the gate and moves round its own buttons.
 */
#include "ui/updates/client_unsupported_gate.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "model/build_settings.h"
#include "services/desktop/desktop_updater_interface.h"
#include "state/session/session_area.h"
#include "state/voice/voice_area.h"
#include "ui/brand/kivora_mascot.h"
#include "ui/design/kivora_surfaces.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_live_text.h"
#include "ui/updates/update_metrics.h"
#include "ui/updates/update_progress_panel.h"

namespace kivora {

namespace {

// Sets the label up without text, since refresh() fills it in. The colour is given as a function
// of the theme, not as a fixed value.
QLabel* centred(QWidget* parent, const KTextStyle& style, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter);
  label->setFont(style.font());
  setThemedTextColor(label, [](const KivoraTheme& t) { return t.colors.onSurface; });
  return label;
}

}  // namespace

// The session, updater, voice area and clock are held by reference through deps_, so they must
// outlive the gate.
ClientUnsupportedGate::ClientUnsupportedGate(ClientUpdateDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("clientUnsupportedGate"));
  // The gate itself must be able to take focus, because focusNextPrevChild() and showEvent() fall
  // back on it when no button has it.
  setFocusPolicy(Qt::StrongFocus);
  const KTypography& type = KivoraTheme::of(this).text;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The scroll area and its content stay transparent so that the canvas colour filled in
  // paintEvent() shows through.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  outer->addWidget(scroll);
  auto* holder = new QWidget(scroll);
  auto* centre = new QVBoxLayout(holder);
  centre->setContentsMargins(kUpdateMetrics.gatePadding);
  centre->addStretch(1);
  auto* content = new QWidget(holder);
  content->setMaximumWidth(kUpdateMetrics.gateMaxWidth);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kUpdateMetrics.gateSpacing);
  auto* mascot = new KivoraMascot(kUpdateMetrics.gateMascot, QStringLiteral("happy"), true, content);
  mascot->setFixedSize(mascot->sizeHint());
  column->addWidget(mascot, 0, Qt::AlignHCenter);
  title_ = new KLiveText(QString(), content);
  title_->setObjectName(QStringLiteral("clientUnsupportedTitle"));
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  title_->setAlignment(Qt::AlignHCenter);
  title_->setFont(type.headlineSmall.font());
  setThemedTextColor(title_, [](const KivoraTheme& t) { return t.colors.onSurface; });
  column->addWidget(title_);
  reason_ = centred(content, type.bodyMedium, "clientUnsupportedReason");
  column->addWidget(reason_);
  version_ = centred(content, type.bodySmall, "clientVersionLine");
  column->addWidget(version_);
  panel_ = new UpdateProgressPanel(
      deps_.updater, deps_.texts, [](const KivoraTheme& t) { return t.colors.onSurface; }, content);
  panel_->setCentred(true);
  column->addWidget(panel_);
  // As wide as the window allows up to the maximum, centred.
  auto* across = new QHBoxLayout;
  // The content's stretch of 100 against 1 on either side gives it nearly all the width until its
  // maximum stops it. With 1000 px of window, the 24 px paddings leave 952; the content takes 480
  // and each side gets 236.
  across->addStretch(1);
  across->addWidget(content, 100);
  across->addStretch(1);
  centre->addLayout(across);
  centre->addStretch(1);
  scroll->setWidget(holder);

  // Connected after the widgets exist, since refresh() writes to them without checking for null.
  connect(&deps_.updater, &DesktopUpdater::notified, this, &ClientUnsupportedGate::refresh);
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, &ClientUnsupportedGate::refresh);
  connect(&deps_.voice.revision(), &ValueSignalBase::changed, this, &ClientUnsupportedGate::refresh);
  deps_.texts.follow(this, [this] { refresh(); });
  refresh();
}

QString ClientUnsupportedGate::titleText() const { return title_->text(); }
QString ClientUnsupportedGate::reasonText() const { return reason_->text(); }
QString ClientUnsupportedGate::versionText() const { return version_->text(); }

void ClientUnsupportedGate::refresh() {
  const ClientVersionInfo& version = deps_.session.clientVersion();
  const QString title = deps_.texts.t(QStringLiteral("clientUnsupportedTitle"));
  // Set on a real change only, because refresh() also runs for updater and voice notifications
  // that leave the title as it was.
  if (title_->text() != title) title_->setLiveText(title);
  // A reason given in the session's version record wins over the translated default.
  reason_->setText(version.reason.isEmpty() ? deps_.texts.t(QStringLiteral("clientUnsupportedReason"))
                                            : version.reason);
  // A record without a minimum version shows a dash in its place.
  version_->setText(
      deps_.texts.t(QStringLiteral("clientVersionLine"))
          .replace(QStringLiteral("{current}"), clientVersion())
          .replace(QStringLiteral("{minimum}"), version.minimum ? version.minimum->label() : QStringLiteral("\u2014")));
  // onDismiss stays unset, so the panel builds no dismiss button here. Without a latest version
  // the label stays unset too, and the panel hides its version line.
  UpdatePanelParams params;
  QPointer<ClientUnsupportedGate> self(this);
  params.onAction = [self] {
    if (self) runClientUpdateFrom(self, self->deps_.session);
  };
  if (version.latest) params.versionLabel = version.latest->label();
  params.inCall = inCall(deps_.voice);
  params.actionKey = QStringLiteral("clientUpdateNow");
  panel_->setParams(std::move(params));
}

void ClientUnsupportedGate::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), KivoraSurfaces::ofTheme(KivoraTheme::of(this)).canvas);
}

// Qt passes a key that a focused child ignores up to its parents, so accepting it here ends that
// journey at the gate.
void ClientUnsupportedGate::keyPressEvent(QKeyEvent* e) {
  // Nothing leaves the gate: no back action, no Escape, and no key goes on
  // to the page beneath.
  e->accept();
}

// Replaces Qt's tab order with a ring of the visible, enabled buttons. With three buttons, Tab
// from index 2 gives (2 + 1) % 3 = 0, and Shift+Tab from index 0 gives (0 + 2) % 3 = 2. Focus
// outside the ring enters at the first button going forward and at the last going back. Returning
// true in both cases keeps Qt from looking for a widget elsewhere.
bool ClientUnsupportedGate::focusNextPrevChild(bool next) {
  QList<QWidget*> chain;
  for (KButton* button : findChildren<KButton*>())
    if (button->isVisible() && button->isEnabled()) chain << button;
  if (chain.isEmpty()) {
    setFocus(Qt::TabFocusReason);
    return true;
  }
  const qsizetype at = chain.indexOf(QApplication::focusWidget());
  const qsizetype n = chain.size();
  const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void ClientUnsupportedGate::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  QPointer<ClientUnsupportedGate> self(this);
  // Deferred by a zero-length timer, so everything is checked again when it fires: the gate may be
  // gone or hidden, or one of its children may already have the focus, which is then left alone.
  deps_.clock.singleShot(0, [self] {
    if (self && self->isVisible() && !self->isAncestorOf(QApplication::focusWidget())) self->setFocus();
  });
}

}  // namespace kivora
