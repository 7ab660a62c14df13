/*
 * Shows the account-entry form for whatever step the session area is in and sends what the user
 * enters back to it. The session's revision signal, a language change and the lock timer lead to
 * rebuild(), which reads the mode, builds parts not needed before, then sets visibility, texts and
 * enabled states. Links change the step through the session, not by touching widgets. submit()
 * validates the visible fields and passes a snapshot of the form to the session, while the social
 * sign-in polls on a timer. Work that waits runs in static coroutines holding QPointers, as the
 * page may close meanwhile.
 */
#include "ui/sign_in/sign_in_page.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QShowEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QVBoxLayout>
#include <utility>
#include "model/async/detach.h"
#include "state/session/session_area.h"
#include "ui/brand/kivora_mascot.h"
#include "ui/design/kivora_context.h"
#include "ui/design/kivora_style.h"
#include "ui/design/themed_sheet.h"
#include "ui/kit/k_adaptive_icon.h"
#include "ui/kit/k_button.h"
#include "ui/kit/k_field.h"
#include "ui/kit/k_live_text.h"
#include "ui/kit/k_text_controller.h"
#include "ui/kit/kivora_dialog.h"
#include "ui/kit/perform.h"
#include "ui/layout/layout_controls.h"
#include "ui/sign_in/k_auth_layout.h"
#include "ui/sign_in/sign_in_brand_panel.h"
#include "ui/kit/k_wrap_layout.h"
#include "ui/sign_in/sign_in_link.h"
#include "ui/sign_in/sign_in_text_style.h"
#include "ui/sign_in/verify_code_boxes.h"

namespace kivora {

namespace {

// One factory for the whole process, created empty on first use. rebuild() shows the QR link only
// if one is set, so a page already open notices a newly set factory at its next rebuild.
SignInPage::QrPanelFactory& registeredQrPanel() {
  static SignInPage::QrPanelFactory factory;
  return factory;
}

const KIconData kErrorIcon = lineIcon(KLineGlyph::info);
const KIconData kCalendarIcon = lineIcon(KLineGlyph::calendar);
const KIconData kProviderIcon = lineIcon(KLineGlyph::globe);

// Moves the items into a new row. The alignment decides where the stretch goes: after the items
// for left, before them for right, on both sides for centre.
QWidget* row(QWidget* parent, const QList<QWidget*>& items, Qt::Alignment align = Qt::AlignLeft,
             int spacing = kSignInMetrics.rowSpacing) {
  auto* w = new QWidget(parent);
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  if (align & (Qt::AlignHCenter | Qt::AlignRight)) l->addStretch(1);
  for (QWidget* item : items) {
    item->setParent(w);
    l->addWidget(item);
  }
  if (align & (Qt::AlignHCenter | Qt::AlignLeft)) l->addStretch(1);
  return w;
}

QProgressBar* indeterminateBar(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  // A range of 0 to 0 is Qt's way to ask for a busy bar without a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(kSignInMetrics.busyBarHeight);
  return bar;
}

// One social poll with the profile fields; a session completes the sign-in.
QCoro::Task<void> pollOnce(QPointer<SessionArea> session, Json extra) {
  // The session area may be gone by the time the action starts.
  if (!session) co_return;
  QCoro::Task<bool> poll = session->pollSocial(std::move(extra));
  // The result is dropped, since this single poll starts no timer and stops none; the page learns
  // of changes through the session's revision.
  co_await std::move(poll);
}

// Runs an action of the page through the standard runner, so that a thrown
// failure becomes an error toast.
void run(QWidget* context, KAction action) { detach(perform(context, std::move(action)), "sign-in action"); }

}  // namespace

void SignInPage::setQrPanelFactory(QrPanelFactory factory) { registeredQrPanel() = std::move(factory); }

const SignInPage::QrPanelFactory& SignInPage::qrPanelFactory() { return registeredQrPanel(); }

SignInPage::SignInPage(SignInDeps deps, QWidget* parent)
    : QWidget(parent), deps_(std::move(deps)), context_(deps_.makeContext ? deps_.makeContext(this) : nullptr) {
  // The controls translate through the state this page was given.
  if (context_) KivoraContext::provide(this, context_);
  // Both timers get the clock before anything starts them; lockRunning() compares against the same
  // one.
  socialTimer_.setClock(deps_.clock);
  lockTimer_.setClock(deps_.clock);
  // The controllers must exist before build(), which hands them to the fields. They belong to the
  // page, so typed text survives a change of step.
  email_ = new KTextController({}, this);
  password_ = new KTextController({}, this);
  username_ = new KTextController({}, this);
  displayName_ = new KTextController({}, this);
  birthText_ = new KTextController({}, this);
  code_ = new KTextController({}, this);
  // Only a first guess: rebuildCountries() replaces it if the list of countries lacks it.
  country_ = signInCountryForLocale(deps_.deviceLocaleTag);
  build();
  connect(&deps_.session.revision(), &ValueSignalBase::changed, this, [this] { rebuild(); });
  deps_.texts.follow(this, [this] {
    // A counter rather than a language code: rebuild() and rebuildCountries() compare it with the
    // value they last worked for, and -1 there forces a refresh.
    ++language_;
    rebuild();
  });
  // Redraws while a two-step lock runs, so that its text counts down.
  lockTimer_.startPeriodic(lockTickMs, [this] {
    // Tests for a lock time, not for a lock still running, so the first tick past the end rebuilds
    // too and enables the button again.
    if (deps_.session.mfaLockedUntil()) rebuild();
  });
  rebuild();
}

// termsText_ stays null until buildProfile() has run, and terms_ is made together with it. The
// event is not consumed; the label still gets it.
bool SignInPage::eventFilter(QObject* watched, QEvent* event) {
  if (termsText_ && watched == termsText_ && event->type() == QEvent::MouseButtonRelease && terms_->isEnabled())
    terms_->toggle();
  return QWidget::eventFilter(watched, event);
}

void SignInPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A person starts typing at once: the step's first field has the focus
  // when the page opens, unless something on it took the focus already.
  if (event->spontaneous() || focusedOnOpen_) return;
  // Once for each page: hiding and showing it again leaves the focus alone. Spontaneous events,
  // such as restoring a minimised window, do not use up this one chance.
  focusedOnOpen_ = true;
  // With no focus widget at all isAncestorOf() gets null and returns false, so the field takes the
  // focus then too.
  if (!isAncestorOf(QApplication::focusWidget())) focusFirstInput();
}

