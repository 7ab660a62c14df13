/*
 * Shows a sign-in code and waits for another device to approve it. The first showing leads to
 * start(), whose answer fills session_ and arms the poll timer; poll() then checks sign-in and
 * expiry and sends one request, and pollTask() decides whether to wait again, report an error or
 * take the granted session over. session_ and error_ select what rebuild() draws: code, spinner or
 * error with a retry button. The requests run in static coroutines with guarded pointers and a
 * generation number, checked after the wait before the panel is touched.
 */
#include "ui/qr/qr_login_panel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include "model/async/detach.h"
#include "state/session/session_area.h"
#include "ui/design/kivora_style.h"
#include "ui/design/kivora_tokens.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_qr_code.h"
#include "ui/layout/k_spinner.h"
#include "ui/sign_in/sign_in_text_style.h"

namespace kivora {

namespace {

// Plain text, because the short code comes from the service and must not be read as markup.
QLabel* centredLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

// "expires_at" in milliseconds since the epoch; a missing or unreadable one
// counts as long past.
qint64 expiryOf(const Json& record) {
  // A fractional number loses its fraction, so 1500.9 becomes 1500. The 0 for anything else lies
  // before any current time, so poll() reports such a code as expired at its first run.
  const Json& value = field(record, "expires_at");
  if (value.is_number_integer()) return value.get<qint64>();
  if (value.is_number_float()) return static_cast<qint64>(value.get<double>());
  return 0;
}

}  // namespace

// The timers take the clock from the member, since the parameter is moved from by then; this needs
// deps_ to be declared before them.
QrLoginPanel::QrLoginPanel(QrPanelDeps deps, std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      deps_(std::move(deps)),
      close_(std::move(close)),
      pollTimer_(deps_.clock),
      firstFrame_(deps_.clock) {
  setObjectName(QStringLiteral("qr-login-panel"));
  // The dialog's own side padding is taken off, so that panel and padding together come to the 300
  // pixels of dialogWidth.
  setFixedWidth(kQrMetrics.dialogWidth - kDialogMetrics.padding.left() - kDialogMetrics.padding.right());
  // A column only as tall as what it shows.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  title_ = centredLabel(this);
  title_->setObjectName(QStringLiteral("qr-login-title"));
  styleSignInLabel(title_, &KTypography::titleLarge, &KColorScheme::onSurface);
  column->addWidget(title_);
  column->addSpacing(kQrMetrics.titleGap);
  body_ = new QWidget(this);
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(kQrMetrics.spacing);
  column->addWidget(body_);
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, &QrLoginPanel::lifecycleChanged);
  if (deps_.texts.follow) deps_.texts.follow(this, [this] { retranslate(); });
  rebuild();
}

QrLoginPanel::~QrLoginPanel() {
  // Whatever is still in flight belongs to a generation that is over now.
  ++generation_;
  pollTimer_.cancel();
  firstFrame_.cancel();
}

KQrCode* QrLoginPanel::code() const { return code_; }

void QrLoginPanel::registerWithSignIn() {
  SignInPage::setQrPanelFactory([](QrPanelDeps deps, std::function<void()> close, QWidget* parent) -> QWidget* {
    return new QrLoginPanel(std::move(deps), std::move(close), parent);
  });
}

void QrLoginPanel::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A widget gets a show event each time it reappears; only the first one asks for a code, so
  // hiding the panel does not discard the one shown.
  if (started_) return;
  started_ = true;
  // After the first frame, and only while the panel is still shown.
  firstFrame_.start(0, [this] {
    if (isVisible()) start();
  });
}

void QrLoginPanel::start() {
  pollTimer_.cancel();
  // The new number makes answers to earlier starts and polls stale, and with both values cleared
  // rebuild() falls back to the spinner.
  const qint64 generation = ++generation_;
  session_.reset();
  error_.reset();
  rebuild();
  detach(startTask(QPointer<QrLoginPanel>(this), QPointer<SessionArea>(&deps_.session), generation),
         "QR sign-in start");
}

QCoro::Task<void> QrLoginPanel::startTask(QPointer<QrLoginPanel> self, QPointer<SessionArea> session,
                                          qint64 generation) {
  std::optional<Json> reply;
  try {
    if (session) {
      QCoro::Task<Json> request = session->startQrSignIn();
      reply = co_await std::move(request);
    }
  } catch (...) {
    reply.reset();
  }
  // The panel may have been destroyed or started again while the request ran; self must be tested
  // before its generation is read.
  if (!self || self->generation_ != generation) co_return;
  if (!reply) {
    self->error_ = QStringLiteral("qrUnavailable");
    self->rebuild();
    co_return;
  }
  // Someone signed in meanwhile: the code is not needed any more.
  if (!session || session->signedIn()) co_return;
  self->session_ = std::move(*reply);
  self->schedulePoll();
  self->rebuild();
}

void QrLoginPanel::schedulePoll() {
  // Armed again after each answer without a session, so the 2000 ms count from the answer: if one
  // takes 500 ms, polls start 2500 ms apart.
  pollTimer_.start(pollMs, [this] { poll(); });
}

void QrLoginPanel::poll() {
  if (polling_ || !session_) return;
  if (deps_.session.signedIn()) {
    pollTimer_.cancel();
    return;
  }
  if (deps_.clock.nowMs() >= expiryOf(*session_)) {
    pollTimer_.cancel();
    session_.reset();
    error_ = QStringLiteral("qrExpired");
    rebuild();
    return;
  }
  // Set before the task is made: a QCoro task runs at once up to its first suspension and clears
  // the flag itself, so setting it afterwards could leave it stuck.
  polling_ = true;
  detach(pollTask(QPointer<QrLoginPanel>(this), QPointer<SessionArea>(&deps_.session), generation_,
                  stringAt(*session_, "id"), stringAt(*session_, "poll_secret"), close_),
         "QR sign-in poll");
}

