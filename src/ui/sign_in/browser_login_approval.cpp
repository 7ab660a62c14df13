/*
 * Shows a card while the session holds a browser sign-in code, so the user can approve or dismiss
 * it. The outer widget listens to the session's revision signal and keeps at most one current
 * card, keyed by user and code. The card requests a preview when it is built, and approval stays
 * blocked until that preview has arrived. Both requests run as detached coroutines holding guarded
 * pointers, because the card or the session can be gone when they resume.
 */
#include "ui/sign_in/browser_login_approval.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include "model/async/detach.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_toast.h"
#include "ui/layout/layout_controls.h"
#include "ui/sign_in/sign_in_metrics.h"
#include "ui/sign_in/sign_in_text_style.h"

namespace kivora {

BrowserApprovalCard::BrowserApprovalCard(BrowserLoginApprovalDeps deps, QString key, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), key_(std::move(key)) {
  setObjectName(QStringLiteral("browser-approval-card"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kSignInMetrics.approvalSpacing);
  warning_ = new QLabel(deps_.texts.t(QStringLiteral("webQrWarning")), content);
  warning_->setWordWrap(true);
  warning_->setAlignment(Qt::AlignCenter);
  warning_->setTextFormat(Qt::PlainText);
  styleSignInLabel(warning_, &KTypography::bodyMedium, &KColorScheme::onSurface);
  column->addWidget(warning_);
  // What the browser sent is shown as text, never as markup.
  detail_ = new QLabel(content);
  detail_->setObjectName(QStringLiteral("browser-approval-detail"));
  detail_->setWordWrap(true);
  detail_->setAlignment(Qt::AlignCenter);
  detail_->setTextFormat(Qt::PlainText);
  column->addWidget(detail_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPointer<SessionArea> session(&deps_.session);
  cancel_ = new KButton(
      QStringLiteral("cancel"),
      [session] {
        if (session) session->dismissBrowserLogin();
      },
      KButton::Options{std::nullopt, true}, content);
  buttons->addWidget(cancel_);
  approve_ = new KButton(
      QStringLiteral("webQrApprove"), [this] { approve(); }, content);
  buttons->addWidget(approve_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kSignInMetrics.approvalMargins);
  outer->addWidget(new Panel(content, kSignInMetrics.approvalPadding, this));
  refresh();
  // Started last: the task runs at once up to its first wait, and its refresh() needs detail_ and
  // approve_ to exist.
  QPointer<BrowserApprovalCard> self(this);
  detach(loadPreview(self, session), "browser sign-in preview");
}

QCoro::Task<void> BrowserApprovalCard::loadPreview(QPointer<BrowserApprovalCard> self, QPointer<SessionArea> session) {
  // Stays empty when the session is gone or the request throws, so both end as Preview::failed.
  std::optional<Json> body;
  try {
    if (session) {
      QCoro::Task<Json> request = session->browserLoginPreview();
      body = co_await std::move(request);
    }
  } catch (...) {
    body.reset();
  }
  // The card may have been deleted during the wait; self is then null and no member may be
  // touched.
  if (!self) co_return;
  if (body) {
    self->previewBody_ = object(*body);
    self->preview_ = Preview::ready;
  } else {
    self->preview_ = Preview::failed;
  }
  self->refresh();
}

// With browser "B" and verify "42", the ready text is "B · ", the webQrCode text, then ": 42".
// While loading it is empty.
QString BrowserApprovalCard::detailText() const {
  switch (preview_) {
    case Preview::ready:
      return string(field(previewBody_, "browser")) + QStringLiteral(" · ") +
             deps_.texts.t(QStringLiteral("webQrCode")) + QStringLiteral(": ") + string(field(previewBody_, "verify"));
    case Preview::failed:
      return deps_.texts.t(QStringLiteral("error"));
    case Preview::loading:
      break;
  }
  return {};
}

// Brings the widgets in line with preview_ and busy_, so it must run after either changes. Cancel
// is left alone and stays usable during an approval.
void BrowserApprovalCard::refresh() {
  detail_->setText(detailText());
  detail_->setVisible(preview_ != Preview::loading);
  const bool failed = preview_ == Preview::failed;
  styleSignInLabel(detail_, failed ? &KTypography::bodyMedium : &KTypography::titleMedium,
                   failed ? &KColorScheme::error : &KColorScheme::onSurface);
  approve_->setEnabled(preview_ == Preview::ready && !busy_);
}

void BrowserApprovalCard::approve() {
  if (busy_ || preview_ != Preview::ready) return;
  // Set before the task starts, so a second click returns at the check above.
  busy_ = true;
  refresh();
  QPointer<BrowserApprovalCard> self(this);
  detach(approveTask(self, QPointer<SessionArea>(&deps_.session), deps_.texts), "browser sign-in approval");
}

QCoro::Task<void> BrowserApprovalCard::approveTask(QPointer<BrowserApprovalCard> self, QPointer<SessionArea> session,
                                                   ScreenTexts texts) {
  // A missing session counts as a failure from the start; otherwise the card would stay busy with
  // no message.
  bool failed = !session;
  try {
    if (session) {
      QCoro::Task<void> approval = session->approveBrowserLogin();
      co_await std::move(approval);
    }
  } catch (...) {
    failed = true;
  }
  // On success the code is gone and the strip drops this card.
  if (!self || !failed) co_return;
  // Only a failure unlocks the button for another try; after a success it stays disabled until the
  // card goes.
  self->busy_ = false;
  self->refresh();
  showKToast(self.data(), texts.t(QStringLiteral("error")), {}, true);
}

BrowserLoginApproval::BrowserLoginApproval(BrowserLoginApprovalDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)) {
  setObjectName(QStringLiteral("browser-login-approval"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  // The signal reports only later changes, so a code already waiting is picked up here.
  rebuild();
}

// User "7" with code "abc" gives "7:abc"; a change of either makes a new card with its own
// preview. No value means no card, even if a code is waiting on a locked, restricted or sanctioned
// account.
std::optional<QString> BrowserLoginApproval::cardKey(const SessionArea& account) {
  if (!account.browserLoginCode() || !account.user()) return std::nullopt;
  if (account.guardianLocked() || account.restricted() || account.sanction()) return std::nullopt;
  return account.user()->id() + QLatin1Char(':') + *account.browserLoginCode();
}

void BrowserLoginApproval::rebuild() {
  const std::optional<QString> key = cardKey(deps_.session);
  // Revisions that leave the key unchanged keep the card, and with it the loaded preview and busy
  // state.
  if (card_ && key && card_->key() == *key) return;
  if (card_) {
    // Deletion waits for the event loop, so the old card is hidden now, and a click handler of its
    // own that leads here can still finish.
    card_->hide();
    card_->deleteLater();
    card_ = nullptr;
  }
  if (key) {
    card_ = new BrowserApprovalCard(deps_, *key, this);
    layout()->addWidget(card_);
  }
  setVisible(card_ != nullptr);
}

}  // namespace kivora