// The timer callbacks hold plain pointers to the page, so neither may fire after this.
SignInPage::~SignInPage() {
  socialTimer_.cancel();
  lockTimer_.cancel();
}

// Makes the parts the page has from the start. Their order in the column matters later: the late
// builders place their parts relative to passwordField_ and failureRow_.
void SignInPage::build() {
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("sign-in-form"));
  form_ = form;
  auto* column = new QVBoxLayout(form);
  column_ = column;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kSignInMetrics.formSpacing);

  title_ = new QLabel(form);
  title_->setObjectName(QStringLiteral("sign-in-title"));
  title_->setWordWrap(true);
  column->addWidget(title_);
  hint_ = new QLabel(form);
  hint_->setObjectName(QStringLiteral("sign-in-hint"));
  hint_->setWordWrap(true);
  column->addWidget(hint_);
  column->addSpacing(kSignInMetrics.titleGap);

  google_ = new KButton(
      QStringLiteral("google"), [this] { social(); }, KButton::Options{kProviderIcon, true}, form);
  column->addWidget(google_);
  divider_ = new QFrame(form);
  static_cast<QFrame*>(divider_)->setFrameShape(QFrame::HLine);
  divider_->setFixedHeight(kSignInMetrics.dividerHeight);
  column->addWidget(divider_);

  KField::Options emailOptions;
  emailOptions.keyboardType = KKeyboardType::email;
  emailOptions.validator = [this](const QString& v) { return translated(signInEmailError(v)); };
  emailField_ = new KField(QStringLiteral("email"), email_, emailOptions, form);
  column->addWidget(emailField_);

  KField::Options passwordOptions;
  passwordOptions.password = true;
  // The mode is read when the check runs, because the same field serves steps with different
  // password rules.
  passwordOptions.validator = [this](const QString& v) {
    return translated(signInPasswordError(deps_.session.authMode(), v));
  };
  passwordField_ = new KField(QStringLiteral("password"), password_, passwordOptions, form);
  column->addWidget(passwordField_);

  failureRow_ = new QWidget(form);
  failureRow_->setObjectName(QStringLiteral("sign-in-failure"));
  {
    auto* l = new QHBoxLayout(failureRow_);
    l->setContentsMargins(kSignInMetrics.failureMargins);
    l->setSpacing(kSignInMetrics.rowSpacing);
    auto* icon = new KAdaptiveIcon(kErrorIcon, kSignInMetrics.failureIconSize, std::nullopt, {}, failureRow_);
    icon->setColorRole([](const KivoraTheme& t) { return t.colors.error; });
    l->addWidget(icon, 0, Qt::AlignTop);
    failureText_ = new KLiveText({}, failureRow_);
    failureText_->setWordWrap(true);
    // Lets the user select the message and copy it.
    failureText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->addWidget(failureText_, 1);
  }
  column->addWidget(failureRow_);

  // The submit buttons and the busy bar are later inserted between the failure row and this gap,
  // so it ends up below them.
  column->addSpacing(kSignInMetrics.busyGap);

  qrLink_ = new SignInLink(QStringLiteral("qrLoginDesktop"), [this] {
    // The factory is copied into the builder, so the builder does not reach back into the page for
    // it.
    KDialogBuilder builder = [panelFor = deps_.qrPanel](KDialogHost& dialog) -> QWidget* {
      // The panel may keep the close function longer than the dialog lives; a call after that does
      // nothing.
      QPointer<KDialogHost> host(&dialog);
      auto close = [host] {
        if (host) host->close(std::nullopt);
      };
      QWidget* panel = panelFor ? panelFor(close, nullptr) : nullptr;
      auto* cancel = new KButton(QStringLiteral("cancel"), close, KButton::Options{std::nullopt, true});
      return kDialogCard(dialog, QString(), false, panel, {cancel});
    };
    detach(showKivoraDialog(std::move(builder), this), "QR sign-in dialog");
  });
  auto* forgot = new SignInLink(QStringLiteral("forgotPassword"), [this] { step(QStringLiteral("forgot")); });
  auto* create = new SignInLink(QStringLiteral("createAccount"), [this] { step(QStringLiteral("register")); });
  loginLinks_ = new QWidget(form);
  {
    auto* l = new QVBoxLayout(loginLinks_);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (QWidget* link :
         {static_cast<QWidget*>(qrLink_), static_cast<QWidget*>(forgot), static_cast<QWidget*>(create)}) {
      link->setParent(loginLinks_);
      l->addWidget(link, 0, Qt::AlignHCenter);
    }
  }
  column->addWidget(loginLinks_);
  // Stops the timer first, or polling would go on after the user has left the social step. A poll
  // already under way still runs to its end.
  backLink_ = new SignInLink(QStringLiteral("back"), [this] {
    socialTimer_.cancel();
    step(QStringLiteral("login"));
  });
  // The link sits in a row of its own, and rebuild() hides that row through
  // backLink_->parentWidget() so that it leaves no empty space.
  column->addWidget(row(form, {backLink_}, Qt::AlignHCenter));

  languageSlot_ = new QWidget(form);
  auto* languageLayout = new QVBoxLayout(languageSlot_);
  languageLayout->setContentsMargins(0, kSignInMetrics.languageGap, 0, 0);
  column->addWidget(languageSlot_);

  byLine_ = new QLabel(form);
  byLine_->setAlignment(Qt::AlignCenter);
  column->addWidget(byLine_);

  // Made without a parent, because KAuthLayout takes ownership of the parts it is given.
  brand_ = new SignInBrandPanel(deps_.texts);
  layout_ = new KAuthLayout(brand_, signInCompactHeader(nullptr), form, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(layout_);

  for (KField* f : {emailField_, passwordField_}) submitOnEnter(f);
}

