/*
 * Reads the text of a QR code, shows what it asks for and carries it out when the person confirms.
 * read() parses the text; the kinds webLogin and profile go straight to navigation, the others
 * pass through readTask(), which obtains a preview and stores it with the action and the reader.
 * approve() compares that reader with the account signed in now and hands copies to approveTask().
 * The service calls sit in two free coroutines run through perform(), which report back through
 * shared values, since the page may be gone before they end. rebuild() draws the resulting state.
 */
#include "ui/qr/qr_scanner_page.h"

#include <QLabel>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "model/async/detach.h"
#include "model/records/user.h"
#include "state/community/community_area.h"
#include "state/navigation/navigation_area.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_style.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/qr/qr_metrics.h"
#include "ui/sign_in/sign_in_text_style.h"

namespace kivora {

namespace {

// Style and colour are pointers to members, so a caller names a role of the theme and not a fixed
// value. The text stays plain because names and codes come from outside.
QLabel* textLabel(QWidget* parent, const QString& text, KTextStyle KTypography::*style,
                  QColor KColorScheme::*color = &KColorScheme::onSurface) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  styleSignInLabel(label, style, color);
  return label;
}

// What reading a code asks of the service: the preview of a sign-in request
// or of a person, or nothing for an invite. A friend code of the reader's
// own is noted instead.
QCoro::Task<void> readStep(QPointer<SessionArea> session, QPointer<CommunityArea> community, KivoraQrAction action,
                           QString readerId, std::shared_ptr<std::optional<Json>> preview, std::shared_ptr<bool> own) {
  // The step returns no value, so its findings go into preview and own, which readTask() shares.
  // If an area is gone, both stay as they were and readTask() shows nothing.
  if (action.kind == QrActionKind::login) {
    if (!session) co_return;
    QCoro::Task<Json> inspecting = session->inspectQrSignIn(action.id, action.key.value_or(QString()));
    *preview = co_await std::move(inspecting);
  } else if (action.kind == QrActionKind::friend_) {
    // Tested before anything is sent: for a reader "42" the friend code of "42" only sets own,
    // while that of "43" fetches the user.
    if (action.id == readerId) {
      *own = true;
      co_return;
    }
    if (!community) co_return;
    QCoro::Task<Json> looking = community->fetchUser(action.id);
    *preview = co_await std::move(looking);
  } else if (action.kind == QrActionKind::invite) {
    *preview = Json::object();
  }
}

// The approval itself; `done` is set only when every request of it went
// through.
QCoro::Task<void> approveStep(QPointer<SessionArea> session, QPointer<CommunityArea> community,
                              QPointer<NavigationArea> navigation, KivoraQrAction action, Json preview, QString code,
                              QString readerId, std::optional<QString> readerFamily, std::function<void()> changed,
                              std::shared_ptr<bool> done) {
  // Leaving early or by an exception skips the line that sets done, and approveTask() then keeps
  // the confirmation open.
  if (action.kind == QrActionKind::login) {
    if (!session) co_return;
    QCoro::Task<void> approving = session->approveQrSignIn(action.id, action.key.value_or(QString()), code);
    co_await std::move(approving);
  } else if (action.kind == QrActionKind::friend_) {
    if (!community) co_return;
    // If that person has already asked, their request is accepted; otherwise a new one is sent.
    // The reference into the community's list is used up before the first wait, after which the
    // list may have changed.
    const std::vector<Json>& held = community->relationships();
    const bool incoming = std::any_of(held.cbegin(), held.cend(), [&](const Json& r) {
      return isText(field(r, "type"), "incoming") && CommunityArea::relationshipUser(r) == action.id;
    });
    if (incoming) {
      QCoro::Task<void> accepting = community->acceptFriendRequest(action.id);
      co_await std::move(accepting);
    } else {
      QCoro::Task<void> asking = community->sendFriendRequest(stringAt(preview, "username"));
      co_await std::move(asking);
    }
    if (!community) co_return;
    QCoro::Task<std::vector<Json>> reloading = community->fetchRelationships();
    std::vector<Json> relationships = co_await std::move(reloading);
    // The list belongs to the account that asked; another one signed in
    // meanwhile keeps its own.
    if (community && session) {
      const std::optional<User>& signedIn = session->user();
      // The id alone would also match the same person signed in anew, so the session family is
      // compared too. If either differs the fetched list is dropped, yet done is still set, as the
      // request itself went through.
      if (signedIn && signedIn->id() == readerId && session->sessionFamily() == readerFamily) {
        community->setRelationships(std::move(relationships));
        if (changed) changed();
      }
    }
  } else if (action.kind == QrActionKind::invite) {
    if (!navigation) co_return;
    // The id is encoded so that its characters cannot split the link: "a/b" becomes "a%2Fb".
    const QString link = QStringLiteral("kivora://invite/") + QString::fromUtf8(QUrl::toPercentEncoding(action.id));
    QCoro::Task<void> opening = navigation->handleLink(link);
    co_await std::move(opening);
  }
  *done = true;
}

}  // namespace

