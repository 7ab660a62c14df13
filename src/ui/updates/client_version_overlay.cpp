/*
 * Puts the unsupported gate over the window's content for as long as the session reports this
 * version as unsupported. The session's revision signal drives refresh(), which switches the
 * content off and creates the gate, or does the reverse. Returning to the application starts a new
 * version check, whose outcome comes back by that same signal.
 */
#include "ui/updates/client_version_overlay.h"

#include <QGuiApplication>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/session/session_area.h"
#include "ui/updates/client_unsupported_gate.h"

namespace kivora {

namespace {

QCoro::Task<void> checkAgain(QPointer<SessionArea> session) {
  if (!session) co_return;
  QCoro::Task<void> checking = session->checkClientVersion();
  co_await std::move(checking);
}

}  // namespace

ClientVersionOverlay::ClientVersionOverlay(ClientUpdateDeps deps, QWidget* child, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), child_(child) {
  setObjectName(QStringLiteral("clientVersionOverlay"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (child_) column->addWidget(child_);
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, &ClientVersionOverlay::refresh);
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, &ClientVersionOverlay::applicationStateChanged);
  refresh();
}

ClientUnsupportedGate* ClientVersionOverlay::gate() const { return gate_; }

void ClientVersionOverlay::applicationStateChanged(Qt::ApplicationState state) {
  // Leaving the foreground, or returning while the overlay is not visible, starts no check.
  if (state != Qt::ApplicationActive || !isVisible()) return;
  detach(checkAgain(QPointer<SessionArea>(&deps_.session)), "client version check");
}

void ClientVersionOverlay::refresh() {
  const bool blocked = deps_.session.clientVersion().status == ClientVersionStatus::unsupported;
  // Repeated notifications with the same answer stop here. built_ lets the first call through,
  // since blocked_ starts as false and would otherwise match an accepted client.
  if (built_ && blocked == blocked_) return;
  built_ = true;
  blocked_ = blocked;
  if (child_) {
    // The content keeps its widgets and their state, but disabled and hidden
    // under the opaque gate it takes no pointer or keyboard input and is
    // gone from the accessibility tree.
    child_->setEnabled(!blocked);
    child_->setVisible(!blocked);
  }
  if (blocked && !gate_) {
    gate_ = new ClientUnsupportedGate(deps_, this);
    // The gate is not in the layout, so it is sized by hand here and again in resizeEvent().
    gate_->setGeometry(rect());
    gate_->show();
    gate_->raise();
    gate_->setFocus();
  } else if (!blocked && gate_) {
    // Hidden at once but deleted later, so events still being handled in the gate can finish.
    // Clearing the pointer lets a new refusal build a new gate straight away.
    gate_->hide();
    gate_->deleteLater();
    gate_ = nullptr;
  }
}

void ClientVersionOverlay::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (gate_) gate_->setGeometry(rect());
}

}  // namespace kivora