// The rule functions return text keys, and this turns one into a message in the current language.
// No key means no error and stays that way.
std::optional<QString> SignInPage::translated(const std::optional<QString>& key) const {
  if (!key) return std::nullopt;
  return deps_.texts.t(*key);
}

// Does nothing for a field whose input is not a line edit.
void SignInPage::submitOnEnter(KField* field) {
  if (auto* line = qobject_cast<QLineEdit*>(field->input()))
    connect(line, &QLineEdit::returnPressed, this, [this] { submit(); });
}

// The parts of the other steps are built when a step first shows them: every
// widget of the page is polished against the application's style sheet when
// the page is laid out, hidden or not, and the steps a start never shows cost
// about as much memory as the one it does.
void SignInPage::insertAfter(QWidget* before, QWidget* part) {
  // Without a part to follow, the new one goes to the end; after a part at index 4 it goes to
  // index 5. The flag set here makes the running rebuild() fix the tab order and give the new part
  // its texts.
  int at = column_->count();
  if (before) at = column_->indexOf(before) + 1;
  column_->insertWidget(at, part);
  builtLate_ = true;
}

// Finds the lowest of the given parts in the column, skipping those not built yet. Steps can be
// reached in different orders, so the callers cannot know which neighbours exist. Null if none
// does.
QWidget* SignInPage::lastOf(std::initializer_list<QWidget*> parts) const {
  QWidget* last = nullptr;
  for (QWidget* part : parts)
    if (part && (!last || column_->indexOf(part) > column_->indexOf(last))) last = part;
  return last;
}