// The two text controllers belong to the page, so typed text outlives the fields drawn for it.
QrScannerPage::QrScannerPage(QrScannerDeps deps, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      linkField_(new KTextController(QString(), this)),
      codeField_(new KTextController(QString(), this)),
      pendingRead_(deps_.clock) {
  setObjectName(QStringLiteral("qr-scanner-page"));
  const auto& t = deps_.texts.t;
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(
      textLabel(body, t(QStringLiteral("qrScanHint")), &KTypography::bodyMedium, &KColorScheme::onSurfaceVariant));
  column->addSpacing(kQrMetrics.scannerGap);
  // The desktop has no camera reader: the button is shown, and disabled.
  auto* scan = new KButton(QStringLiteral("scanQr"), nullptr, body);
  scan->setObjectName(QStringLiteral("qr-scan-camera"));
  column->addWidget(scan, 0, Qt::AlignLeft);
  column->addSpacing(kQrMetrics.scannerGap);
  KField::Options linkOptions;
  linkOptions.keyboardType = KKeyboardType::url;
  auto* link = new KField(QStringLiteral("qrPasteLink"), linkField_, linkOptions, body);
  link->setObjectName(QStringLiteral("qr-scan-link"));
  column->addWidget(link);
  column->addSpacing(kQrMetrics.spacing);
  continue_ = new KButton(
      QStringLiteral("continue"), [this] { read(linkField_->text()); }, KButton::Options{std::nullopt, true}, body);
  continue_->setObjectName(QStringLiteral("qr-scan-continue"));
  column->addWidget(continue_, 0, Qt::AlignLeft);
  messageText_ = textLabel(body, QString(), &KTypography::bodyMedium);
  messageText_->setObjectName(QStringLiteral("qr-scan-message"));
  messageText_->setContentsMargins(0, kQrMetrics.messageGap, 0, kQrMetrics.messageGap);
  column->addWidget(messageText_);
  auto* confirmBody = new QWidget;
  confirmLayout_ = new QVBoxLayout(confirmBody);
  confirmLayout_->setContentsMargins(0, 0, 0, 0);
  confirmLayout_->setSpacing(0);
  confirm_ = new Panel(confirmBody, kQrMetrics.confirmPadding, body);
  confirm_->setObjectName(QStringLiteral("qr-scan-confirm"));
  column->addWidget(confirm_);
  busyBar_ = new QProgressBar(body);
  busyBar_->setObjectName(QStringLiteral("qr-scan-busy"));
  // In Qt a range from 0 to 0 shows a moving bar without a percentage, as the length of the work
  // is unknown.
  busyBar_->setRange(0, 0);
  busyBar_->setTextVisible(false);
  busyBar_->setFixedHeight(kQrMetrics.busyBarHeight);
  column->addSpacing(kQrMetrics.spacing);
  column->addWidget(busyBar_);

  PageFrame::Options frameOptions;
  frameOptions.maxWidth = kQrMetrics.scannerMaxWidth;
  auto* frame = new PageFrame(QStringLiteral("scanQr"), {body}, frameOptions, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  // A link can be parked while the page is open, and the session's revision tells of it; one
  // parked before the page existed is fetched by the call at the end.
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, [this] { takePending(); });
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { rebuild(); });
  rebuild();
  takePending();
}

QrScannerPage::~QrScannerPage() { pendingRead_.cancel(); }

// Empty when nobody is signed in. Readers compare by both id and family, and an empty value never
// equals a filled one, so signing out also counts as a change.
std::optional<QrScannerPage::Reader> QrScannerPage::signedInReader() const {
  const std::optional<User>& user = deps_.session.user();
  if (!user) return std::nullopt;
  return Reader{user->id(), deps_.session.sessionFamily()};
}

void QrScannerPage::takePending() {
  // Only when one is parked: taking steps the session's revision.
  if (!deps_.session.pendingQr()) return;
  const std::optional<QString> text = deps_.session.takePendingQr();
  if (!text) return;
  const QString link = *text;
  // Put off to the event loop, because the constructor calls this before the page can be visible,
  // and the link is read only on a visible page.
  pendingRead_.start(0, [this, link] {
    if (isVisible()) read(link);
  });
}