QCoro::Task<void> QrLoginPanel::pollTask(QPointer<QrLoginPanel> self, QPointer<SessionArea> session, qint64 generation,
                                         QString id, QString secret, std::function<void()> close) {
  std::optional<Json> reply;
  try {
    if (session) {
      QCoro::Task<Json> request = session->pollQrSignIn(id, secret);
      reply = co_await std::move(request);
    }
  } catch (...) {
    reply.reset();
  }
  // Empty both for a failed request and for a code not approved yet; the test of reply below tells
  // them apart.
  const Json granted = reply ? object(field(*reply, "session")) : Json::object();
  const bool current = self && self->generation_ == generation && session && !session->signedIn();
  if (!current) {
    // Nobody takes this session over: it ends at the service at once.
    if (self) self->polling_ = false;
    const QString refresh = stringAt(granted, "refresh");
    if (session && !refresh.isEmpty()) detach(session->endUnclaimedSession(refresh), "ending an unclaimed session");
    co_return;
  }
  // A failed poll gives the code up instead of trying again; the retry button asks for a new one.
  if (!reply) {
    self->polling_ = false;
    self->session_.reset();
    self->error_ = QStringLiteral("qrUnavailable");
    self->rebuild();
    co_return;
  }
  if (granted.empty()) {
    self->polling_ = false;
    self->schedulePoll();
    co_return;
  }
  // polling_ stays true while the session is taken over, so a return to the foreground cannot send
  // a second poll.
  self->pollTimer_.cancel();
  bool accepted = false;
  try {
    QCoro::Task<void> accepting = session->acceptSession(granted);
    co_await std::move(accepting);
    accepted = true;
  } catch (...) {
    accepted = false;
  }
  if (!accepted) {
    // A session the state could not take is not left open at the service.
    const QString refresh = stringAt(granted, "refresh");
    if (session && !refresh.isEmpty()) detach(session->endUnclaimedSession(refresh), "ending an unclaimed session");
    if (self) {
      self->polling_ = false;
      if (self->generation_ == generation) {
        self->session_.reset();
        self->error_ = QStringLiteral("qrUnavailable");
        self->rebuild();
      }
    }
    co_return;
  }
  if (self) self->polling_ = false;
  if (session) {
    QCoro::Task<void> booting = session->bootstrap();
    co_await std::move(booting);
  }
  // The panel's own dialog closes; the page behind it is gone by now when
  // the root moved on to the signed-in shell.
  if (self && close) close();
}

void QrLoginPanel::lifecycleChanged(Qt::ApplicationState state) {
  if (state != Qt::ApplicationActive) {
    pollTimer_.cancel();
    return;
  }
  // poll() also tests the expiry, so a code that ran out in the background is replaced by the
  // error at once.
  if (session_) poll();
}

void QrLoginPanel::rebuild() {
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      // Deleted later, because the retry button's own click leads here through start() and the
      // button must outlive its signal.
      w->deleteLater();
    }
    delete item;
  }
  code_ = nullptr;
  shortCode_ = nullptr;
  hint_ = nullptr;
  errorText_ = nullptr;
  if (session_) {
    code_ = new KQrCode(stringAt(*session_, "qr"), kQrMetrics.codeSize, kQrMetrics.codeFrame, body_);
    code_->setObjectName(QStringLiteral("qr-login-code"));
    bodyLayout_->addWidget(code_, 0, Qt::AlignHCenter);
    shortCode_ = centredLabel(body_);
    shortCode_->setObjectName(QStringLiteral("qr-login-short-code"));
    shortCode_->setText(stringAt(*session_, "code"));
    styleSignInLabel(shortCode_, &KTypography::headlineMedium, &KColorScheme::onSurface);
    bodyLayout_->addWidget(shortCode_);
    hint_ = centredLabel(body_);
    hint_->setObjectName(QStringLiteral("qr-login-hint"));
    styleSignInLabel(hint_, &KTypography::bodyMedium, &KColorScheme::onSurfaceVariant);
    bodyLayout_->addWidget(hint_);
  } else if (!error_) {
    auto* spinner = new KSpinner(body_);
    spinner->setObjectName(QStringLiteral("qr-login-spinner"));
    bodyLayout_->addWidget(spinner, 0, Qt::AlignHCenter);
  } else {
    errorText_ = centredLabel(body_);
    errorText_->setObjectName(QStringLiteral("qr-login-error"));
    styleSignInLabel(errorText_, &KTypography::bodyMedium, &KColorScheme::error);
    bodyLayout_->addWidget(errorText_);
    auto* retry = new KButton(
        QStringLiteral("retry"), [this] { start(); }, body_);
    bodyLayout_->addWidget(retry, 0, Qt::AlignHCenter);
  }
  // The hint and the error text were created empty; this fills them.
  retranslate();
  updateGeometry();
}

void QrLoginPanel::retranslate() {
  const auto& t = deps_.texts.t;
  if (!t) return;
  title_->setText(t(QStringLiteral("qrLoginDesktop")));
  if (code_) code_->setAccessibleName(t(QStringLiteral("qrLoginDesktop")));
  if (hint_) hint_->setText(t(QStringLiteral("qrDesktopHint")));
  // error_ holds the key of a text, not the text, so a change of language can translate it again.
  if (errorText_ && error_) errorText_->setText(t(*error_));
}

}  // namespace kivora