// usernameField_ stands for the whole group: it guards against a second build, and rebuild()
// relies on it before touching the other profile parts. Each part follows the one before it,
// starting below the password, so the group lands above code boxes built earlier.
void SignInPage::buildProfile() {
  if (usernameField_) return;
  QWidget* form = form_;
  KField::Options usernameOptions;
  usernameOptions.validator = [this](const QString& v) { return translated(signInUsernameError(v)); };
  usernameField_ = new KField(QStringLiteral("username"), username_, usernameOptions, form);
  insertAfter(passwordField_, usernameField_);

  KField::Options displayNameOptions;
  displayNameOptions.validator = [this](const QString& v) { return translated(signInDisplayNameError(v)); };
  displayNameField_ = new KField(QStringLiteral("displayName"), displayName_, displayNameOptions, form);
  insertAfter(usernameField_, displayNameField_);

  KField::Options birthOptions;
  // The field only displays the date; birth_ holds the real value. The required check works on the
  // text, so both must change together, as in setBirth().
  birthOptions.readOnly = true;
  birthOptions.suffix = kCalendarIcon;
  birthOptions.onTap = [this] { chooseBirth(); };
  birthOptions.validator = [this](const QString& v) { return translated(signInRequiredError(v)); };
  birthField_ = new KField(QStringLiteral("birthdate"), birthText_, birthOptions, form);
  insertAfter(displayNameField_, birthField_);

  countrySlot_ = new QWidget(form);
  auto* countryLayout = new QVBoxLayout(countrySlot_);
  countryLayout->setContentsMargins(0, 0, 0, 0);
  insertAfter(birthField_, countrySlot_);

  auto* termsRow = new QWidget(form);
  {
    auto* l = new QHBoxLayout(termsRow);
    l->setContentsMargins(kSignInMetrics.termsMargins);
    l->setSpacing(kSignInMetrics.rowSpacing);
    terms_ = new QCheckBox(termsRow);
    terms_->setObjectName(QStringLiteral("terms-accept"));
    l->addWidget(terms_, 0, Qt::AlignTop);
    // The text wraps on narrow windows; a click on it ticks the box.
    termsText_ = new QLabel(termsRow);
    termsText_->setWordWrap(true);
    termsText_->setBuddy(terms_);
    // A label does not react to clicks for its buddy, so eventFilter() toggles the box.
    termsText_->installEventFilter(this);
    l->addWidget(termsText_, 1);
  }
  termsRow_ = termsRow;
  insertAfter(countrySlot_, termsRow);
  legalLinks_ = new QWidget(form);
  {
    auto* flow = new KWrapLayout(12, 4, legalLinks_);
    // Pairs, because a label's key and the document it opens can differ: "privacyPolicy" opens
    // "privacy".
    for (const auto& [key, page] :
         {std::pair{"terms", "terms"}, std::pair{"privacyPolicy", "privacy"}, std::pair{"guidelines", "guidelines"}}) {
      const QString document = QString::fromLatin1(page);
      flow->addWidget(new SignInLink(
          QString::fromLatin1(key),
          [this, document] { run(this, [open = deps_.openLegalPage, document] { return open(document); }); },
          legalLinks_));
    }
  }
  insertAfter(termsRow_, legalLinks_);

  for (KField* f : {usernameField_, displayNameField_}) submitOnEnter(f);
  // On the read-only birth date Enter opens the date picker, so the keyboard
  // reaches it too.
  if (auto* line = qobject_cast<QLineEdit*>(birthField_->input()))
    connect(line, &QLineEdit::returnPressed, this, [this] { chooseBirth(); });
}

// Goes below the last profile part if there is one, otherwise below the password. As
// buildProfile() inserts directly below the password, the column comes out the same whichever of
// the two runs first.
void SignInPage::buildCode() {
  if (digits_) return;
  digits_ = new VerifyCodeBoxes(form_);
  connect(digits_, &VerifyCodeBoxes::submitted, this, [this] { submit(); });
  insertAfter(lastOf({passwordField_, legalLinks_}), digits_);

  KField::Options codeOptions;
  codeOptions.keyboardType = KKeyboardType::number;
  codeOptions.validator = [this](const QString& v) { return translated(signInRequiredError(v)); };
  codeField_ = new KField(QStringLiteral("code"), code_, codeOptions, form_);
  insertAfter(digits_, codeField_);
  submitOnEnter(codeField_);
}

// Builds the social wait and the guardian notice together, so socialWait_ alone tells whether both
// exist.
void SignInPage::buildWaits() {
  if (socialWait_) return;
  socialWait_ = new QWidget(form_);
  {
    auto* l = new QVBoxLayout(socialWait_);
    l->setContentsMargins(kSignInMetrics.mascotBlockMargins);
    l->setSpacing(kSignInMetrics.mascotBlockSpacing);
    auto* mascot = new KivoraMascot(kSignInMetrics.mascotBlockSize, QStringLiteral("thinking"), true, socialWait_);
    l->addWidget(mascot, 0, Qt::AlignHCenter);
    l->addWidget(indeterminateBar(socialWait_));
  }
  insertAfter(lastOf({passwordField_, legalLinks_, codeField_}), socialWait_);

  guardian_ = new QWidget(form_);
  {
    auto* l = new QVBoxLayout(guardian_);
    l->setContentsMargins(kSignInMetrics.mascotBlockMargins);
    l->setSpacing(kSignInMetrics.mascotBlockSpacing);
    l->addWidget(new KivoraMascot(kSignInMetrics.mascotBlockSize, QStringLiteral("happy"), true, guardian_), 0,
                 Qt::AlignHCenter);
    l->addWidget(new KButton(
        QStringLiteral("help"),
        [this] { run(this, [open = deps_.openLegalPage] { return open(QStringLiteral("minors")); }); }, guardian_));
  }
  insertAfter(socialWait_, guardian_);
}

void SignInPage::buildConflict() {
  if (conflict_) return;
  auto* conflictLogin = new SignInLink(QStringLiteral("authLoginWithEmail"), [this] {
    // The password typed for the new account is dropped. The email stays in its controller, so the
    // login step opens with it filled in.
    password_->setText({});
    step(QStringLiteral("login"));
  });
  conflictLogin->setObjectName(QStringLiteral("auth-conflict-login"));
  auto* conflictForgot = new SignInLink(QStringLiteral("forgotPassword"), [this] { step(QStringLiteral("forgot")); });
  conflictForgot->setObjectName(QStringLiteral("auth-conflict-forgot"));
  conflict_ = row(form_, {conflictLogin, conflictForgot});
  // Directly below the failure row, and so above submit buttons that already exist.
  insertAfter(failureRow_, conflict_);
}