void QrScannerPage::read(const QString& text) {
  // Counted before parsing, so even an unreadable text makes earlier answers stale: with read 1
  // still waiting, this one becomes 2 and the answer to 1 is dropped.
  const qint64 reads = ++reads_;
  const QString trimmed = text.trimmed();
  const std::optional<KivoraQrAction> parsed = KivoraQrAction::parse(trimmed);
  // The old confirmation goes before the new answer comes, so nobody can approve an earlier code
  // while another is being read.
  action_.reset();
  preview_.reset();
  reader_.reset();
  message_.reset();
  codeField_->setText(QString());
  if (!parsed) {
    message_ = QStringLiteral("qrInvalid");
    rebuild();
    return;
  }
  const std::optional<Reader> reader = signedInReader();
  rebuild();
  if (!reader) return;
  // These kinds need no confirmation here, so navigation opens them directly, with the trimmed
  // text rather than the parsed action.
  if (parsed->kind == QrActionKind::webLogin || parsed->kind == QrActionKind::profile) {
    detach(deps_.navigation.handleLink(trimmed), "QR link");
    return;
  }
  detach(readTask(QPointer<QrScannerPage>(this), *parsed, reads, *reader), "QR read");
}

QCoro::Task<void> QrScannerPage::readTask(QPointer<QrScannerPage> self, KivoraQrAction action, qint64 reads,
                                          Reader reader) {
  if (!self) co_return;
  auto preview = std::make_shared<std::optional<Json>>();
  auto own = std::make_shared<bool>(false);
  QPointer<SessionArea> session(&self->deps_.session);
  QPointer<CommunityArea> community(&self->deps_.community);
  KAction step = [session, community, action, readerId = reader.userId, preview, own] {
    return readStep(session, community, action, readerId, preview, own);
  };
  QCoro::Task<void> running = perform(self.data(), std::move(step));
  co_await std::move(running);
  if (!self || self->reads_ != reads) co_return;
  if (*own) {
    self->message_ = QStringLiteral("qrOwnProfile");
    self->rebuild();
    co_return;
  }
  std::optional<Json>& shown = *preview;
  // An empty preview means the step brought nothing, and a different reader means the account
  // changed during the wait; neither shows a confirmation.
  if (!shown || self->signedInReader() != std::optional<Reader>(reader)) co_return;
  // The three are set together, and approve() relies on it: the stored reader is the one the code
  // was shown to.
  self->action_ = action;
  self->preview_ = std::move(*shown);
  self->reader_ = reader;
  self->rebuild();
}

void QrScannerPage::approve() {
  if (!action_ || busy_) return;
  // The account can change between reading and pressing, so it is compared again here, before
  // anything is sent.
  if (!reader_ || signedInReader() != reader_) {
    action_.reset();
    preview_.reset();
    reader_.reset();
    message_ = QStringLiteral("qrExpired");
    rebuild();
    return;
  }
  busy_ = true;
  rebuild();
  // The typed code and the preview are copied now; later changes of the page do not reach a
  // running approval.
  detach(approveTask(QPointer<QrScannerPage>(this), *action_, preview_.value_or(Json::object()),
                     codeField_->text().trimmed(), *reader_),
         "QR approval");
}

QCoro::Task<void> QrScannerPage::approveTask(QPointer<QrScannerPage> self, KivoraQrAction action, Json preview,
                                             QString code, Reader reader) {
  if (!self) co_return;
  auto done = std::make_shared<bool>(false);
  QPointer<SessionArea> session(&self->deps_.session);
  QPointer<CommunityArea> community(&self->deps_.community);
  QPointer<NavigationArea> navigation(&self->deps_.navigation);
  std::function<void()> changed = self->deps_.changed;
  KAction step = [session, community, navigation, action, preview, code, reader, changed, done] {
    return approveStep(session, community, navigation, action, preview, code, reader.userId, reader.family, changed,
                       done);
  };
  QCoro::Task<void> running = perform(self.data(), std::move(step));
  co_await std::move(running);
  if (!self) co_return;
  // After a failure the action, its preview and the typed code stay, so the person can press
  // again.
  if (*done && self->signedInReader() == std::optional<Reader>(reader)) {
    self->action_.reset();
    self->preview_.reset();
    self->reader_.reset();
    self->message_ = action.kind == QrActionKind::login ? QStringLiteral("qrApproved") : QStringLiteral("saved");
    self->linkField_->setText(QString());
  }
  self->busy_ = false;
  self->rebuild();
}

void QrScannerPage::cancel() {
  action_.reset();
  preview_.reset();
  reader_.reset();
  // The link text is kept, so the same code can be read again with the continue button.
  codeField_->setText(QString());
  rebuild();
}