// Keeps one button for each label key and makes it on first use; rebuild() shows the one for the
// current step. They share an object name, so a search by name may return a hidden one.
KButton* SignInPage::mainButton(const QString& key) {
  if (KButton* b = mainButtons_.value(key)) return b;
  auto* b = new KButton(
      key, [this] { submit(); }, form_);
  b->setObjectName(QStringLiteral("sign-in-submit"));
  QWidget* before = lastOf({failureRow_, conflict_});
  // Extends the anchor past the buttons made so far, so a new one lands below them but above a
  // busy bar built earlier.
  for (KButton* other : std::as_const(mainButtons_)) before = lastOf({before, other});
  mainButtons_.insert(key, b);
  insertAfter(before, b);
  return b;
}

// Sits below the submit buttons. rebuild() makes the step's button before it calls this, so the
// bar can line up after that one too.
void SignInPage::buildBusyBar() {
  if (busyBar_) return;
  busyBar_ = indeterminateBar(form_);
  busyBar_->setObjectName(QStringLiteral("sign-in-busy"));
  QWidget* before = lastOf({failureRow_, conflict_});
  for (KButton* b : std::as_const(mainButtons_)) before = lastOf({before, b});
  insertAfter(before, busyBar_);
}

// A part built late joins the end of the window's focus chain; Tab walks the
// form's controls in the order the column shows them, as when they were all
// built at once.
void SignInPage::orderTabs() {
  QWidget* previous = nullptr;
  for (int i = 0; i < column_->count(); ++i) {
    QWidget* part = column_->itemAt(i)->widget();
    // Spacers and nested layouts in the column have no widget.
    if (!part) continue;
    QWidget* w = part;
    // Qt's focus chain is a ring through the whole window, so the walk ends on coming back to the
    // part it started from; widgets outside the part are passed over.
    do {
      if ((w == part || part->isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus)) {
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
      }
      w = w->nextInFocusChain();
    } while (w && w != part);
  }
}

// A lock counts only in the two-step mode and while its end lies ahead: with an end of 10000 ms it
// runs at 9999 and is over at 10000. rebuild() disables the button by it, and submit() checks it
// again for Enter.
bool SignInPage::lockRunning() const {
  return deps_.session.authMode() == QLatin1String("mfa") && deps_.session.mfaLockedUntil() &&
         deps_.session.mfaLockedUntil()->toMSecsSinceEpoch() > deps_.clock.nowMs();
}

// Brings the page in line with the session and can run at any time, since it derives everything
// from current state. The order matters: missing parts are built first, then retranslated, then
// shown or hidden, and the focus moves last because only a visible field can take it.
void SignInPage::rebuild() {
  const QString mode = deps_.session.authMode();
  const SignInParts parts = signInParts(mode);
  const bool busy = deps_.session.authBusy();
  // The conflict links belong to registering; a conflict still set in another mode is ignored.
  const bool conflict = mode == QLatin1String("register") && deps_.session.registerConflict();
  const QString buttonKey = signInButtonKey(mode);
  if (parts.profile || parts.displayName) buildProfile();
  if (parts.digits || parts.code) buildCode();
  if (parts.socialWait || parts.guardian) buildWaits();
  if (conflict) buildConflict();
  // A step without a label key gets no button.
  if (parts.mainButton && !buttonKey.isEmpty()) mainButton(buttonKey);
  if (busy) buildBusyBar();
  // Reads and clears the flag in one go, so the tab order is redone only after something new was
  // inserted.
  if (std::exchange(builtLate_, false)) {
    orderTabs();
    // What was just built takes its texts and colours.
    shownLanguage_ = -1;
  }
  if (shownLanguage_ != language_) retranslate();

  title_->setText(deps_.texts.t(signInTitleKey(mode)));
  hint_->setText(deps_.texts.t(signInHintKey(mode)));
  google_->setVisible(parts.google);
  google_->setEnabled(!busy);
  divider_->setVisible(parts.google);
  emailField_->setVisible(parts.email);
  passwordField_->setVisible(parts.password);
  // Parts of steps not visited yet are null, so each late group is tested by the member its
  // builder uses as guard.
  if (usernameField_) {
    usernameField_->setVisible(parts.profile);
    displayNameField_->setVisible(parts.displayName);
    birthField_->setVisible(parts.profile);
    countrySlot_->setVisible(parts.profile);
    // Made only when the profile shows, so other steps do not ask for the list of countries.
    if (parts.profile) rebuildCountries();
    termsRow_->setVisible(parts.profile);
    legalLinks_->setVisible(parts.profile);
  }
  if (digits_) {
    digits_->setVisible(parts.digits);
    codeField_->setVisible(parts.code);
  }
  if (socialWait_) {
    socialWait_->setVisible(parts.socialWait);
    guardian_->setVisible(parts.guardian);
  }

  const bool locked = lockRunning();
  std::optional<QString> failure = deps_.session.failure();
  // During a lock the session's lock message replaces the failure, and the timer's rebuilds keep
  // it current. Without a failure nothing is shown, even when locked.
  if (failure && locked) failure = deps_.session.mfaLockMessage();
  const QString shown = failure.value_or(QString());
  // Announced as it changes, as a live region.
  failureText_->setLiveText(shown);
  failureRow_->setVisible(failure.has_value());

  if (conflict_) {
    conflict_->setVisible(conflict);
    // Keeps the user from changing the step while a request runs.
    for (SignInLink* link : conflict_->findChildren<SignInLink*>()) link->setEnabled(!busy);
  }

  for (auto it = mainButtons_.cbegin(); it != mainButtons_.cend(); ++it) {
    it.value()->setVisible(parts.mainButton && it.key() == buttonKey);
    it.value()->setEnabled(!busy && !locked);
  }
  if (busyBar_) busyBar_->setVisible(busy);
  loginLinks_->setVisible(parts.loginLinks);
  qrLink_->setVisible(static_cast<bool>(registeredQrPanel()));
  backLink_->parentWidget()->setVisible(parts.back);
  rebuildLanguages();

  if (mode != shownMode_) {
    // The first rebuild happens in the constructor, before anything is visible; showEvent() sets
    // the focus for that one. Later rebuilds move it only when the mode changed, so a count-down
    // tick does not pull the cursor away.
    const bool first = shownMode_.isEmpty();
    shownMode_ = mode;
    if (!first) focusFirstInput();
  }
}

// Called from rebuild() for a new language or new parts. It works over the whole page, finding
// fields, buttons and links by type, so late parts need no list of their own. Title and hint get
// only their style here, as their text depends on the step.
void SignInPage::retranslate() {
  shownLanguage_ = language_;
  const KTextScaler& scaler = KTextScaler::of(this);
  Q_UNUSED(scaler);
  styleSignInLabel(title_, &KTypography::headlineMedium, &KColorScheme::onSurface);
  styleSignInLabel(hint_, &KTypography::bodyLarge, &KColorScheme::onSurfaceVariant);
  styleSignInLabel(failureText_, &KTypography::bodyMedium, &KColorScheme::error);
  setThemedTextColor(divider_, [](const KivoraTheme& t) { return t.colors.outlineVariant; });
  if (termsText_) {
    termsText_->setText(deps_.texts.t(QStringLiteral("termsAccept")));
    terms_->setAccessibleName(termsText_->text());
    styleSignInLabel(termsText_, &KTypography::bodyMedium, &KColorScheme::onSurface);
  }
  byLine_->setText(deps_.texts.t(QStringLiteral("byPellam")));
  styleSignInLabel(byLine_, &KTypography::bodySmall, &KColorScheme::onSurfaceVariant);
  if (digits_) digits_->setCounterText(deps_.texts.t(QStringLiteral("code")));
  for (KField* f : findChildren<KField*>()) f->retranslate();
  for (KButton* b : findChildren<KButton*>()) b->retranslate();
  for (SignInLink* l : findChildren<SignInLink*>()) l->retranslate();
  if (brand_) brand_->retranslate();
  // The date is written anew from birth_, because its wording depends on the language.
  if (!birth_)
    birthText_->setText({});
  else
    birthText_->setText(formatBirth(*birth_));
  // Country names and the automatic entry follow the language.
  countriesFor_ = -1;
  // An emptied list no longer matches the entries, so rebuildLanguages() makes its row again later
  // in the same rebuild.
  languagesShown_.clear();
}

// Keeps the row until the language counter moves. A new row starts from country_, so the user's
// choice survives a change of language.
void SignInPage::rebuildCountries() {
  if (countriesFor_ == language_ && countryRow_) return;
  countriesFor_ = language_;
  const OrderedMap<QString, QString> names = deps_.countries();
  if (countryRow_) {
    // Deletion waits for the event loop, so the old row is hidden at once to keep the two from
    // showing together.
    countryRow_->hide();
    countryRow_->deleteLater();
  }
  countryRow_ = new ChoiceRow(
      QStringLiteral("country"), country_, names, [this](const QString& code) { country_ = code; }, true, countrySlot_);
  countryRow_->setObjectName(QStringLiteral("country"));
  countryRow_->combo()->setMaximumWidth(QWIDGETSIZE_MAX);
  countrySlot_->layout()->addWidget(countryRow_);
  // A locale country the table does not list is still what the form sends;
  // the row then shows its first entry, so take that one instead of sending
  // something nobody sees.
  if (!names.find(country_) && !names.isEmpty()) country_ = countryRow_->selectedValue();
}