// The contents of the confirmation panel are made anew each time, while the controller behind the
// code field survives, so what was typed is still there when approve() redraws the page as busy.
void QrScannerPage::rebuild() {
  const auto& t = deps_.texts.t;
  continue_->setEnabled(!busy_);
  messageText_->setText(message_ ? t(*message_) : QString());
  messageText_->setVisible(message_.has_value());
  busyBar_->setVisible(busy_);

  QWidget* inner = confirmLayout_->parentWidget();
  while (QLayoutItem* item = confirmLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // The approve and cancel buttons lead here from their own clicks, so they must live until
      // the click has been handled.
      w->deleteLater();
    }
    delete item;
  }
  confirm_->setVisible(action_.has_value());
  if (!action_) return;
  const Json preview = preview_.value_or(Json::object());
  const bool login = action_->kind == QrActionKind::login;
  const QString title = login                                    ? QStringLiteral("qrApproveLogin")
                        : action_->kind == QrActionKind::friend_ ? QStringLiteral("addFriend")
                                                                 : QStringLiteral("joinServer");
  QLabel* heading = textLabel(inner, t(title), &KTypography::titleMedium);
  heading->setObjectName(QStringLiteral("qr-scan-title"));
  confirmLayout_->addWidget(heading);
  if (login) {
    confirmLayout_->addSpacing(kQrMetrics.confirmGap);
    confirmLayout_->addWidget(textLabel(inner, t(QStringLiteral("qrLoginWarning")), &KTypography::bodyMedium));
    confirmLayout_->addSpacing(kQrMetrics.confirmGap);
    // What the service says of the device is shown as text, never as markup.
    QLabel* device =
        textLabel(inner, stringAt(preview, "device_name") + QStringLiteral(" · ") + stringAt(preview, "platform"),
                  &KTypography::bodyLarge);
    device->setObjectName(QStringLiteral("qr-scan-device"));
    confirmLayout_->addWidget(device);
    QLabel* code = textLabel(inner, stringAt(preview, "code"), &KTypography::headlineMedium);
    code->setObjectName(QStringLiteral("qr-scan-code"));
    confirmLayout_->addWidget(code);
    confirmLayout_->addWidget(
        textLabel(inner, t(QStringLiteral("qrMatchCode")), &KTypography::bodyMedium, &KColorScheme::onSurfaceVariant));
    // Without this field the controller stays empty, as read() cleared it, and the approval is
    // sent with an empty code.
    if (isTrue(preview, "mfa_required")) {
      KField::Options codeOptions;
      codeOptions.keyboardType = KKeyboardType::number;
      auto* mfa = new KField(QStringLiteral("mfa"), codeField_, codeOptions, inner);
      mfa->setObjectName(QStringLiteral("qr-scan-mfa"));
      mfa->setEnabled(!busy_);
      confirmLayout_->addSpacing(kQrMetrics.spacing);
      confirmLayout_->addWidget(mfa);
    }
  } else if (action_->kind == QrActionKind::friend_) {
    QLabel* name = textLabel(inner, User(preview).name(), &KTypography::bodyLarge);
    name->setObjectName(QStringLiteral("qr-scan-person"));
    confirmLayout_->addWidget(name);
  } else {
    // An invite is shown by its id alone: readStep() gives it an empty preview, as nothing is
    // fetched for it.
    QLabel* invite = textLabel(inner, action_->id, &KTypography::bodyLarge);
    invite->setObjectName(QStringLiteral("qr-scan-invite"));
    confirmLayout_->addWidget(invite);
  }
  confirmLayout_->addSpacing(kQrMetrics.scannerGap);
  auto* buttons = new QWidget(inner);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kQrMetrics.spacing);
  auto* approveButton = new KButton(
      login ? QStringLiteral("qrApproveLogin") : QStringLiteral("continue"), [this] { approve(); }, buttons);
  approveButton->setObjectName(QStringLiteral("qr-scan-approve"));
  approveButton->setEnabled(!busy_);
  auto* cancelButton = new KButton(
      QStringLiteral("cancel"), [this] { cancel(); }, KButton::Options{std::nullopt, true}, buttons);
  cancelButton->setObjectName(QStringLiteral("qr-scan-cancel"));
  // Barred while an approval runs, since cancel() would only clear the panel and not stop the
  // request.
  cancelButton->setEnabled(!busy_);
  row->addWidget(approveButton);
  row->addWidget(cancelButton);
  row->addStretch(1);
  confirmLayout_->addWidget(buttons);
}

}  // namespace kivora