// Runs on each rebuild, and so every second during a lock. Comparing selection, codes and names
// keeps an unchanged row in place; replacing it each time would close a list the user has open.
void SignInPage::rebuildLanguages() {
  const QList<SignInLanguage> entries = signInLanguages(deps_.languages(), deps_.texts.t(QStringLiteral("automatic")));
  const QString selected = signInSelectedLanguage(entries, deps_.savedLanguage());
  bool same = languageRow_ && selected == languageSelected_ && entries.size() == languagesShown_.size();
  for (qsizetype i = 0; same && i < entries.size(); ++i)
    same = entries[i].code == languagesShown_[i].code && entries[i].name == languagesShown_[i].name;
  if (same) return;
  languagesShown_ = entries;
  languageSelected_ = selected;
  OrderedMap<QString, QString> options;
  for (const SignInLanguage& e : entries) options.insert(e.code, e.name);
  if (languageRow_) {
    languageRow_->hide();
    // Not deleted directly: the rebuild may come from this row's own choice callback, which would
    // then still be running.
    languageRow_->deleteLater();
  }
  languageRow_ = new ChoiceRow(
      QStringLiteral("language"), selected, options,
      [this](const QString& code) {
        std::optional<QString> choice;
        // The automatic entry is passed on as no choice at all, not as a language called "auto".
        if (code != QLatin1String("auto")) choice = code;
        run(this, [choose = deps_.chooseLanguage, choice] { return choose(choice); });
      },
      true, languageSlot_);
  languageRow_->setObjectName(QStringLiteral("login-language"));
  languageRow_->combo()->setMaximumWidth(QWIDGETSIZE_MAX);
  // The field fills its row, so its width needs no measure of the names.
  // Each language is named in its own script, and measuring them would load
  // a font for every script at start-up (the CJK one alone some 2 MiB) for
  // a list that may never be opened.
  languageRow_->combo()->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  languageSlot_->layout()->addWidget(languageRow_);
}

// Picks the field a user of this step fills in first; a step with no email and no case of its own
// leaves the focus where it is. Hidden targets are skipped, which covers calls made before the
// page is on screen.
void SignInPage::focusFirstInput() {
  const QString mode = deps_.session.authMode();
  QWidget* target = nullptr;
  if (mode == QLatin1String("verify") && digits_)
    target = digits_->box(0);
  else if ((mode == QLatin1String("mfa") || mode == QLatin1String("reset")) && codeField_)
    target = codeField_->input();
  else if (mode == QLatin1String("socialProfile") && usernameField_)
    target = usernameField_->input();
  else if (signInParts(mode).email)
    target = emailField_->input();
  if (target && target->isVisible()) target->setFocus(Qt::OtherFocusReason);
}

// Changes nothing on the page itself; rebuild() reads the new mode back from the session area.
void SignInPage::step(const QString& mode) { deps_.session.chooseAuthMode(mode); }

// A snapshot of the inputs whatever step is showing. Parts not built yet count as empty digits and
// terms not accepted.
SignInForm SignInPage::form() const {
  SignInForm f;
  f.email = email_->text();
  f.password = password_->text();
  f.username = username_->text();
  f.displayName = displayName_->text();
  f.birth = birth_;
  f.country = country_;
  f.code = code_->text();
  if (digits_) f.digits = digits_->digits();
  f.termsAccepted = terms_ && terms_->isChecked();
  return f;
}

void SignInPage::submit() {
  const QString mode = deps_.session.authMode();
  const SignInParts parts = signInParts(mode);
  // Enter reaches here too: it does nothing where the button could not be
  // pressed.
  if (!parts.mainButton || deps_.session.authBusy() || lockRunning()) return;
  // The loop does not stop at the first bad field, so each visible one is checked in the same
  // attempt. Fields of other steps are hidden or null and cannot block this one.
  bool valid = true;
  for (KField* f : {emailField_, passwordField_, usernameField_, displayNameField_, birthField_, codeField_})
    if (f && f->isVisibleTo(this) && !f->validate()) valid = false;
  if (!valid) return;
  const SignInForm values = form();
  // Covers what the field checks alone do not settle for a profile. The failure is set on the
  // session, so it appears in the failure row like any other.
  if (parts.profile && !signInProfileComplete(values)) {
    deps_.session.showFailure(deps_.texts.t(QStringLiteral("termsAccept")));
    if (deps_.changed) deps_.changed();
    return;
  }
  // Puts together what this mode sends; a missing ticket or challenge goes in as an empty string.
  // No result means there is nothing to send.
  std::optional<SignInSubmission> submission =
      signInSubmission(mode, values, deps_.texts.language(), deps_.session.verifyTicket().value_or(QString()),
                       deps_.session.mfaChallenge().value_or(QString()));
  if (!submission) return;
  QPointer<SessionArea> session(&deps_.session);
  // Finishing a social profile is not an auth call but one more poll, this time carrying the
  // profile fields.
  if (submission->kind == SignInSubmission::Kind::socialPoll) {
    Json extra = std::move(submission->body);
    run(this, [session, extra] { return pollOnce(session, extra); });
    return;
  }
  QString authMode = submission->authMode;
  Json body = std::move(submission->body);
  SessionArea* account = &deps_.session;
  run(this, [account, authMode, body] { return account->auth(authMode, body); });
}

// Starts the browser sign-in. The task gets guarded pointers instead of this, because page and
// session area may both be gone when the service answers.
void SignInPage::social() {
  QPointer<SignInPage> self(this);
  QPointer<SessionArea> session(&deps_.session);
  run(this, [self, session] { return socialTask(self, session); });
}

QCoro::Task<void> SignInPage::socialTask(QPointer<SignInPage> self, QPointer<SessionArea> session) {
  if (!session) co_return;
  QCoro::Task<std::optional<Json>> begin = session->beginSocial();
  std::optional<Json> started = co_await std::move(begin);
  // Polling starts only if the page is still there and the service gave a start; otherwise no
  // timer runs.
  if (!self || !started) co_return;
  self->socialTimer_.startPeriodic(socialPollMs, [page = self.data()] { page->pollTick(); });
}

// Allows one poll at a time. If an answer takes 4 seconds, the ticks that come every 1500 ms in
// the meantime return at once instead of piling up requests.
void SignInPage::pollTick() {
  if (pollRunning_) return;
  pollRunning_ = true;
  QPointer<SignInPage> self(this);
  QPointer<SessionArea> session(&deps_.session);
  run(this, [self, session] { return pollTask(self, session); });
}

// Runs one poll and cancels the timer when it reports the end. pollRunning_ must be cleared on
// each way out while the page lives, or later ticks would do nothing.
QCoro::Task<void> SignInPage::pollTask(QPointer<SignInPage> self, QPointer<SessionArea> session) {
  bool stop = false;
  try {
    // A session area that is gone ends the polling like a finished poll.
    stop = !session;
    if (session) {
      QCoro::Task<bool> poll = session->pollSocial();
      stop = co_await std::move(poll);
    }
  } catch (...) {
    // The exception goes on to run(), which shows it as a toast. The timer is not cancelled, so
    // the next tick tries again.
    if (self) self->pollRunning_ = false;
    throw;
  }
  if (!self) co_return;
  self->pollRunning_ = false;
  if (stop) self->socialTimer_.cancel();
}

// Opens the calendar on the date chosen before, or on 1 January eighteen years back. Today comes
// from the page's clock in local time and is the latest date on offer.
void SignInPage::chooseBirth() {
  const QDate today = QDateTime::fromMSecsSinceEpoch(deps_.clock.nowMs()).date();
  const QDate initial = birth_.value_or(QDate(today.year() - 18, 1, 1));
  QPointer<SignInPage> self(this);
  detach(chooseBirthTask(self, initial, today), "birth date picker");
}

// The dates are taken by value, so the dialog does not depend on the page while it is open.
QCoro::Task<void> SignInPage::chooseBirthTask(QPointer<SignInPage> self, QDate initial, QDate latest) {
  KDialogBuilder builder = [initial, latest](KDialogHost& dialog) -> QWidget* {
    auto* calendar = new QCalendarWidget;
    calendar->setObjectName(QStringLiteral("birth-calendar"));
    calendar->setDateRange(QDate(1900, 1, 1), latest);
    calendar->setSelectedDate(initial);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    QPointer<KDialogHost> host(&dialog);
    // Activating a day, by double click or Enter, picks it at once; a single click only selects it
    // for the continue button.
    QObject::connect(calendar, &QCalendarWidget::activated, calendar, [host](const QDate& d) {
      if (host) host->close(std::any(d));
    });
    auto* cancel = new KButton(
        QStringLiteral("cancel"),
        [host] {
          if (host) host->close(std::nullopt);
        },
        KButton::Options{std::nullopt, true});
    QPointer<QCalendarWidget> cal(calendar);
    auto* pick = new KButton(QStringLiteral("continue"), [host, cal] {
      if (host && cal) host->close(std::any(cal->selectedDate()));
    });
    QWidget* card = kDialogCard(dialog, QString(), false, calendar, {cancel, pick});
    // Gives the calendar the keyboard, so arrow keys move through the days straight away.
    calendar->setFocus(Qt::OtherFocusReason);
    return card;
  };
  if (!self) co_return;
  QCoro::Task<std::optional<QDate>> shown = kivoraDialog<QDate>(std::move(builder), self.data());
  std::optional<QDate> picked = co_await std::move(shown);
  // Cancelling yields no date and leaves the earlier choice as it was.
  if (!self || !picked || !picked->isValid()) co_return;
  self->setBirth(*picked);
}

// Sets the date the form sends and the text the field shows and checks; changing one alone would
// let them disagree.
void SignInPage::setBirth(const QDate& date) {
  birth_ = date;
  birthText_->setText(formatBirth(date));
}

// For the fifth of March 2001, "ja" gives 2001年3月5日, "ko" 2001년 3월 5일 and "en" Mar 5, 2001.
// Languages without a case of their own get day, short month name, year.
QString SignInPage::formatBirth(const QDate& date) const {
  // The date as its language writes a short date with the month's name.
  const QString lang = deps_.texts.language();
  const QLocale locale(lang);
  if (lang == QLatin1String("ja") || lang.startsWith(QLatin1String("zh")))
    return locale.toString(date, QStringLiteral("yyyy年M月d日"));
  if (lang == QLatin1String("ko")) return locale.toString(date, QStringLiteral("yyyy년 M월 d일"));
  if (lang == QLatin1String("en")) return locale.toString(date, QStringLiteral("MMM d, yyyy"));
  // The quotes keep "de" as plain text; a bare d would be read as the day.
  if (lang == QLatin1String("pt") || lang == QLatin1String("es"))
    return locale.toString(date, QStringLiteral("d 'de' MMM 'de' yyyy"));
  return locale.toString(date, QStringLiteral("d MMM yyyy"));
}

}  // namespace kivora
